#pragma once
// Private network namespaces for tests: frames cross real veth links that exist only inside the
// test process and vanish with it, never touching the machine's own interfaces. The links a test
// creates are removed when it ends (NetNsMain.cpp), so the next test of the same program starts
// with a namespace that holds only the loopback.

#include <string>
#include <vector>

namespace nep::test {

// Moves the calling process into a new network namespace (a new user namespace too when not
// root). Must run before the process starts any thread. Returns false, with a reason, when the
// kernel refuses.
bool EnterPrivateNetNamespace(std::string* why = nullptr);

// True once EnterPrivateNetNamespace succeeded in this process.
bool InPrivateNetNamespace();

// Why the namespace could not be entered (empty while it was not tried or it was entered).
const std::string& PrivateNetNamespaceFailure();

// True where a test that needs the namespace must fail without it instead of being skipped: under
// CI=true (as continuous integration sets it), where a skip would hide that nothing was tested.
bool PrivateNetNamespaceRequired();

// True where the process is root with the machine's user and group ids up to nobody's (65534)
// mapped, so that it may give files to those users and groups: in the user namespace that an
// ordinary user's run enters, uid 0 is that one user, and a chown to anyone else fails.
bool MachineRoot();

// Every link of the namespace but the loopback, by name.
std::vector<std::string> NonLoopbackLinks();

// Deletes every link but the loopback (a veth pair goes with either end). True when none is left.
bool RemoveNonLoopbackLinks();

// The GoogleTest mains of the wire tests: enters the private namespace (saying on standard error
// why not, and whether the tests will skip or fail), and after each test removes the links it made,
// so the tests of one program may run in one process, in any order. Before anything starts a thread.
void SetUpPrivateNetNamespaceForTests();

// Runs "ip" with the given arguments (an argument vector, no shell); true on exit status 0.
bool RunIp(const std::vector<std::string>& args);

// Creates a veth pair a <-> b and sets both ends up.
bool AddVethPair(const std::string& a, const std::string& b);

// Sets a link administratively up or down.
bool SetLinkUp(const std::string& name, bool up);

// The interface's current MAC address as six bytes (false when it cannot be read).
bool ReadMac(const std::string& name, unsigned char mac[6]);

}  // namespace nep::test

// In a test: skip unless the process is inside its private namespace; under CI=true, fail.
#define NEP_REQUIRE_NETNS()                                                      \
  do {                                                                           \
    if (!::nep::test::InPrivateNetNamespace()) {                                 \
      if (::nep::test::PrivateNetNamespaceRequired())                            \
        GTEST_FAIL() << "no private network namespace, which CI=true requires (" \
                     << ::nep::test::PrivateNetNamespaceFailure() << ")";        \
      GTEST_SKIP() << "no private network namespace in this environment ("       \
                   << ::nep::test::PrivateNetNamespaceFailure() << ")";          \
    }                                                                            \
  } while (0)

// In a test: skip with the reason; under CI=true, where every test must run, fail with it.
#define NEP_SKIP_UNLESS_CI(why)                                          \
  do {                                                                   \
    if (::nep::test::PrivateNetNamespaceRequired()) {                    \
      GTEST_FAIL() << "CI=true requires this test to run, but: " << why; \
    }                                                                    \
    GTEST_SKIP() << why;                                                 \
  } while (0)
