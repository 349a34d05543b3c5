#include "platform/packetlib/LinuxPostedIo.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_ether.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/base/LastError.h"
#include "platform/packetlib/LinuxLinkState.h"
#include "platform/packetlib/LinuxOidAnswers.h"
#include "platform/packetlib/LinuxPacketFilter.h"
#include "platform/packetlib/LinuxRawHelperClient.h"

namespace packetlib {
namespace {

// The completion check of a posted read waits this long for a frame before it answers
// "incomplete": callers poll in tight loops, and a short wait keeps such a loop from spinning a
// core while a frame is still taken the moment it arrives.
constexpr int kReadinessWaitMs = 1;

// A send that the socket cannot take at once is retried this often, for at most this long.
constexpr int kSendRetryMs = 1;
constexpr auto kSendWaitLimit = std::chrono::seconds(5);

// How long after asking for a new relay the next one may be asked for: a relay lost within this
// time of the last one fails its operation as a vanished adapter, without starting a helper.
constexpr auto kRenewalSpacing = std::chrono::seconds(1);

// A large receive queue, so that a burst of replies (several devices answering one discovery)
// is not dropped while the caller is between polls.
constexpr int kReceiveBufferBytes = 4 * 1024 * 1024;

enum class Progress { Done, Pending, Failed };

// What a failed receive or send tells of the adapter beyond the failure itself.
enum class Loss { None, Relay, Interface };

// The socket no longer hears the interface it was bound to: the kernel unbinds a packet socket
// from an interface that is unregistered, and one registered again later under the same name
// (even under the same index) is another interface to it. A link that is merely down stays bound.
bool OwnSocketUnbound(const LinuxAdapter& adapter) {
  sockaddr_ll own{};
  socklen_t size = sizeof own;
  return ::getsockname(adapter.fd, reinterpret_cast<sockaddr*>(&own), &size) == 0 && own.sll_ifindex != adapter.ifindex;
}

Loss LossOf(const LinuxAdapter& adapter, int error) {
  if (adapter.relaySendFd >= 0) {
    // The helper tells an interface that is gone from a link that is down itself.
    if (error == EPIPE || error == ETIMEDOUT) return Loss::Relay;
    return error == ENODEV || error == ENXIO ? Loss::Interface : Loss::None;
  }
  if (error != ENODEV && error != ENXIO && error != ENETDOWN) return Loss::None;
  return OwnSocketUnbound(adapter) ? Loss::Interface : Loss::None;
}

// Whether the interface that has the adapter's name now is the adapter: it has the address the
// adapter had when it was opened. The caller's frames carry that address as their source, so on
// another one the device's replies would go to an address no one hears, and the helper would
// refuse every frame. An adapter whose address was never known is taken by its name alone.
bool SameAdapter(const LinuxAdapter& adapter) {
  if (!adapter.macKnown) return true;
  BYTE mac[6];
  return ReadCurrentMac(adapter.name, mac) && std::memcmp(mac, adapter.mac, sizeof mac) == 0;
}

// Opens the interface of the adapter's name again, through a new relay or on a new socket of its
// own, with the packet filter it had, and moves it onto the adapter's descriptors: that closes
// what they held, and nothing that holds the handle or the descriptors sees a change. An interface
// of that name that is not the adapter counts as no interface of that name: the adapter stays gone
// until its own comes back.
bool Reopen(LinuxAdapter& adapter) {
  const unsigned ifindex = ::if_nametoindex(adapter.name.c_str());
  if (ifindex == 0 || !SameAdapter(adapter)) return false;
  bool reopened = false;
  if (adapter.relaySendFd >= 0) {
    adapter.renewNotBefore = std::chrono::steady_clock::now() + kRenewalSpacing;
    int receiveFd = -1;
    int sendFd = -1;
    DWORD error = 0;
    if (!RelayOpenAdapter(adapter.name.c_str(), &receiveFd, &sendFd, &error)) return false;
    reopened = (adapter.packetFilter == 0 || RelaySetPacketFilter(sendFd, adapter.packetFilter)) &&
               ::dup3(receiveFd, adapter.fd, O_CLOEXEC) >= 0 && ::dup3(sendFd, adapter.relaySendFd, O_CLOEXEC) >= 0;
    ::close(receiveFd);
    ::close(sendFd);
  } else {
    const int fd = OpenOwnPacketSocket(static_cast<int>(ifindex), adapter.packetFilter);
    if (fd < 0) return false;
    reopened = ::dup3(fd, adapter.fd, O_CLOEXEC) >= 0;
    ::close(fd);
  }
  if (!reopened) return false;
  // A link new to the adapter starts its count of losses afresh; on the same link, a loss not yet
  // told is still to be told by the next read.
  if (adapter.interfaceLost || adapter.ifindex != static_cast<int>(ifindex))
    adapter.carrierLosses = LinkLossesUntilNow(static_cast<int>(ifindex));
  adapter.ifindex = static_cast<int>(ifindex);
  adapter.linkKnown = false;
  adapter.relayLost = false;
  adapter.interfaceLost = false;
  return true;
}

// Whether the adapter may ask for a new relay now.
bool RenewalDue(const LinuxAdapter& adapter) {
  return adapter.relaySendFd < 0 || std::chrono::steady_clock::now() >= adapter.renewNotBefore;
}

// False, with ERROR_DEV_NOT_EXIST, when the adapter's relay or interface has been lost and cannot
// be had again now: the interface's name is not there, no helper can be had, or a relay was asked
// for too shortly before.
bool AdapterReady(LinuxAdapter& adapter) {
  if (!adapter.relayLost && !adapter.interfaceLost) return true;
  if (RenewalDue(adapter) && Reopen(adapter)) return true;
  SetLastError(ERROR_DEV_NOT_EXIST);
  return false;
}

// A receive or send has failed with error. A relay that ended or an interface that was
// unregistered is had again at once, inside this operation (once: a relay not renewed waits for a
// later operation): Pending then, so that the caller goes on with a new relay or socket and the
// frame that failed counts as lost, not as a vanished adapter. Failed otherwise, with the code of
// the failure in *code: ERROR_DEV_NOT_EXIST when the adapter cannot be had again.
bool RecoverFrom(LinuxAdapter& adapter, int error, DWORD* code) {
  const Loss loss = LossOf(adapter, error);
  if (adapter.relaySendFd < 0 && error == ENETDOWN) adapter.watchBinding = loss == Loss::None;
  if (loss == Loss::None) {
    *code = LastErrorFromErrno(error);
    return false;
  }
  if (loss == Loss::Relay) {
    RelayLost(error == ETIMEDOUT);
    adapter.relayLost = true;
  } else {
    adapter.interfaceLost = true;
  }
  const bool renewed = RenewalDue(adapter) && Reopen(adapter);
  *code = ERROR_DEV_NOT_EXIST;
  return renewed;
}

void ForgetRead(LinuxAdapter& adapter) {
  adapter.readRecord = nullptr;
  adapter.readBytes = nullptr;
  adapter.readOverlapped = nullptr;
}

void ForgetSend(LinuxAdapter& adapter) {
  adapter.sendBytes = nullptr;
  adapter.sendOverlapped = nullptr;
  adapter.sendFrame.clear();
}

// Brings what the adapter knows of its link up to date; while no link has changed, at no cost.
void FollowLink(LinuxAdapter& adapter) {
  const unsigned changes = LinkChanges();
  if (adapter.linkKnown && changes == adapter.linkChanges) return;
  const LinkState state = LinkStateOf(adapter.ifindex);
  adapter.linkKnown = true;
  adapter.linkChanges = changes;
  adapter.linkCarries = state.carries;
  adapter.linkLosses = state.losses;
}

// Whether the adapter's link has lost its carrier since its reads last told so; it is told once.
bool CarrierLostSinceTold(LinuxAdapter& adapter) {
  FollowLink(adapter);
  if (adapter.linkLosses == adapter.carrierLosses) return false;
  adapter.carrierLosses = adapter.linkLosses;
  return true;
}

// Takes one frame into the posted read's record if one is queued.
Progress TryReceive(LinuxAdapter& adapter) {
  if (!AdapterReady(adapter)) {
    FailOverlapped(adapter.readOverlapped, ERROR_DEV_NOT_EXIST);
    ForgetRead(adapter);
    return Progress::Failed;
  }
  RawPacketRecord* record = adapter.readRecord;
  const DWORD capacity = std::min<DWORD>(record->BufferLength, kMaxFrameBytes);
  const ssize_t n = adapter.relaySendFd >= 0 ? RelayReceive(adapter.fd, record->Frame, capacity)
                                             : ::recv(adapter.fd, record->Frame, capacity, MSG_DONTWAIT | MSG_TRUNC);
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
      if (adapter.watchBinding && OwnSocketUnbound(adapter)) {
        adapter.watchBinding = false;
        errno = ENODEV;
      } else if (CarrierLostSinceTold(adapter)) {
        // What was on its way when the carrier went is lost: the read tells so, as a socket tells
        // of a link set down, so that a caller waiting for a reply sends its frame again.
        FailOverlapped(adapter.readOverlapped, ERROR_NETWORK_UNREACHABLE);
        ForgetRead(adapter);
        SetLastError(ERROR_NETWORK_UNREACHABLE);
        return Progress::Failed;
      } else {
        return Progress::Pending;
      }
    }
    // What the lost relay or socket still held is lost as frames on the wire are: the read stays
    // posted on the new one.
    DWORD error = 0;
    if (RecoverFrom(adapter, errno, &error)) return Progress::Pending;
    FailOverlapped(adapter.readOverlapped, error);
    ForgetRead(adapter);
    SetLastError(error);
    return Progress::Failed;
  }
  // A frame longer than the record (a jumbo frame) is cut to the record's capacity.
  const DWORD length = std::min<DWORD>(static_cast<DWORD>(n), capacity);
  adapter.watchBinding = false;
  record->FrameLength = length;
  if (adapter.readBytes) *adapter.readBytes = length;
  CompleteOverlapped(adapter.readOverlapped, length);
  ForgetRead(adapter);
  return Progress::Done;
}

