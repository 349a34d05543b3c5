#pragma once
// An adapter that the Linux packet library has opened: its AF_PACKET socket (or the relay of the
// raw-access helper, LinuxRawHelperClient.h) and interface, the packet filter set on it, and the one posted read and
// the one pending send of the overlapped emulation (LinuxPostedIo.h). Shared by the parts of the Linux implementation
// only.

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "platform/base/LastError.h"
#include "platform/packetlib/PacketLibrary.h"

namespace packetlib {

struct LinuxAdapter {
  // The packet socket; for a relayed adapter the descriptor on which the helper delivers its
  // frames, read and polled the same way.
  int fd = -1;
  // A relayed adapter's descriptor for frames to send and filters to set; -1 for an own socket.
  int relaySendFd = -1;
  // The relay has ended (its helper died or stopped answering) and could not be renewed at once:
  // the adapter's next operation asks for a new relay on the same descriptors.
  bool relayLost = false;
  // The interface the adapter was opened on has been unregistered (unplugged, moved to another
  // network namespace, deleted): its next operation opens the interface of the same name again.
  bool interfaceLost = false;
  // The own socket reported its link down while still bound: the interface may be on its way out,
  // which the kernel tells only a moment later and without another error, so the binding is looked
  // at again while the read finds nothing, until a frame passes.
  bool watchBinding = false;
  // What the adapter knows of its link (LinuxLinkState.h), as of the count of link changes it saw
  // last: whether it carries, and how often it has lost its carrier.
  bool linkKnown = false;
  unsigned linkChanges = 0;
  bool linkCarries = true;
  unsigned linkLosses = 0;
  // How many losses of its link's carrier the adapter's reads have told: each new one fails the
  // next read that finds nothing, once, as a link set down fails it.
  unsigned carrierLosses = 0;
  // No new relay is asked for before this time: a helper that dies again at once must not make
  // every poll of a read start another one.
  std::chrono::steady_clock::time_point renewNotBefore{};
  std::string name;
  int ifindex = 0;
  // The interface's current address when the adapter was opened: the caller writes it as the
  // source of its frames, so an interface that takes the name later with another address (another
  // adapter, a link deleted and made again) is not the adapter, and is not opened in its place.
  BYTE mac[6] = {};
  bool macKnown = false;
  DWORD packetFilter = 0;
  // The posted read.
  RawPacketRecord* readRecord = nullptr;
  DWORD* readBytes = nullptr;
  OVERLAPPED* readOverlapped = nullptr;
  // A send the socket could not take at once.
  std::vector<BYTE> sendFrame;
  DWORD sendLength = 0;
  DWORD* sendBytes = nullptr;
  OVERLAPPED* sendOverlapped = nullptr;
};

// The last-error code that the library reports for a failed system call's errno.
inline DWORD LastErrorFromErrno(int error) {
  switch (error) {
    case EPERM:
    case EACCES:
      return ERROR_ACCESS_DENIED;
    case ENOMEM:
    case ENOBUFS:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL:
    case EMSGSIZE:
      return ERROR_INVALID_PARAMETER;
    case ENODEV:
    case ENXIO:
      return ERROR_DEV_NOT_EXIST;
    case ENETDOWN:
    case ENETUNREACH:
      return ERROR_NETWORK_UNREACHABLE;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    default:
      return ERROR_GEN_FAILURE;
  }
}

}  // namespace packetlib
