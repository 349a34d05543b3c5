#include "platform/packetlib/LinuxRawHelperClient.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/packetlib/LinuxAdapter.h"
#include "platform/packetlib/RawHelperProtocol.h"

// Tests point the library at a helper of their own through this hook, and with it have adapters
// opened through the helper even in a process that may open packet sockets itself. Looked up by
// the dynamic linker, like the packet library's own test hook; the program has no definition.
extern "C" __attribute__((weak, visibility("default"))) const char* NepRawHelperOverride();

namespace packetlib {
namespace {

#ifndef NEP_RAW_HELPER_PATH
#define NEP_RAW_HELPER_PATH "/nonexistent/NepRawHelper"
#endif

// How long a request waits for the helper's answer; the helper answers at once, so only a helper
// that has stopped working takes this long.
constexpr int kReplyWaitMs = 5000;
// The helper answers within microseconds while it is busy: the answer is looked for this long
// before the caller sleeps, since being woken costs more than the whole exchange.
constexpr auto kReplySpin = std::chrono::microseconds(200);
// Room for more descriptors than an answer carries: whatever else arrives is received, so that it
// can be closed, rather than left to a truncated message.
constexpr int kMaxHandedFds = 16;
// A helper whose relay has closed is usually dying: how long it is given to close the rest. One
// that is still alive after it keeps running (its other adapters' relays may still be good).
constexpr int kDyingHelperMs = 200;

const char* HelperPath() {
  if (NepRawHelperOverride) {
    if (const char* path = NepRawHelperOverride()) return path;
  }
  return NEP_RAW_HELPER_PATH;
}

// Whether a child that ends is reaped by the kernel at once (SIGCHLD ignored, or SA_NOCLDWAIT):
// its pid may then be taken by another process before anyone has seen it end.
bool ChildrenReapedByKernel() {
  struct sigaction current {};
  if (::sigaction(SIGCHLD, nullptr, &current) != 0) return true;
  if ((current.sa_flags & SA_NOCLDWAIT) != 0) return true;
  return (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN;
}

class HelperProcess {
 public:
  bool Open(const char* name, int* receiveFd, int* sendFd, DWORD* error) {
    std::lock_guard lock(mutex_);
    ForgetInherited();
    RawHelperOpenRequest request{};
    if (std::strlen(name) >= sizeof request.name) {
      *error = ERROR_DEV_NOT_EXIST;  // longer than any interface name
      return false;
    }
    request.op = kRawHelperOpen;
    std::strncpy(request.name, name, sizeof request.name - 1);
    // A helper that has ended (it was killed, or could not start) is started again once.
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (control_ < 0 && !Start()) break;
      RawHelperReply reply{};
      int fds[2] = {-1, -1};
      if (Ask(request, &reply, fds)) {
        if (reply.error != 0) {
          *error = LastErrorFromErrno(reply.error);
          return false;
        }
        *receiveFd = fds[0];
        *sendFd = fds[1];
        return true;
      }
      Stop();
    }
    // No helper to be had: for the user that is raw access refused.
    *error = ERROR_ACCESS_DENIED;
    return false;
  }

 private:
  bool Start() {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return false;
    // The helper's end is moved to its place by the spawn; one that is there already would keep
    // its close-on-exec flag, so it is moved out of the way first.
    if (pair[1] == kRawHelperControlFd) {
      const int moved = ::fcntl(pair[1], F_DUPFD_CLOEXEC, kRawHelperControlFd + 1);
      ::close(pair[1]);
      if (moved < 0) {
        ::close(pair[0]);
        return false;
      }
      pair[1] = moved;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], kRawHelperControlFd);
    posix_spawn_file_actions_addclosefrom_np(&actions, kRawHelperControlFd + 1);
    const char* path = HelperPath();
    char* const argv[] = {const_cast<char*>(path), nullptr};
    char* const envp[] = {nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, path, &actions, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pair[1]);
    if (rc != 0) {
      ::close(pair[0]);
      return false;
    }
    control_ = pair[0];
    owner_ = ::getpid();
    // The helper is signalled and waited for through a descriptor of the process itself where one
    // can be had. Whether it can be trusted, and whether the pid may stand in for it, depends on
    // who reaps the helper: while this process does, a helper that has died stays a zombie and
    // keeps its pid until it is waited for, so the pid and a descriptor taken for it are the
    // helper's whatever state it is in. A program started with SIGCHLD ignored (the setting
    // survives exec) has a helper that dies reaped by the kernel at once, and its pid may then be
    // another process's: the pid is never used, and the descriptor only once the helper is seen
    // alive after it was taken (it holds the other end of the control socket until it ends).
    const bool kernelReaps = ChildrenReapedByKernel();
    pid_ = kernelReaps ? -1 : pid;
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    pollfd state{control_, 0, 0};
    if (kernelReaps && pidfd_ >= 0 && ::poll(&state, 1, 0) >= 0 && (state.revents & (POLLHUP | POLLERR)) != 0) {
      ::close(pidfd_);
      pidfd_ = -1;
    }
    return true;
  }

