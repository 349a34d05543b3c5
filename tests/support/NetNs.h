#pragma once
// Private network namespaces for tests: frames cross real veth links that exist only inside the
// test process and vanish with it, never touching the machine's own interfaces.

#include <string>
#include <vector>

namespace nep::test {

// Moves the calling process into a new network namespace (a new user namespace too when not
// root). Must run before the process starts any thread. Returns false, with a reason, when the
// kernel refuses.
bool EnterPrivateNetNamespace(std::string* why = nullptr);

// True once EnterPrivateNetNamespace succeeded in this process.
bool InPrivateNetNamespace();

// Runs "ip" with the given arguments (an argument vector, no shell); true on exit status 0.
bool RunIp(const std::vector<std::string>& args);

// Creates a veth pair a <-> b and sets both ends up.
bool AddVethPair(const std::string& a, const std::string& b);

// Sets a link administratively up or down.
bool SetLinkUp(const std::string& name, bool up);

// The interface's current MAC address as six bytes (false when it cannot be read).
bool ReadMac(const std::string& name, unsigned char mac[6]);

}  // namespace nep::test

// In a test: skip unless the process is inside its private namespace.
#define NEP_REQUIRE_NETNS()                                                                                        \
  do {                                                                                                             \
    if (!::nep::test::InPrivateNetNamespace()) GTEST_SKIP() << "no private network namespace in this environment"; \
  } while (0)