Progress TrySend(LinuxAdapter& adapter) {
  if (!AdapterReady(adapter)) {
    if (adapter.sendOverlapped) FailOverlapped(adapter.sendOverlapped, ERROR_DEV_NOT_EXIST);
    ForgetSend(adapter);
    SetLastError(ERROR_DEV_NOT_EXIST);
    return Progress::Failed;
  }
  FollowLink(adapter);
  if (!adapter.linkCarries && !LinkCarries(adapter.ifindex)) {
    // The kernel would take the frame and drop it without a word: it fails as on a link that is
    // down, to be sent again once the carrier is back.
    if (adapter.sendOverlapped) FailOverlapped(adapter.sendOverlapped, ERROR_NETWORK_UNREACHABLE);
    ForgetSend(adapter);
    SetLastError(ERROR_NETWORK_UNREACHABLE);
    return Progress::Failed;
  }
  const ssize_t n =
      adapter.relaySendFd >= 0
          ? RelaySend(adapter.relaySendFd, adapter.sendFrame.data(), static_cast<DWORD>(adapter.sendFrame.size()))
          : ::send(adapter.fd, adapter.sendFrame.data(), adapter.sendFrame.size(), MSG_DONTWAIT);
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ENOBUFS) return Progress::Pending;
    // A frame that met a lost relay or socket has not left, or not surely: with a new one in place
    // the send fails as a send that did not go out, which the caller sends again, and only an
    // adapter that cannot be had again fails as vanished.
    DWORD error = 0;
    if (RecoverFrom(adapter, errno, &error)) error = ERROR_GEN_FAILURE;
    if (adapter.sendOverlapped) FailOverlapped(adapter.sendOverlapped, error);
    ForgetSend(adapter);
    SetLastError(error);
    return Progress::Failed;
  }
  if (adapter.sendBytes) *adapter.sendBytes = adapter.sendLength;
  if (adapter.sendOverlapped) CompleteOverlapped(adapter.sendOverlapped, adapter.sendLength);
  ForgetSend(adapter);
  return Progress::Done;
}

}  // namespace