  // Gives the helper up. One that has not died yet (stopped, or out of step with its answers)
  // would hold its adapters' packet sockets on: it is ended. Either way it is reaped.
  void Stop() {
    if (control_ >= 0) ::close(control_);
    control_ = -1;
    if (pidfd_ >= 0) {
      // Only a helper that has been ended is waited for: one that could not be would hold the
      // caller for as long as it is stopped.
      const int options =
          ::syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0) == 0 ? WEXITED : WEXITED | WNOHANG;
      siginfo_t info{};
      while (::waitid(P_PIDFD, static_cast<id_t>(pidfd_), &info, options) < 0 && errno == EINTR) {
      }
      ::close(pidfd_);
    } else if (pid_ > 0 && !ChildrenReapedByKernel()) {
      // No descriptor (none could be opened): the pid is still the helper's, since nothing but
      // this process reaps it, unless SIGCHLD has been set to be ignored since the start.
      const int options = ::kill(pid_, SIGKILL) == 0 ? 0 : WNOHANG;
      while (::waitpid(pid_, nullptr, options) < 0 && errno == EINTR) {
      }
    }
    pidfd_ = -1;
    pid_ = -1;
  }

 public:
  // A relay has failed: when the helper itself has gone (its end of the control socket closed
  // with it), it is reaped now rather than at the next open. A dying process closes its
  // descriptors one after the other, so the relay's end may be seen closed a moment before the
  // control socket's: the helper is given that moment. One that has stopped answering serves
  // none of its adapters any more: it is ended.
  void ReapIfGone(bool unanswered) {
    std::lock_guard lock(mutex_);
    ForgetInherited();
    if (control_ < 0) return;
    if (unanswered) {
      Stop();
      return;
    }
    pollfd state{control_, 0, 0};
    int ready = 0;
    while ((ready = ::poll(&state, 1, kDyingHelperMs)) < 0 && errno == EINTR) {
    }
    if (ready > 0 && (state.revents & (POLLHUP | POLLERR))) Stop();
  }

 private:
  // A forked process inherits the parent's conversation with its helper: its requests would mix
  // with the parent's answers. It lets go of its copy (the helper is the parent's to end) and
  // starts a helper of its own when it needs one.
  void ForgetInherited() {
    if (control_ < 0 || owner_ == ::getpid()) return;
    ::close(control_);
    control_ = -1;
    if (pidfd_ >= 0) ::close(pidfd_);
    pidfd_ = -1;
    pid_ = -1;
  }

  bool Ask(const RawHelperOpenRequest& request, RawHelperReply* reply, int fds[2]) {
    if (::send(control_, &request, sizeof request, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof request)) return false;
    // A signal that interrupts the wait is no reason to give up the helper, and with it every
    // adapter it has opened.
    pollfd ready{control_, POLLIN, 0};
    int polled;
    while ((polled = ::poll(&ready, 1, kReplyWaitMs)) < 0 && errno == EINTR) {
    }
    if (polled <= 0) return false;
    iovec part{reply, sizeof *reply};
    alignas(cmsghdr) char control[CMSG_SPACE(kMaxHandedFds * sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(control_, &message, MSG_CMSG_CLOEXEC);
    // Every descriptor that came is now this process's own, whatever the answer: those not taken
    // below are closed, or each odd answer would leave some open for good.
    std::vector<int> handed;
    int groups = 0;
    if (n >= 0) {
      for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        ++groups;
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
          int fd = -1;
          std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
          handed.push_back(fd);
        }
      }
    }
    auto closeHanded = [&handed] {
      for (int fd : handed)
        if (fd >= 0) ::close(fd);
    };
    // A short or overlong answer leaves the conversation out of step: the helper is given up.
    if (n != static_cast<ssize_t>(sizeof *reply) || (message.msg_flags & MSG_TRUNC)) {
      closeHanded();
      return false;
    }
    // Success brings the two ends of the relay in one group and nothing else; a failure brings none.
    const bool whole = reply->error == 0 && groups == 1 && handed.size() == 2 && !(message.msg_flags & MSG_CTRUNC);
    if (!whole) {
      closeHanded();
      if (reply->error == 0) reply->error = EPROTO;
      return true;
    }
    fds[0] = handed[0];
    fds[1] = handed[1];
    return true;
  }

