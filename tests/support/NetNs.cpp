#include "NetNs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace nep::test {
namespace {

bool g_inNamespace = false;
std::string g_failure;

bool WriteProcFile(const char* path, const std::string& text) {
  int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

bool Enter(std::string* why) {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  // A mount namespace too: /sys shows the network namespace of whoever mounted it, so the new
  // namespace gets a sysfs of its own (/sys/class/net then lists its own links).
  int flags = CLONE_NEWNET | CLONE_NEWNS;
  if (uid != 0) flags |= CLONE_NEWUSER;
  if (::unshare(flags) != 0) {
    if (why) *why = std::string("unshare: ") + std::strerror(errno);
    return false;
  }
  if (uid != 0) {
    // Map the caller to root inside the new user namespace, so it may create links there.
    WriteProcFile("/proc/self/setgroups", "deny");
    if (!WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
        !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n")) {
      if (why) *why = "cannot write the user namespace's id maps";
      return false;
    }
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("sysfs", "/sys", "sysfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
    if (why) *why = std::string("cannot mount a sysfs of the namespace: ") + std::strerror(errno);
    return false;
  }
  g_inNamespace = true;
  RunIp({"link", "set", "lo", "up"});
  return true;
}

}  // namespace

bool EnterPrivateNetNamespace(std::string* why) {
  if (g_inNamespace) return true;
  std::string reason;
  const bool entered = Enter(&reason);
  g_failure = entered ? std::string() : reason;
  if (!entered && why) *why = reason;
  return entered;
}

bool InPrivateNetNamespace() { return g_inNamespace; }

const std::string& PrivateNetNamespaceFailure() { return g_failure; }

bool PrivateNetNamespaceRequired() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && (std::strcmp(ci, "true") == 0 || std::strcmp(ci, "1") == 0);
}

bool MachineRoot() {
  if (::geteuid() != 0) return false;
  // The tests give files to nobody (65534): the map must reach that far from 0; a namespace of one
  // user maps one id.
  for (const char* map : {"/proc/self/uid_map", "/proc/self/gid_map"}) {
    std::ifstream in(map);
    unsigned long inside = 1, outside = 0, count = 0;
    if (!(in >> inside >> outside >> count) || inside != 0 || count <= 65534) return false;
  }
  return true;
}

std::vector<std::string> NonLoopbackLinks() {
  std::vector<std::string> links;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net", error)) {
    const std::string name = entry.path().filename().string();
    if (name != "lo") links.push_back(name);
  }
  std::sort(links.begin(), links.end());
  return links;
}

bool RemoveNonLoopbackLinks() {
  if (!g_inNamespace) return true;
  // Deleting one end of a veth pair takes the other with it: the listing is read again each time.
  for (int round = 0; round < 16; ++round) {
    const std::vector<std::string> links = NonLoopbackLinks();
    if (links.empty()) return true;
    RunIp({"link", "del", links.front()});
  }
  return NonLoopbackLinks().empty();
}

namespace {

class RemoveLinksAfterEachTest : public ::testing::EmptyTestEventListener {
  // Runs once the test's fixture is gone, and with it the sockets it had open on the links.
  void OnTestEnd(const ::testing::TestInfo& test) override {
    if (!RemoveNonLoopbackLinks()) {
      std::fprintf(stderr, "note: links left after %s.%s could not be removed\n", test.test_suite_name(), test.name());
    }
  }
};

}  // namespace

void SetUpPrivateNetNamespaceForTests() {
  std::string why;
  if (!EnterPrivateNetNamespace(&why)) {
    std::fprintf(stderr, "note: tests that need a private network namespace %s (%s)\n",
                 PrivateNetNamespaceRequired() ? "fail, as CI=true requires" : "are skipped", why.c_str());
  }
  ::testing::UnitTest::GetInstance()->listeners().Append(new RemoveLinksAfterEachTest);
}

bool RunIp(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string prog = "ip";
  argv.push_back(prog.data());
  std::vector<std::string> copy(args);
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    int devnull = ::open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
    }
    ::execvp("ip", argv.data());
    ::execv("/usr/sbin/ip", argv.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool AddVethPair(const std::string& a, const std::string& b) {
  return RunIp({"link", "add", a, "type", "veth", "peer", "name", b}) && SetLinkUp(a, true) && SetLinkUp(b, true);
}

bool SetLinkUp(const std::string& name, bool up) { return RunIp({"link", "set", name, up ? "up" : "down"}); }

bool ReadMac(const std::string& name, unsigned char mac[6]) {
  std::ifstream in("/sys/class/net/" + name + "/address");
  std::string text;
  if (!(in >> text)) return false;
  unsigned v[6];
  if (std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6) return false;
  for (int i = 0; i < 6; ++i) mac[i] = static_cast<unsigned char>(v[i]);
  return true;
}

}  // namespace nep::test
