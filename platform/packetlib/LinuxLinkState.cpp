#include "platform/packetlib/LinuxLinkState.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <map>
#include <mutex>

namespace packetlib {
namespace {

// Room for the messages of a burst of link changes; a queue that overflows all the same makes
// every known link be asked for again.
constexpr int kMessageQueueBytes = 256 * 1024;

// Up, and without the carrier: IFF_RUNNING is the kernel's "operational", which a link has only
// with its carrier (and, for a link that reports it, not while it is dormant).
bool LacksCarrier(unsigned flags) { return (flags & IFF_UP) != 0 && (flags & IFF_RUNNING) == 0; }
bool Carries(unsigned flags) { return (flags & IFF_UP) != 0 && (flags & IFF_RUNNING) != 0; }

class LinkWatch {
 public:
  LinkWatch() {
    // A forked child must not take in the messages meant for its parent on the same socket: it
    // lets go of its copy and makes its own when it needs one.
    ::pthread_atfork([] { Instance().mutex_.lock(); }, [] { Instance().mutex_.unlock(); },
                     [] { Instance().ForgetInherited(); });
  }

  static LinkWatch& Instance() {
    // Never destroyed: adapters may be used from exit-time code.
    static auto* watch = new LinkWatch;
    return *watch;
  }

  // Asked at every poll of a read: after the first use it takes no lock.
  int Fd() {
    if (!opened_.load(std::memory_order_acquire)) {
      std::lock_guard lock(mutex_);
      Open();
    }
    return fd_;
  }

  unsigned Changes() const { return changes_.load(std::memory_order_acquire); }

  void Read() {
    std::lock_guard lock(mutex_);
    Open();
    TakeMessages();
  }

  LinkState StateOf(int ifindex) {
    std::lock_guard lock(mutex_);
    Open();
    if (fd_ < 0) return {};
    auto it = links_.find(ifindex);
    if (it == links_.end()) {
      // Asked after the socket listens, so a change after the answer comes as a message.
      it = links_.emplace(ifindex, LinkState{}).first;
      unsigned flags = 0;
      if (Ask(ifindex, &flags)) {
        it->second.noCarrier = LacksCarrier(flags);
        it->second.carries = Carries(flags);
      }
    }
    return it->second;
  }

 private:
  void Open() {
    if (tried_) return;
    tried_ = true;
    OpenSocket();
    opened_.store(true, std::memory_order_release);
  }

  void OpenSocket() {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return;
    const int bufferBytes = kMessageQueueBytes;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      return;
    }
    fd_ = fd;
  }

  void ForgetInherited() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    tried_ = false;
    opened_.store(false, std::memory_order_relaxed);
    links_.clear();
    Changed();
    mutex_.unlock();
  }

  // The link's flags as the kernel reports them now; false when it has no such link.
  bool Ask(int ifindex, unsigned* flags) const {
    ifreq request{};
    if (!::if_indextoname(static_cast<unsigned>(ifindex), request.ifr_name)) return false;
    if (::ioctl(fd_, SIOCGIFFLAGS, &request) != 0) return false;
    *flags = static_cast<unsigned short>(request.ifr_flags);
    return true;
  }

  void Update(int ifindex, unsigned flags) {
    auto it = links_.find(ifindex);
    if (it == links_.end()) return;
    LinkState& link = it->second;
    const LinkState before = link;
    // A loss counts only from a link that carried: a link that comes up and finds its carrier a
    // moment later has lost nothing, and one set down is told by its socket.
    if (LacksCarrier(flags) && link.carries) ++link.losses;
    link.noCarrier = LacksCarrier(flags);
    link.carries = Carries(flags);
    if (link.carries != before.carries || link.noCarrier != before.noCarrier || link.losses != before.losses) Changed();
  }

  void TakeMessages() {
    if (fd_ < 0) return;
    alignas(nlmsghdr) char buffer[16384];
    // Messages were lost: the kernel says so before the older ones still queued, which may tell of
    // a carrier lost while the one of its return is among those dropped. Those are taken in first
    // (their losses count), and then every known link is asked for as it is now.
    bool lost = false;
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == ENOBUFS) {
          lost = true;
          continue;
        }
        break;
      }
      if (n == 0) break;
      const std::size_t size = static_cast<std::size_t>(n);
      for (std::size_t offset = 0; offset + sizeof(nlmsghdr) <= size;) {
        const auto* header = reinterpret_cast<const nlmsghdr*>(buffer + offset);
        if (header->nlmsg_len < sizeof(nlmsghdr) || header->nlmsg_len > size - offset) break;
        offset += NLMSG_ALIGN(header->nlmsg_len);
        if (header->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) continue;
        const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(header));
        if (header->nlmsg_type == RTM_NEWLINK)
          Update(info->ifi_index, info->ifi_flags);
        else if (header->nlmsg_type == RTM_DELLINK && links_.erase(info->ifi_index) != 0)
          Changed();
      }
    }
    if (lost) AskAll();
  }

  void AskAll() {
    for (auto& [ifindex, link] : links_) {
      unsigned flags = 0;
      if (Ask(ifindex, &flags)) Update(ifindex, flags);
    }
  }

  void Changed() { changes_.fetch_add(1, std::memory_order_release); }

  std::mutex mutex_;
  bool tried_ = false;
  std::atomic<bool> opened_{false};
  std::atomic<unsigned> changes_{0};
  int fd_ = -1;
  std::map<int, LinkState> links_;
};

}  // namespace

int LinkMessagesFd() { return LinkWatch::Instance().Fd(); }

unsigned LinkChanges() { return LinkWatch::Instance().Changes(); }

void ReadLinkMessages() { LinkWatch::Instance().Read(); }

LinkState LinkStateOf(int ifindex) { return LinkWatch::Instance().StateOf(ifindex); }

unsigned LinkLossesUntilNow(int ifindex) {
  ReadLinkMessages();
  return LinkStateOf(ifindex).losses;
}

bool LinkCarries(int ifindex) {
  if (LinkStateOf(ifindex).carries) return true;
  ReadLinkMessages();
  return !LinkStateOf(ifindex).noCarrier;
}

}  // namespace packetlib