  std::mutex mutex_;
  int control_ = -1;
  int pidfd_ = -1;    // the helper process, to signal and wait for; -1 when none is known
  pid_t pid_ = -1;    // its pid, in place of a descriptor that could not be had; -1 when unsafe
  pid_t owner_ = -1;  // the process that started the helper
};

HelperProcess& TheHelper() {
  // Never destroyed: adapters may be closed at unload, after the exit-time destructors.
  static auto* helper = new HelperProcess;
  return *helper;
}

// Sends one request on the adapter's send descriptor and waits for its answer.
bool Exchange(int sendFd, const RawHelperRequest& request, const BYTE* frame, DWORD length, RawHelperReply* reply) {
  iovec parts[2] = {{const_cast<RawHelperRequest*>(&request), sizeof request}, {const_cast<BYTE*>(frame), length}};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = frame ? 2 : 1;
  if (::sendmsg(sendFd, &message, MSG_NOSIGNAL) < 0) {
    if (errno == EAGAIN) errno = ENOBUFS;
    if (errno == ECONNRESET) errno = EPIPE;
    return false;
  }
  const auto spinUntil = std::chrono::steady_clock::now() + kReplySpin;
  for (;;) {
    const ssize_t n = ::recv(sendFd, reply, sizeof *reply, MSG_DONTWAIT);
    if (n == static_cast<ssize_t>(sizeof *reply)) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && std::chrono::steady_clock::now() < spinUntil) {
      sched_yield();
      continue;
    }
    if (n < 0 && errno == EAGAIN) {
      pollfd ready{sendFd, POLLIN, 0};
      const int polled = ::poll(&ready, 1, kReplyWaitMs);
      if (polled > 0 || (polled < 0 && errno == EINTR)) continue;
      // The answer that did not come may still come, and would be taken for the answer to the
      // next request: the relay is ended, as if the helper had gone, and the helper with it.
      if (polled == 0) {
        ::shutdown(sendFd, SHUT_RDWR);
        errno = ETIMEDOUT;
        return false;
      }
    }
    errno = EPIPE;
    return false;
  }
}

}  // namespace

bool RawHelperRequested() { return NepRawHelperOverride && NepRawHelperOverride() != nullptr; }

bool RelayOpenAdapter(const char* name, int* receiveFd, int* sendFd, DWORD* error) {
  return TheHelper().Open(name, receiveFd, sendFd, error);
}

void RelayLost(bool unanswered) { TheHelper().ReapIfGone(unanswered); }

ssize_t RelayReceive(int receiveFd, BYTE* frame, DWORD capacity) {
  RawHelperFrameHeader header{};
  iovec parts[2] = {{&header, sizeof header}, {frame, capacity}};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = 2;
  const ssize_t n = ::recvmsg(receiveFd, &message, MSG_DONTWAIT);
  if (n < 0) {
    if (errno == ECONNRESET) errno = EPIPE;
    return -1;
  }
  if (n < static_cast<ssize_t>(sizeof header)) {
    errno = EPIPE;
    return -1;
  }
  if (header.error != 0) {
    errno = header.error;
    return -1;
  }
  return static_cast<ssize_t>(header.wireLength);
}

ssize_t RelaySend(int sendFd, const BYTE* frame, DWORD length) {
  RawHelperReply reply{};
  if (!Exchange(sendFd, RawHelperRequest{kRawHelperSend, 0}, frame, length, &reply)) return -1;
  if (reply.error != 0) {
    errno = reply.error;
    return -1;
  }
  return static_cast<ssize_t>(reply.value);
}

bool RelaySetPacketFilter(int sendFd, DWORD packetFilter) {
  RawHelperReply reply{};
  if (!Exchange(sendFd, RawHelperRequest{kRawHelperSetFilter, packetFilter}, nullptr, 0, &reply)) return false;
  errno = reply.error;
  return reply.error == 0;
}

}  // namespace packetlib
