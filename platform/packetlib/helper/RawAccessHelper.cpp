// The raw-access helper: the one process of the system that may hold CAP_NET_RAW. The program starts
// it when it cannot open packet sockets itself and talks to it over the control socket of
// RawHelperProtocol.h. Only the users of the group the grant gave it may run it (mode 0750). The
// helper opens one packet socket per Ethernet adapter the program opens and relays frames: the
// program receives only frames of the device protocol (a locked kernel filter admits nothing
// else), and it may send only 802.3 frames with the system's LLC/SNAP header from that adapter's
// own address. Everything the program asks is untrusted.
//
// Built on libc alone, reading no environment variable and loading nothing by name: a file
// capability makes the loader run it in secure mode, and nothing of the user's choosing runs in
// it. It keeps CAP_NET_RAW in its permitted set only and raises it around socket() alone.

#include <arpa/inet.h>
#include <errno.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/if_ether.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include "platform/packetlib/RawHelperProtocol.h"

namespace {

using packetlib::kRawHelperOpen;
using packetlib::kRawHelperSend;
using packetlib::kRawHelperSetFilter;
using packetlib::RawHelperFrameHeader;
using packetlib::RawHelperOpenRequest;
using packetlib::RawHelperReply;
using packetlib::RawHelperRequest;

constexpr int kControlFd = packetlib::kRawHelperControlFd;
constexpr int kMaxAdapters = 64;
constexpr unsigned kMaxFrameBytes = 1514;
constexpr unsigned kMinFrameBytes = 60;
constexpr unsigned kMinProtocolFrameBytes = 14 + 8;
constexpr unsigned kMax8023Length = 1500;
// The receive queue of each packet socket, and the send queue of each receive pair: room for the
// replies to one discovery from a few hundred devices while the program is between polls, and no
// more, since a program that never reads keeps that much kernel memory per adapter. The kernel
// doubles the value for its bookkeeping (1 MiB in all) and caps it at its rmem_max.
constexpr int kReceiveBufferBytes = 512 * 1024;
// Frames relayed per wake-up of one adapter before the others get their turn.
constexpr int kFramesPerTurn = 64;
// After each frame or request the helper keeps looking for the next one this long before it
// sleeps: during an exchange the device's reply and the program's next frame follow within
// this time, and a wake-up from sleep costs more than the whole relay.
constexpr long kBusyWindowNs = 300 * 1000;
// How often an adapter whose link went down is looked at again while it stays down.
constexpr int kWatchMs = 100;

// NDIS packet-filter bits (the program's OID values).
constexpr uint32_t kDirected = 0x01;
constexpr uint32_t kMulticast = 0x02;
constexpr uint32_t kAllMulticast = 0x04;
constexpr uint32_t kBroadcast = 0x08;
constexpr uint32_t kPromiscuous = 0x20;

// --- Capabilities ---------------------------------------------------------------------------------

bool SetCapabilities(bool rawEffective, bool rawPermitted) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  const uint32_t raw = 1u << CAP_NET_RAW;  // CAP_NET_RAW (13) lies in the first word
  if (rawPermitted) data[0].permitted = raw;
  if (rawEffective) data[0].effective = raw;
  return syscall(SYS_capset, &header, data) == 0;
}

bool HoldsRawPermitted() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  return (data[0].permitted & (1u << CAP_NET_RAW)) != 0;
}

