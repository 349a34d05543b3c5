#include "platform/base/MachineLock.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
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
  // Any process may name itself as it likes ("x) of user root"): only the characters of a plain
  // program name reach the box, the rest read '?'.
  for (char& c : program)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') c = '?';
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

// A name taken by a socket that never answers (bound but not listening, or with its queue full) tells nothing through a
// connection. The kernel's socket table still says which user made the socket; the process stays unknown.
bool AskOwnerOfName(const std::string& name, CMachineLock::Holder* holder) {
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
  query.request.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_UID;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  bool known = false;
  if (::sendto(fd, &query, sizeof(query), 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof(kernel)) ==
      static_cast<ssize_t>(sizeof(query))) {
    alignas(nlmsghdr) char buffer[16384];
    bool done = false;
    while (!done && !known) {
      const ssize_t received = ::recv(fd, buffer, sizeof(buffer), 0);
      if (received <= 0) break;
      // The walk of NLMSG_OK/NLMSG_NEXT, with the lengths compared as what they are.
      const auto whole = [](const nlmsghdr* message, std::size_t left) {
        return left >= sizeof(nlmsghdr) && message->nlmsg_len >= sizeof(nlmsghdr) && message->nlmsg_len <= left;
      };
      std::size_t left = static_cast<std::size_t>(received);
      for (auto* message = reinterpret_cast<nlmsghdr*>(buffer); whole(message, left);
           left -= std::min<std::size_t>(left, NLMSG_ALIGN(message->nlmsg_len)),
                 message =
                     reinterpret_cast<nlmsghdr*>(reinterpret_cast<char*>(message) + NLMSG_ALIGN(message->nlmsg_len))) {
        if (message->nlmsg_type == NLMSG_DONE || message->nlmsg_type == NLMSG_ERROR) {
          done = true;
          break;
        }
        if (message->nlmsg_len < NLMSG_LENGTH(sizeof(unix_diag_msg))) continue;
        auto* socket = static_cast<unix_diag_msg*>(NLMSG_DATA(message));
        // Each type of socket has names of its own: only a stream socket holds the lock's.
        if (socket->udiag_type != SOCK_STREAM) continue;
        int attributesLeft = static_cast<int>(message->nlmsg_len - NLMSG_LENGTH(sizeof(unix_diag_msg)));
        bool named = false, owned = false;
        uid_t uid = 0;
        for (auto* attribute = reinterpret_cast<rtattr*>(socket + 1); RTA_OK(attribute, attributesLeft);
             attribute = RTA_NEXT(attribute, attributesLeft)) {
          const auto* data = static_cast<const char*>(RTA_DATA(attribute));
          const std::size_t size = RTA_PAYLOAD(attribute);
          // An abstract name: a leading NUL, then the name without a terminator.
          if (attribute->rta_type == UNIX_DIAG_NAME)
            named = size == name.size() + 1 && data[0] == '\0' && std::memcmp(data + 1, name.data(), name.size()) == 0;
          if (attribute->rta_type == UNIX_DIAG_UID && size >= sizeof(uint32_t)) {
            uint32_t value = 0;
            std::memcpy(&value, data, sizeof(value));
            uid = static_cast<uid_t>(value);
            owned = true;
          }
        }
        if (named && owned) {
          holder->Known = true;
          holder->ProcessId = 0;
          holder->Program.clear();
          holder->User = UserOf(uid);
          known = true;
          break;
        }
      }
    }
  }
  ::close(fd);
  return known;
}

}  // namespace

std::wstring CMachineLock::Holder::Describe() const {
  if (!Known) return {};
  std::wstring text = ProcessId != 0 ? L"process " + std::to_wstring(ProcessId) : std::wstring(L"a process");
  if (!Program.empty()) text += L" (" + Program + L")";
  return text + L" of user " + User;
}

CMachineLock::~CMachineLock() { Unlock(); }

CMachineLock::Result CMachineLock::TryLock(const std::wstring& name) {
  Unlock();
  m_Holder = {};
  m_Errno = 0;
  sockaddr_un address;
  const std::string socketName = SocketName(name);
  const socklen_t length = AbstractAddress(socketName, &address);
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
  // Taken all along by someone who never answered: busy, by the user the kernel names, if any.
  AskOwnerOfName(socketName, &m_Holder);
  return Result::Busy;
}

void CMachineLock::Unlock() {
  if (m_Fd < 0) return;
  ::close(m_Fd);
  m_Fd = -1;
}
