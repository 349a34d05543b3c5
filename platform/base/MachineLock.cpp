#include "platform/base/MachineLock.h"

#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fstream>

#include "platform/base/TestHooks.h"
#include "platform/base/TextConv.h"

namespace {

// A holder only needs to be seen: nobody is ever accepted, so every program that found the lock
// busy leaves its connection in the queue until the holder lets go, closed or not. Once the queue
// is full an asker can no longer learn the holder's name: the queue is as long as the system
// allows (net.core.somaxconn), so that a long update refused to many others still names itself.
constexpr int kBacklog = SOMAXCONN;
// A name found taken whose holder is already gone (closed between our bind and connect), or not
// yet listening (bound, listen to follow), is tried again a few times.
constexpr int kAttempts = 4;

std::string SocketName(const std::wstring& name) {
  std::string text = "NepInstaller-update-" + WideToUtf8(name);
  // Test programs take locks of their own names, so that tests running side by side with the same
  // simulated device never meet.
  if (NepTestMachineLockSuffix != nullptr) {
    const char* suffix = NepTestMachineLockSuffix();
    if (suffix != nullptr) text += suffix;
  }
  return text;
}

// The abstract address: a leading NUL, then the name without a terminator.
socklen_t AbstractAddress(const std::string& name, sockaddr_un* address) {
  *address = {};
  address->sun_family = AF_UNIX;
  const size_t length = std::min(name.size(), sizeof(address->sun_path) - 1);
  std::memcpy(address->sun_path + 1, name.data(), length);
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

std::wstring ProgramOf(pid_t pid) {
  if (pid <= 0) return {};
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string program;
  if (!std::getline(comm, program)) return {};
  return Utf8ToWide(program);
}

std::wstring UserOf(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(uid, &entry, buffer, sizeof(buffer), &found) == 0 && found != nullptr && found->pw_name != nullptr)
    return Utf8ToWide(found->pw_name);
  return std::to_wstring(uid);
}

// Asks the kernel who listens under the address: a connected socket carries the listener's
// credentials as they were when it began to listen, whether or not it ever accepts.
bool AskHolder(const sockaddr_un& address, socklen_t length, CMachineLock::Holder* holder) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  bool known = false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && size == sizeof(credentials)) {
      holder->Known = true;
      holder->ProcessId = credentials.pid > 0 ? static_cast<DWORD>(credentials.pid) : 0;
      holder->Program = ProgramOf(credentials.pid);
      holder->User = UserOf(credentials.uid);
      known = true;
    }
  }
  ::close(fd);
  return known;
}

}  // namespace

std::wstring CMachineLock::Holder::Describe() const {
  if (!Known) return {};
  std::wstring text = L"process ";
  text += ProcessId != 0 ? std::to_wstring(ProcessId) : std::wstring(L"(not visible here)");
  if (!Program.empty()) text += L" (" + Program + L")";
  return text + L" of user " + User;
}

CMachineLock::~CMachineLock() { Unlock(); }

CMachineLock::Result CMachineLock::TryLock(const std::wstring& name) {
  Unlock();
  m_Holder = {};
  m_Errno = 0;
  sockaddr_un address;
  const socklen_t length = AbstractAddress(SocketName(name), &address);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      m_Errno = errno;
      return Result::Unavailable;
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
      if (::listen(fd, kBacklog) != 0) {
        m_Errno = errno;
        ::close(fd);
        return Result::Unavailable;
      }
      m_Fd = fd;
      return Result::Taken;
    }
    const int error = errno;
    ::close(fd);
    if (error != EADDRINUSE) {
      m_Errno = error;
      return Result::Unavailable;
    }
    if (AskHolder(address, length, &m_Holder)) return Result::Busy;
    // Refused: the holder let go meanwhile (the name may be free now) or listens in a moment.
    ::usleep(10 * 1000);
  }
  // Taken all along by someone who never answered: busy, by an unknown holder.
  return Result::Busy;
}

void CMachineLock::Unlock() {
  if (m_Fd < 0) return;
  ::close(m_Fd);
  m_Fd = -1;
}