// Keeps CAP_NET_RAW permitted (if the file gave it) and nothing else anywhere: no effective,
// inheritable or ambient capability, and no gain of privilege by any later exec.
void DropPrivileges(bool* rawPermitted) {
  *rawPermitted = HoldsRawPermitted();
  prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  if (!SetCapabilities(false, *rawPermitted)) {
    // capset refuses only what the process does not hold; drop everything then, and never serve
    // with a capability in effect.
    if (!SetCapabilities(false, false)) _exit(1);
    *rawPermitted = false;
  }
  prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

bool g_rawPermitted = false;

// A packet socket, created with the capability raised for this one call.
int OpenPacketSocket() {
  if (g_rawPermitted) SetCapabilities(true, true);
  const int fd = socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const int error = errno;
  // A capability that stayed in effect would be the program's to use: rather end.
  if (g_rawPermitted && !SetCapabilities(false, true)) _exit(1);
  errno = error;
  return fd;
}

// --- The kernel filter ----------------------------------------------------------------------------

// Admits frames of the packet types the NDIS packet filter asks for that are 802.3 frames with
// the system's LLC/SNAP header; drops the rest before they are queued. Never this host's own
// outgoing frames, never frames for other hosts, not even for a promiscuous filter, and never
// frames of another VLAN (the kernel has taken their tag off, so they would look like the native
// LAN's; a priority tag of VLAN 0 is the native LAN's): the program sees its own conversation
// with the devices and nothing else of the network.
bool AttachProtocolFilter(int fd, uint32_t packetFilter) {
  unsigned types[3];
  unsigned n = 0;
  if (packetFilter & (kDirected | kPromiscuous)) types[n++] = PACKET_HOST;
  if (packetFilter & (kBroadcast | kPromiscuous)) types[n++] = PACKET_BROADCAST;
  if (packetFilter & (kMulticast | kAllMulticast | kPromiscuous)) types[n++] = PACKET_MULTICAST;

  sock_filter code[32];
  unsigned at = 0;
  // Jump offsets are counted from the next instruction; "drop" is the last instruction.
  code[at++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<__u32>(SKF_AD_OFF + SKF_AD_PKTTYPE));
  for (unsigned i = 0; i < n; ++i)
    code[at++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, types[i], static_cast<__u8>(n - i), 0);
  const unsigned dropJump = at;  // the jump to "drop" when no type matched
  code[at++] = BPF_STMT(BPF_JMP | BPF_JA, 0);
  // Untagged, or with a priority tag only (VLAN 0).
  code[at++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<__u32>(SKF_AD_OFF + SKF_AD_VLAN_TAG_PRESENT));
  code[at++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 3, 0);
  code[at++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<__u32>(SKF_AD_OFF + SKF_AD_VLAN_TAG));
  code[at++] = BPF_STMT(BPF_ALU | BPF_AND | BPF_K, 0x0FFF);
  const unsigned vlanCheck = at;
  code[at++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 0);
  // 802.3: bytes 12-13 are a length, not an EtherType.
  code[at++] = BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 12);
  const unsigned lengthCheck = at;
  code[at++] = BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, kMax8023Length, 0, 0);
  code[at++] = BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 14);
  const unsigned dsapCheck = at;
  code[at++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, packetlib::kRawHelperSnap[0], 1, 0);
  code[at++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, packetlib::kRawHelperDsapAlias, 0, 0);
  code[at++] = BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 15);
  const unsigned ssapCheck = at;
  code[at++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0xAA03u, 0, 0);
  code[at++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 17);
  const unsigned ouiCheck = at;
  code[at++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0x0007F500u, 0, 0);
  code[at++] = BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 21);
  const unsigned pidCheck = at;
  code[at++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0x00u, 0, 0);
  code[at++] = BPF_STMT(BPF_RET | BPF_K, 0x40000);
  const unsigned drop = at;
  code[at++] = BPF_STMT(BPF_RET | BPF_K, 0);

  auto toDrop = [&](unsigned from) { return static_cast<__u8>(drop - from - 1); };
  code[dropJump].k = drop - dropJump - 1;
  code[vlanCheck].jf = toDrop(vlanCheck);
  code[lengthCheck].jt = toDrop(lengthCheck);
  code[dsapCheck + 1].jf = toDrop(dsapCheck + 1);
  code[ssapCheck].jf = toDrop(ssapCheck);
  code[ouiCheck].jf = toDrop(ouiCheck);
  code[pidCheck].jf = toDrop(pidCheck);

  sock_fprog program{static_cast<unsigned short>(at), code};
  if (setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) != 0) return false;
  const int one = 1;
  return setsockopt(fd, SOL_SOCKET, SO_LOCK_FILTER, &one, sizeof one) == 0;
}