int OpenOwnPacketSocket(int ifindex, DWORD packetFilter) {
  // Protocol 0: the socket hears nothing until it is bound, and it is bound only after the
  // packet filter is in place, so nothing it does not ask for is queued.
  const int fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int bufferBytes = kReceiveBufferBytes;
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bufferBytes, sizeof bufferBytes) != 0)
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
  // ETH_P_ALL rather than the LLC type: a socket bound to ETH_P_802_2 hears nothing on a
  // bridge port.
  sockaddr_ll address{};
  address.sll_family = AF_PACKET;
  address.sll_protocol = htons(ETH_P_ALL);
  address.sll_ifindex = ifindex;
  if (!AttachPacketTypeFilter(fd, packetFilter) ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

BOOL PostAdapterRead(LinuxAdapter& adapter, RawPacketRecord* record, DWORD* bytesRead, OVERLAPPED* overlapped) {
  if (!record || !overlapped) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (adapter.readOverlapped && adapter.readOverlapped != overlapped)
    FailOverlapped(adapter.readOverlapped, ERROR_OPERATION_ABORTED);
  adapter.readRecord = record;
  adapter.readBytes = bytesRead;
  adapter.readOverlapped = overlapped;
  overlapped->Internal = STATUS_PENDING;
  overlapped->InternalHigh = 0;
  switch (TryReceive(adapter)) {
    case Progress::Done:
      return TRUE;
    case Progress::Pending:
      SetLastError(ERROR_IO_PENDING);
      return FALSE;
    case Progress::Failed:
    default:
      return FALSE;
  }
}

BOOL CancelAdapterRead(LinuxAdapter& adapter, const RawPacketRecord* record) {
  if (adapter.readRecord != record || !adapter.readOverlapped) return FALSE;
  FailOverlapped(adapter.readOverlapped, ERROR_OPERATION_ABORTED);
  ForgetRead(adapter);
  return TRUE;
}

BOOL SendAdapterFrame(LinuxAdapter& adapter, const BYTE* frame, DWORD length, DWORD* bytesSent,
                      OVERLAPPED* overlapped) {
  if (!frame || length < 14 || length > kMaxFrameBytes) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // An Ethernet adapter pads a short frame to the wire's minimum; virtual links do not, so the
  // padding is added here and the far side sees what it would see on a cable.
  adapter.sendFrame.assign(frame, frame + length);
  if (adapter.sendFrame.size() < kMinFrameBytes) adapter.sendFrame.resize(kMinFrameBytes, 0);
  adapter.sendLength = length;
  adapter.sendBytes = bytesSent;
  adapter.sendOverlapped = overlapped;
  if (overlapped) {
    overlapped->Internal = STATUS_PENDING;
    overlapped->InternalHigh = 0;
  }
  switch (TrySend(adapter)) {
    case Progress::Done:
      return TRUE;
    case Progress::Pending:
      if (!overlapped) {
        ForgetSend(adapter);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
      }
      SetLastError(ERROR_IO_PENDING);
      return FALSE;
    case Progress::Failed:
    default:
      return FALSE;
  }
}

BOOL AdvancePostedOperation(LinuxAdapter& adapter, OVERLAPPED* overlapped, BOOL wait) {
  if (adapter.readOverlapped == overlapped) {
    // Without waiting, readiness is asked first: the read was tried when it was posted, and
    // the poll answers at once when a frame has been queued since.
    Progress progress = wait ? TryReceive(adapter) : Progress::Pending;
    while (progress == Progress::Pending) {
      // Link messages are taken in while the read waits anyway: a link that loses its carrier
      // ends the wait at once, and a send costs no look at the link while it carries.
      pollfd ready[2] = {{adapter.fd, POLLIN, 0}, {LinkMessagesFd(), POLLIN, 0}};
      const int rc = ::poll(ready, 2, wait ? -1 : kReadinessWaitMs);
      if (rc == 0 && !wait) break;
      if (rc < 0 && errno != EINTR) break;
      if (rc > 0 && ready[1].revents != 0) ReadLinkMessages();
      progress = TryReceive(adapter);
      if (!wait) break;
    }
    if (progress == Progress::Failed) return FALSE;
  } else if (adapter.sendOverlapped == overlapped) {
    // The socket takes the frame once its send queue has room; a queue that stays full
    // (a link that no longer drains it) fails the send instead of hanging the caller.
    const auto giveUp = std::chrono::steady_clock::now() + kSendWaitLimit;
    Progress progress = TrySend(adapter);
    while (progress == Progress::Pending && wait) {
      if (std::chrono::steady_clock::now() >= giveUp) {
        FailOverlapped(overlapped, ERROR_NOT_ENOUGH_MEMORY);
        ForgetSend(adapter);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
      }
      pollfd ready{adapter.fd, POLLOUT, 0};
      ::poll(&ready, 1, kSendRetryMs);
      progress = TrySend(adapter);
    }
    if (progress == Progress::Failed) return FALSE;
  }
  return TRUE;
}

void AbortPostedOperations(LinuxAdapter& adapter) {
  if (adapter.readOverlapped) FailOverlapped(adapter.readOverlapped, ERROR_OPERATION_ABORTED);
  if (adapter.sendOverlapped) FailOverlapped(adapter.sendOverlapped, ERROR_OPERATION_ABORTED);
}

}  // namespace packetlib
