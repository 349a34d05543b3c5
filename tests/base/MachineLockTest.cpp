// The machine-wide lock: one holder at a time, across objects and processes; a busy lock names
// its holder's process, program and user; let go the moment the holder dies, however it dies;
// nothing planted on disk under the name of the lock file of old has any effect; and a lock that
// cannot be made says so instead of being taken for free.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "NetNs.h"
#include "platform/base/MachineLock.h"
#include "platform/base/TestHooks.h"

namespace {

using Result = CMachineLock::Result;

std::wstring OwnProgram() {
  std::ifstream comm("/proc/self/comm");
  std::string name;
  std::getline(comm, name);
  return std::wstring(name.begin(), name.end());
}

std::wstring UserName(uid_t uid) {
  const passwd* entry = ::getpwuid(uid);
  return entry != nullptr ? std::wstring(entry->pw_name, entry->pw_name + std::strlen(entry->pw_name))
                          : std::to_wstring(uid);
}

// A child process that takes the lock of name as user uid (when it may become that user) under
// the program name program and keeps it until it is killed.
class Holder {
 public:
  Holder(const std::wstring& name, uid_t uid, const char* program = "nep-holder") {
    int ready[2];
    if (::pipe(ready) != 0) return;
    m_Pid = ::fork();
    if (m_Pid == 0) {
      ::close(ready[0]);
      ::prctl(PR_SET_NAME, program);
      if (uid != ::getuid() && ::setresuid(uid, uid, uid) != 0) ::_exit(1);
      CMachineLock lock;
      const char taken = lock.TryLock(name) == Result::Taken ? 'y' : 'n';
      (void)!::write(ready[1], &taken, 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char taken = 0;
    m_Taken = m_Pid > 0 && ::read(ready[0], &taken, 1) == 1 && taken == 'y';
    ::close(ready[0]);
  }
  ~Holder() { Kill(); }
  void Kill() {
    if (m_Pid <= 0) return;
    ::kill(m_Pid, SIGKILL);
    ::waitpid(m_Pid, nullptr, 0);
    m_Pid = -1;
  }
  bool Taken() const { return m_Taken; }
  pid_t Pid() const { return m_Pid; }

 private:
  pid_t m_Pid = -1;
  bool m_Taken = false;
};

TEST(MachineLock, OneHolderAtATimeWhoIsNamed) {
  CMachineLock first, second;
  ASSERT_EQ(first.TryLock(L"0200000000AA"), Result::Taken);
  EXPECT_TRUE(first.IsHeld());
  // The holder never accepts a connection: the kernel names it all the same.
  EXPECT_EQ(second.TryLock(L"0200000000AA"), Result::Busy);
  EXPECT_FALSE(second.IsHeld());
  const CMachineLock::Holder& holder = second.BusyHolder();
  EXPECT_TRUE(holder.Known);
  EXPECT_EQ(holder.ProcessId, static_cast<DWORD>(::getpid()));
  EXPECT_EQ(holder.Program, OwnProgram());
  EXPECT_EQ(holder.User, UserName(::getuid()));
  EXPECT_EQ(holder.Describe(),
            L"process " + std::to_wstring(::getpid()) + L" (" + OwnProgram() + L") of user " + UserName(::getuid()));
  EXPECT_EQ(second.TryLock(L"0200000000AB"), Result::Taken) << "another name is another lock";
  EXPECT_FALSE(second.BusyHolder().Known);
  second.Unlock();

  first.Unlock();
  EXPECT_FALSE(first.IsHeld());
  EXPECT_EQ(second.TryLock(L"0200000000AA"), Result::Taken) << "free again at once";
  EXPECT_EQ(first.TryLock(L"0200000000AA"), Result::Busy);
}

// Every refusal leaves its connection with the holder, who never accepts one: the holder is still
// named after many.
TEST(MachineLock, HolderIsNamedAfterManyRefusals) {
  CMachineLock holder;
  ASSERT_EQ(holder.TryLock(L"0200000000B0"), Result::Taken);
  for (int refusal = 1; refusal <= 64; ++refusal) {
    CMachineLock other;
    ASSERT_EQ(other.TryLock(L"0200000000B0"), Result::Busy) << refusal;
    ASSERT_TRUE(other.BusyHolder().Known) << refusal;
  }
}

// Another process of another user holds the lock: it is named; killed, it lets go at once.
TEST(MachineLock, HolderOfAnotherUserIsNamedAndLetsGoWhenKilled) {
  const uid_t uid = ::getuid() == 0 ? 65534 : ::getuid();
  Holder holder(L"0200000000AC", uid);
  ASSERT_TRUE(holder.Taken());
  CMachineLock lock;
  ASSERT_EQ(lock.TryLock(L"0200000000AC"), Result::Busy);
  EXPECT_EQ(lock.BusyHolder().Describe(),
            L"process " + std::to_wstring(holder.Pid()) + L" (nep-holder) of user " + UserName(uid));
  holder.Kill();
  EXPECT_EQ(lock.TryLock(L"0200000000AC"), Result::Taken);
}

// A holder names itself as it likes: a name that reads on as the text around it is shown with
// only the characters of a plain program name.
TEST(MachineLock, HolderCannotWriteTheBoxWithItsName) {
  Holder holder(L"0200000000AE", ::getuid(), "x) of user root");
  ASSERT_TRUE(holder.Taken());
  CMachineLock lock;
  ASSERT_EQ(lock.TryLock(L"0200000000AE"), Result::Busy);
  EXPECT_EQ(lock.BusyHolder().Describe(),
            L"process " + std::to_wstring(holder.Pid()) + L" (x??of?user?root) of user " + UserName(::getuid()));
}

// A program started while the lock is held (the raw-access helper of an adapter opened during an
// update) must not keep it: the lock is free the moment its holder lets go, while that program
// still runs.
TEST(MachineLock, ProgramStartedByTheHolderDoesNotKeepIt) {
  CMachineLock lock;
  ASSERT_EQ(lock.TryLock(L"0200000000AF"), Result::Taken);
  int exec[2];
  ASSERT_EQ(::pipe2(exec, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(exec[1]);
  char byte = 0;
  EXPECT_EQ(::read(exec[0], &byte, 1), 0) << "the end of the pipe closes with the exec";
  ::close(exec[0]);
  lock.Unlock();
  CMachineLock next;
  EXPECT_EQ(next.TryLock(L"0200000000AF"), Result::Taken);
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the program still runs";
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

// Whether the kernel answers questions about its unix sockets (unix_diag: built in, or a module
// that a container cannot load).
bool KernelListsUnixSockets() {
  const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return false;
  struct {
    nlmsghdr header;
    unix_diag_req request;
  } query{};
  query.header.nlmsg_len = sizeof(query);
  query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  query.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  query.request.sdiag_family = AF_UNIX;
  query.request.udiag_states = ~0u;
  alignas(nlmsghdr) char buffer[8192];
  const bool answered = ::send(fd, &query, sizeof(query), 0) == static_cast<ssize_t>(sizeof(query)) &&
                        ::recv(fd, buffer, sizeof(buffer), 0) >= static_cast<ssize_t>(sizeof(nlmsghdr)) &&
                        reinterpret_cast<const nlmsghdr*>(buffer)->nlmsg_type != NLMSG_ERROR;
  ::close(fd);
  return answered;
}

// Another user takes the lock's name with a socket that never answers (bound, never listening):
// the lock is busy, and the box can still name that user.
TEST(MachineLock, SocketThatNeverAnswersIsNamedByItsUser) {
  if (!KernelListsUnixSockets()) NEP_SKIP_UNLESS_CI("the kernel lists no unix sockets (no unix_diag)");
  const uid_t uid = ::getuid() == 0 ? 65534 : ::getuid();
  const std::string suffix = NepTestMachineLockSuffix != nullptr ? NepTestMachineLockSuffix() : "";
  const std::string name = "NepInstaller-update-0200000000B1" + suffix;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (uid != ::getuid() && ::setresuid(uid, uid, uid) != 0) ::_exit(1);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound =
        fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address),
                          static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())) == 0;
    (void)!::write(ready[1], bound ? "y" : "n", 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char bound = 0;
  const bool ok = ::read(ready[0], &bound, 1) == 1 && bound == 'y';
  ::close(ready[0]);
  CMachineLock lock;
  const Result result = ok ? lock.TryLock(L"0200000000B1") : Result::Unavailable;
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ASSERT_TRUE(ok);
  EXPECT_EQ(result, Result::Busy);
  EXPECT_EQ(lock.BusyHolder().Describe(), L"a process of user " + UserName(uid));
}

// What any user may plant under the lock file's old name (/run/lock, else /tmp) neither blocks
// nor fakes the lock; nothing planted is changed.
TEST(MachineLock, NothingPlantedOnDiskHasAnEffect) {
  struct stat info {};
  const std::string dir = ::stat("/run/lock", &info) == 0 && S_ISDIR(info.st_mode) ? "/run/lock" : "/tmp";
  const char* suffix = NepTestMachineLockSuffix != nullptr ? NepTestMachineLockSuffix() : "";
  const std::string path = dir + "/NepInstaller-0200000000AD" + suffix + ".lock";
  const std::string victim = std::filesystem::temp_directory_path() / ("nep-lock-victim-" + std::to_string(getpid()));
  ASSERT_EQ(::close(::open(victim.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)), 0);
  struct Case {
    const char* name;
    int (*plant)(const std::string& path, const std::string& victim);
  } cases[] = {
      {"file",
       [](const std::string& p, const std::string&) { return ::close(::open(p.c_str(), O_CREAT | O_RDWR, 0)); }},
      {"link", [](const std::string& p, const std::string& v) { return ::symlink(v.c_str(), p.c_str()); }},
      {"fifo", [](const std::string& p, const std::string&) { return ::mkfifo(p.c_str(), 0666); }},
      {"directory", [](const std::string& p, const std::string&) { return ::mkdir(p.c_str(), 0777); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.plant(path, victim), 0);
    CMachineLock lock, other;
    EXPECT_EQ(lock.TryLock(L"0200000000AD"), Result::Taken);
    EXPECT_EQ(other.TryLock(L"0200000000AD"), Result::Busy);
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << "left where it was";
    std::filesystem::remove(path);
  }
  ASSERT_EQ(::stat(victim.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "the link's target is not touched";
  std::filesystem::remove(victim);
}

// Out of descriptors: no socket, no lock, and the reason, never Taken.
TEST(MachineLock, NoSocketIsNoLock) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);  // the lowest free descriptor, stdin open or not
    if (lowest < 0) ::_exit(10);
    ::close(lowest);
    const rlimit limit{static_cast<rlim_t>(lowest), static_cast<rlim_t>(lowest)};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(11);
    CMachineLock lock;
    const Result result = lock.TryLock(L"0200000000AE");
    ::_exit(result == Result::Unavailable && lock.LastErrno() == EMFILE && !lock.IsHeld() ? 0 : 12);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