// --- Adapters -------------------------------------------------------------------------------------

struct Adapter {
  bool used;
  int packetFd;  // the packet socket, never handed out
  int rxFd;      // our end of the receive pair
  int txFd;      // our end of the send pair
  int ifindex;
  char name[IFNAMSIZ];
  uint32_t packetFilter;
  // The socket reported its link down while the interface was still registered: the interface may
  // be on its way out, which the kernel tells only a moment later and without another event.
  bool watchBinding;
  // A frame that the receive pair could not take yet: the packet socket is not read meanwhile.
  bool held;
  RawHelperFrameHeader heldHeader;
  unsigned heldLength;
  unsigned char heldFrame[kMaxFrameBytes];
};

Adapter g_adapters[kMaxAdapters];

// The index of the interface of that exact name among the system's interfaces, or 0.
int FindInterface(const char* name) {
  if (name[0] == '\0' || strnlen(name, IFNAMSIZ) >= IFNAMSIZ) return 0;
  struct if_nameindex* list = if_nameindex();
  if (!list) return 0;
  int found = 0;
  for (struct if_nameindex* entry = list; entry->if_index != 0; ++entry) {
    if (strcmp(entry->if_name, name) == 0) {
      found = static_cast<int>(entry->if_index);
      break;
    }
  }
  if_freenameindex(list);
  return found;
}

// The bound socket's interface is an Ethernet adapter and no loopback: a loopback (whose address
// is all zeros) would hand every frame sent there back in, and a link of another kind carries no
// 802.3 frames.
bool BoundToEthernet(int fd, int ifindex) {
  sockaddr_ll own{};
  socklen_t size = sizeof own;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&own), &size) != 0) return false;
  if (own.sll_ifindex != ifindex || own.sll_hatype != ARPHRD_ETHER || own.sll_halen != 6) return false;
  ifreq request{};
  if (!if_indextoname(static_cast<unsigned>(ifindex), request.ifr_name)) return false;
  if (ioctl(fd, SIOCGIFFLAGS, &request) != 0) return false;
  return (request.ifr_flags & IFF_LOOPBACK) == 0;
}

