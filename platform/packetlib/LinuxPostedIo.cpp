#include "platform/packetlib/LinuxPostedIo.h"

#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/base/LastError.h"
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

enum class Progress { Done, Pending, Failed };

// The last-error code of a failed receive or send. A relay that has ended fails the operation as
// a vanished adapter fails a send, so that an exchange in progress gives up at once instead of
// waiting for a reply that can no longer come; the adapter asks for a new relay at its next use.
DWORD FailureCode(LinuxAdapter& adapter, int error) {
  if (adapter.relaySendFd < 0 || error != EPIPE) return LastErrorFromErrno(error);
  adapter.relayLost = true;
  RelayLost();
  return ERROR_DEV_NOT_EXIST;
}

// A new relay for an adapter whose relay has ended, on the interface it was opened on (a name
// since given to another interface is not it), with its packet filter, moved onto the adapter's
// descriptors: that closes the ended relay, and nothing that holds the descriptors sees a change.
bool RenewRelay(LinuxAdapter& adapter) {
  if (::if_nametoindex(adapter.name.c_str()) != static_cast<unsigned>(adapter.ifindex)) return false;
  int receiveFd = -1;
  int sendFd = -1;
  DWORD error = 0;
  if (!RelayOpenAdapter(adapter.name.c_str(), &receiveFd, &sendFd, &error)) return false;
  const bool renewed = (adapter.packetFilter == 0 || RelaySetPacketFilter(sendFd, adapter.packetFilter)) &&
                       ::dup3(receiveFd, adapter.fd, O_CLOEXEC) >= 0 &&
                       ::dup3(sendFd, adapter.relaySendFd, O_CLOEXEC) >= 0;
  ::close(receiveFd);
  ::close(sendFd);
  if (renewed) adapter.relayLost = false;
  return renewed;
}

// False, with the adapter's failure left, when its relay has ended and no new one can be had.
bool RelayReady(LinuxAdapter& adapter) {
  if (!adapter.relayLost || RenewRelay(adapter)) return true;
  SetLastError(ERROR_DEV_NOT_EXIST);
  return false;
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

// Takes one frame into the posted read's record if one is queued.
Progress TryReceive(LinuxAdapter& adapter) {
  if (!RelayReady(adapter)) {
    FailOverlapped(adapter.readOverlapped, ERROR_DEV_NOT_EXIST);
    ForgetRead(adapter);
    return Progress::Failed;
  }
  RawPacketRecord* record = adapter.readRecord;
  const DWORD capacity = std::min<DWORD>(record->BufferLength, kMaxFrameBytes);
  const ssize_t n = adapter.relaySendFd >= 0 ? RelayReceive(adapter.fd, record->Frame, capacity)
                                             : ::recv(adapter.fd, record->Frame, capacity, MSG_DONTWAIT | MSG_TRUNC);
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return Progress::Pending;
    const DWORD error = FailureCode(adapter, errno);
    FailOverlapped(adapter.readOverlapped, error);
    ForgetRead(adapter);
    SetLastError(error);
    return Progress::Failed;
  }
  // A frame longer than the record (a jumbo frame) is cut to the record's capacity.
  const DWORD length = std::min<DWORD>(static_cast<DWORD>(n), capacity);
  record->FrameLength = length;
  if (adapter.readBytes) *adapter.readBytes = length;
  CompleteOverlapped(adapter.readOverlapped, length);
  ForgetRead(adapter);
  return Progress::Done;
}

Progress TrySend(LinuxAdapter& adapter) {
  if (!RelayReady(adapter)) {
    if (adapter.sendOverlapped) FailOverlapped(adapter.sendOverlapped, ERROR_DEV_NOT_EXIST);
    ForgetSend(adapter);
    SetLastError(ERROR_DEV_NOT_EXIST);
    return Progress::Failed;
  }
  const ssize_t n =
      adapter.relaySendFd >= 0
          ? RelaySend(adapter.relaySendFd, adapter.sendFrame.data(), static_cast<DWORD>(adapter.sendFrame.size()))
          : ::send(adapter.fd, adapter.sendFrame.data(), adapter.sendFrame.size(), MSG_DONTWAIT);
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ENOBUFS) return Progress::Pending;
    const DWORD error = FailureCode(adapter, errno);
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
      pollfd ready{adapter.fd, POLLIN, 0};
      const int rc = ::poll(&ready, 1, wait ? -1 : kReadinessWaitMs);
      if (rc == 0 && !wait) break;
      if (rc < 0 && errno != EINTR) break;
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