// A packet socket on the interface that hears what the filter admits; -1 with errno on failure
// (ENODEV: no Ethernet adapter).
int OpenBoundSocket(int ifindex, uint32_t packetFilter) {
  const int fd = OpenPacketSocket();
  if (fd < 0) return -1;
  const int bufferBytes = kReceiveBufferBytes;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
  // Protocol 0 until bound, and bound only once the locked filter is in place: nothing else is
  // ever queued. ETH_P_ALL, not the LLC type, which hears nothing on a bridge port.
  sockaddr_ll address{};
  address.sll_family = AF_PACKET;
  address.sll_protocol = htons(ETH_P_ALL);
  address.sll_ifindex = ifindex;
  if (!AttachProtocolFilter(fd, packetFilter) || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  // Looked at on the bound socket, so that the interface checked is the one it hears, also when
  // a re-bind finds another interface under the index.
  if (!BoundToEthernet(fd, ifindex)) {
    close(fd);
    errno = ENODEV;
    return -1;
  }
  return fd;
}

void CloseAdapter(Adapter& adapter) {
  close(adapter.packetFd);
  close(adapter.rxFd);
  close(adapter.txFd);
  adapter.used = false;
}

bool SendReply(int fd, int32_t error, uint32_t value) {
  const RawHelperReply reply{error, value};
  return send(fd, &reply, sizeof reply, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof reply);
}

// Opens an adapter for the program: answers on the control socket with the status and, on success,
// the program's ends of the receive and send pairs.
void HandleOpen(const RawHelperOpenRequest& request) {
  char name[IFNAMSIZ];
  memcpy(name, request.name, IFNAMSIZ);
  int error = 0;
  Adapter* adapter = nullptr;
  int rxPair[2] = {-1, -1};
  int txPair[2] = {-1, -1};
  const int ifindex = memchr(name, '\0', IFNAMSIZ) ? FindInterface(name) : 0;
  if (ifindex == 0) error = ENODEV;
  for (int i = 0; !error && i < kMaxAdapters && !adapter; ++i)
    if (!g_adapters[i].used) adapter = &g_adapters[i];
  if (!error && !adapter) error = EMFILE;
  int packetFd = -1;
  if (!error) {
    // A new adapter delivers nothing until the program sets its packet filter.
    packetFd = OpenBoundSocket(ifindex, 0);
    if (packetFd < 0) error = errno;
  }
  if (!error && (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, rxPair) != 0 ||
                 socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, txPair) != 0))
    error = errno;
  if (!error) {
    // Room for a burst of replies while the program is between polls.
    const int bufferBytes = kReceiveBufferBytes;
    setsockopt(rxPair[0], SOL_SOCKET, SO_SNDBUF, &bufferBytes, sizeof bufferBytes);
  }

  const RawHelperReply reply{error, 0};
  iovec part{const_cast<RawHelperReply*>(&reply), sizeof reply};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
  if (!error) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* rights = CMSG_FIRSTHDR(&message);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(2 * sizeof(int));
    const int handed[2] = {rxPair[1], txPair[1]};
    memcpy(CMSG_DATA(rights), handed, sizeof handed);
  }
  const bool delivered = sendmsg(kControlFd, &message, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof reply);
  if (rxPair[1] >= 0) close(rxPair[1]);
  if (txPair[1] >= 0) close(txPair[1]);
  if (error || !delivered) {
    if (packetFd >= 0) close(packetFd);
    if (rxPair[0] >= 0) close(rxPair[0]);
    if (txPair[0] >= 0) close(txPair[0]);
    return;
  }
  adapter->used = true;
  adapter->packetFd = packetFd;
  adapter->rxFd = rxPair[0];
  adapter->txFd = txPair[0];
  adapter->ifindex = ifindex;
  memcpy(adapter->name, name, IFNAMSIZ);
  adapter->packetFilter = 0;
  adapter->watchBinding = false;
  adapter->held = false;
}

// The locked filter cannot change: a new packet filter takes a new socket with its own filter.
int SetPacketFilter(Adapter& adapter, uint32_t packetFilter) {
  if (packetFilter == adapter.packetFilter) return 0;
  const int fd = OpenBoundSocket(adapter.ifindex, packetFilter);
  if (fd < 0) return errno;
  close(adapter.packetFd);
  adapter.packetFd = fd;
  adapter.packetFilter = packetFilter;
  return 0;
}

// The frame is one the device protocol sends: an 802.3 frame whose length field matches (a frame
// padded to the wire's minimum with zero bytes included), with the system's LLC/SNAP header, from
// the adapter's own current address.
bool FrameAllowed(const Adapter& adapter, const unsigned char* frame, unsigned length) {
  if (length < kMinProtocolFrameBytes || length > kMaxFrameBytes) return false;
  const unsigned field = (static_cast<unsigned>(frame[12]) << 8) | frame[13];
  const bool exact = field + 14 == length;
  const bool padded = length == kMinFrameBytes && field + 14 < kMinFrameBytes;
  if (field < 8 || !(exact || padded)) return false;
  // Padding is no payload: bytes of the program's choosing there would ride on the wire behind a
  // frame whose length field leaves them out.
  for (unsigned i = field + 14; i < length; ++i)
    if (frame[i] != 0) return false;
  if (memcmp(frame + 14, packetlib::kRawHelperSnap, sizeof packetlib::kRawHelperSnap) != 0) return false;
  // The socket's own address is the current address of the interface it is bound to, by index:
  // a later rename of interfaces cannot lend it another one's.
  sockaddr_ll own{};
  socklen_t size = sizeof own;
  if (getsockname(adapter.packetFd, reinterpret_cast<sockaddr*>(&own), &size) != 0 || own.sll_halen != 6) return false;
  return memcmp(frame + 6, own.sll_addr, 6) == 0;
}

// The packet socket no longer hears its interface: the kernel unbinds it when the interface is
// unregistered (unplugged, moved to another network namespace, deleted), and one registered later
// under the same name or index is another interface to it. A link that is only down stays bound.
bool InterfaceGone(const Adapter& adapter) {
  sockaddr_ll own{};
  socklen_t size = sizeof own;
  return getsockname(adapter.packetFd, reinterpret_cast<sockaddr*>(&own), &size) == 0 &&
         own.sll_ifindex != adapter.ifindex;
}

// One request of the program on an adapter's send pair; false when the program has closed it.
bool HandleRequest(Adapter& adapter) {
  RawHelperRequest request{};
  unsigned char frame[kMaxFrameBytes + 1];
  iovec parts[2] = {{&request, sizeof request}, {frame, sizeof frame}};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = 2;
  const ssize_t n = recvmsg(adapter.txFd, &message, MSG_DONTWAIT);
  if (n == 0) return false;
  if (n < 0) return errno == EAGAIN || errno == EINTR;
  if (n < static_cast<ssize_t>(sizeof request) || (message.msg_flags & MSG_TRUNC))
    return SendReply(adapter.txFd, EINVAL, 0);
  const unsigned length = static_cast<unsigned>(n) - sizeof request;
  // The program opens the interface of that name again; until then nothing of its rules can be
  // checked against an interface that is not there.
  if (InterfaceGone(adapter)) return SendReply(adapter.txFd, ENODEV, 0);
  if (request.op == kRawHelperSetFilter) return SendReply(adapter.txFd, SetPacketFilter(adapter, request.value), 0);
  if (request.op != kRawHelperSend) return SendReply(adapter.txFd, EINVAL, 0);
  if (!FrameAllowed(adapter, frame, length)) return SendReply(adapter.txFd, EACCES, 0);
  // Virtual links do not pad a short frame: the far side sees what a cable would carry.
  unsigned wire = length;
  if (wire < kMinFrameBytes) {
    memset(frame + wire, 0, kMinFrameBytes - wire);
    wire = kMinFrameBytes;
  }
  const ssize_t sent = send(adapter.packetFd, frame, wire, MSG_DONTWAIT | MSG_NOSIGNAL);
  return SendReply(adapter.txFd, sent < 0 ? errno : 0, sent < 0 ? 0 : length);
}

// Passes the held frame on; false while the receive pair is still full.
bool PassHeld(Adapter& adapter) {
  iovec parts[2] = {{&adapter.heldHeader, sizeof adapter.heldHeader}, {adapter.heldFrame, adapter.heldLength}};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = 2;
  if (sendmsg(adapter.rxFd, &message, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) {
    adapter.held = false;
    return true;
  }
  // A program that no longer reads its receive pair (closed it) loses the frame, as a socket would.
  if (errno != EAGAIN && errno != EINTR) adapter.held = false;
  return !adapter.held;
}

// Relays what the packet socket queued: each frame, or each error the socket reports.
void RelayFrames(Adapter& adapter) {
  for (int i = 0; i < kFramesPerTurn && !adapter.held; ++i) {
    const ssize_t n = recv(adapter.packetFd, adapter.heldFrame, kMaxFrameBytes, MSG_DONTWAIT | MSG_TRUNC);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) return;
      // The socket reports an interface that goes as one that goes down: told apart here.
      const bool gone = errno == ENETDOWN && InterfaceGone(adapter);
      adapter.watchBinding = errno == ENETDOWN && !gone;
      const int error = gone ? ENODEV : errno;
      adapter.heldHeader = RawHelperFrameHeader{error, 0};
      adapter.heldLength = 0;
    } else {
      adapter.heldHeader = RawHelperFrameHeader{0, static_cast<uint32_t>(n)};
      adapter.heldLength = static_cast<unsigned>(n) < kMaxFrameBytes ? static_cast<unsigned>(n) : kMaxFrameBytes;
    }
    adapter.held = true;
    if (!PassHeld(adapter)) return;
  }
}

// Looks again at the adapters whose link went down: one whose interface has gone since is told
// to the program as gone; one whose link is up again is no longer watched. True while any is
// still watched.
bool WatchBindings() {
  bool watching = false;
  for (Adapter& adapter : g_adapters) {
    if (!adapter.used || !adapter.watchBinding || adapter.held) continue;
    ifreq request{};
    if (InterfaceGone(adapter)) {
      adapter.watchBinding = false;
      adapter.heldHeader = RawHelperFrameHeader{ENODEV, 0};
      adapter.heldLength = 0;
      adapter.held = true;
      PassHeld(adapter);
    } else if (if_indextoname(static_cast<unsigned>(adapter.ifindex), request.ifr_name) &&
               ioctl(adapter.packetFd, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_UP) != 0) {
      adapter.watchBinding = false;
    } else {
      watching = true;
    }
  }
  return watching;
}

long NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000000L + now.tv_nsec;
}

void Serve() {
  pollfd fds[1 + 2 * kMaxAdapters];
  int owner[1 + 2 * kMaxAdapters];
  long lastActivity = 0;
  for (;;) {
    int count = 0;
    fds[count] = pollfd{kControlFd, POLLIN, 0};
    owner[count++] = -1;
    for (int i = 0; i < kMaxAdapters; ++i) {
      Adapter& adapter = g_adapters[i];
      if (!adapter.used) continue;
      fds[count] = pollfd{adapter.txFd, POLLIN, 0};
      owner[count++] = i;
      if (adapter.held)
        fds[count] = pollfd{adapter.rxFd, POLLOUT, 0};
      else
        fds[count] = pollfd{adapter.packetFd, POLLIN, 0};
      owner[count++] = i;
    }
    const bool busy = NowNs() - lastActivity < kBusyWindowNs;
    const int ready = poll(fds, static_cast<nfds_t>(count), busy ? 0 : WatchBindings() ? kWatchMs : -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (ready == 0) continue;
    lastActivity = NowNs();
    if (fds[0].revents) {
      RawHelperOpenRequest request{};
      const ssize_t n = recv(kControlFd, &request, sizeof request, MSG_DONTWAIT | MSG_TRUNC);
      if (n == 0) return;  // the program has ended
      if (n < 0 && errno != EAGAIN && errno != EINTR) return;
      if (n > 0) {
        if (n == static_cast<ssize_t>(sizeof request) && request.op == kRawHelperOpen)
          HandleOpen(request);
        else
          SendReply(kControlFd, EINVAL, 0);
      }
    }
    for (int k = 1; k < count; ++k) {
      if (!fds[k].revents) continue;
      Adapter& adapter = g_adapters[owner[k]];
      if (!adapter.used) continue;
      if (fds[k].fd == adapter.txFd) {
        if (!HandleRequest(adapter)) CloseAdapter(adapter);
      } else if (fds[k].fd == adapter.rxFd) {
        if (fds[k].revents & (POLLHUP | POLLERR))
          CloseAdapter(adapter);
        else if (PassHeld(adapter))
          RelayFrames(adapter);
      } else {
        RelayFrames(adapter);
      }
    }
  }
}

}  // namespace

int main() {
  DropPrivileges(&g_rawPermitted);
  // Only the control socket and the standard descriptors are kept from the program.
  syscall(SYS_close_range, kControlFd + 1, ~0u, 0);
  signal(SIGPIPE, SIG_IGN);
  Serve();
  return 0;
}
