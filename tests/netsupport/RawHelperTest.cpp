// libNEPISUPP.so with its adapters opened through the raw-access helper, over a veth pair in the
// test's private network namespace: what the helper lets through in each direction, what it
// refuses, what the process that uses it holds, and the helper process itself.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/if_ether.h>
#include <linux/if_tun.h>
#include <linux/seccomp.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcesses.h"
#include "NetNs.h"
#include "ParkedNetNs.h"
#include "VethPeer.h"
#include "WaitUntil.h"
#include "netsupport/NepiSupp.h"
#include "platform/base/LastError.h"
#include "platform/packetlib/RawHelperProtocol.h"

// The library opens its adapters through this helper, although the test runs as root; a test may
// name one that cannot be started, or none (the adapters then get sockets of their own).
namespace {
const char* g_helperPath = NEP_RAW_HELPER;
}  // namespace
extern "C" __attribute__((visibility("default"))) const char* NepRawHelperOverride() { return g_helperPath; }

namespace nep::test {
namespace {

constexpr DWORD kAccessDenied = 5;
constexpr DWORD kGenFailure = 31;
constexpr DWORD kDevNotExist = 55;
constexpr DWORD kNetworkUnreachable = 1231;
constexpr BYTE kSnap[8] = {0xAA, 0xAA, 0x03, 0x00, 0x07, 0xF5, 0x00, 0x00};

// An 802.3 frame of the device protocol: length field, LLC/SNAP header, payload bytes from marker.
// Never shorter than its header.
Bytes ProtocolFrame(const BYTE* destination, const BYTE* source, std::size_t length, BYTE marker) {
  length = std::max<std::size_t>(length, 22);
  Bytes frame(length, 0);
  std::memcpy(frame.data(), destination, 6);
  std::memcpy(frame.data() + 6, source, 6);
  frame[12] = static_cast<BYTE>((length - 14) >> 8);
  frame[13] = static_cast<BYTE>((length - 14) & 0xFF);
  std::memcpy(frame.data() + 14, kSnap, 8);
  for (std::size_t i = 22; i < length; ++i) frame[i] = static_cast<BYTE>(marker + i);
  if (length > 22) frame[22] = marker;
  return frame;
}

// A protocol frame whose length field leaves out the end: padded to the wire's 60 bytes with zeros.
Bytes PaddedFrame(const BYTE* destination, const BYTE* source, std::size_t length, BYTE marker) {
  Bytes frame = ProtocolFrame(destination, source, length, marker);
  frame.resize(60, 0);
  return frame;
}

// A tun link (no Ethernet link: no 802.3 frames, no MAC address) of that name, under that
// interface index when one is given; it lasts as long as the descriptor returned (-1: none here).
int AddTunLink(const char* name, int ifindex = 0) {
  const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  ifreq request{};
  std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
  request.ifr_flags = IFF_TUN | IFF_NO_PI;
  unsigned index = static_cast<unsigned>(ifindex);
  if ((ifindex != 0 && ::ioctl(fd, TUNSETIFINDEX, &index) != 0) || ::ioctl(fd, TUNSETIFF, &request) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Why no tun link can be made here (empty when one can): the tun device is often open to root
// alone (mode 0600), which an ordinary user's run, root in its own user namespace, is not.
std::string WhyNoTunLinks() {
  const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  if (fd < 0) return std::string("/dev/net/tun: ") + std::strerror(errno) + " (run as root to try it)";
  ::close(fd);
  return {};
}

#define NEP_REQUIRE_TUN_LINKS()                                                              \
  do {                                                                                       \
    if (const std::string why = WhyNoTunLinks(); !why.empty())                               \
      NEP_SKIP_UNLESS_CI("no tun link to be had here, so no link of another kind: " << why); \
  } while (0)

std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

// The descriptors of this process that are sockets of the given family.
std::vector<int> SocketsOf(int family) {
  std::vector<int> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    int domain = -1;
    socklen_t size = sizeof domain;
    if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) == 0 && domain == family) found.push_back(fd);
  }
  return found;
}

class RawHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NEP_REQUIRE_NETNS();
    ASSERT_TRUE(AddVethPair("nep0", "sim0"));
    ASSERT_TRUE(ReadMac("nep0", mac0));
    ASSERT_TRUE(ReadMac("sim0", mac1));
    UINT count = 0;
    ASSERT_TRUE(NEPISUPP_ScanForEthernetAdapters(&count, FALSE)) << "last error " << GetLastError();
    for (UINT i = 0; i < count; ++i) {
      char name[512] = {};
      if (NEPISUPP_GetAdapterName(static_cast<int>(i), name, sizeof name) && std::string(name) == "nep0")
        index = static_cast<int>(i);
    }
    ASSERT_GE(index, 0);
    MakePeer();
    ASSERT_TRUE(NEPISUPP_OpenAdapter(index));
  }

  void MakePeer() {
    peer = std::make_unique<Peer>("sim0", [](const BYTE* frame, std::size_t length) {
      return length >= 22 && std::memcmp(frame + 15, kSnap + 1, 7) == 0;
    });
    ASSERT_TRUE(peer->ok());
  }

  // Deletes the veth pair and makes it again under the same names, the adapter's end with that
  // address (the kernel would give it a random one), and the peer on the new far end.
  void RemakeLinks(const BYTE address[6]) {
    peer.reset();
    ASSERT_TRUE(RunIp({"link", "del", "nep0"}));
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", address[0], address[1], address[2], address[3],
                  address[4], address[5]);
    ASSERT_TRUE(RunIp({"link", "add", "nep0", "address", text, "type", "veth", "peer", "name", "sim0"}));
    ASSERT_TRUE(SetLinkUp("nep0", true));
    ASSERT_TRUE(SetLinkUp("sim0", true));
    ASSERT_TRUE(ReadMac("sim0", mac1));
    MakePeer();
  }

  void TearDown() override {
    if (index >= 0 && NEPISUPP_IsOpen(index)) NEPISUPP_CloseAdapter(index);
    g_helperPath = NEP_RAW_HELPER;
  }

  // Opens the adapter again, through the helper at path (nullptr: on a socket of its own).
  void Reopen(const char* path) {
    NEPISUPP_CloseAdapter(index);
    g_helperPath = path;
    ASSERT_TRUE(NEPISUPP_OpenAdapter(index)) << GetLastError();
  }

  // One call of the posted read: 0 while it is pending, 1 with a frame, else the last error.
  DWORD PollRead() {
    BYTE buffer[1514];
    BOOL pending = FALSE;
    DWORD length = 0;
    if (!NEPISUPP_ReceiveRawPacket(index, &pending, &length, buffer)) return GetLastError();
    return pending ? 0 : 1;
  }

  // The adapter hears the peer again: a frame of the protocol, sent until it arrives, arrives whole.
  void ExpectPeerFramesArrive() {
    const Bytes sent = ProtocolFrame(mac0, mac1, 80, 2);
    Bytes got;
    EXPECT_TRUE(WaitUntil([&] {
      peer->Send(sent);
      return ReceiveWithin(index, &got, std::chrono::milliseconds(100));
    }));
    EXPECT_EQ(got, sent);
  }

  BYTE mac0[6] = {};
  BYTE mac1[6] = {};
  int index = -1;
  std::unique_ptr<Peer> peer;
};

TEST_F(RawHelperTest, ProtocolFramesPassBothWaysByteForByte) {
  // A short frame leaves padded to the wire's 60 bytes; the longest one whole.
  for (std::size_t length : {36u, 60u, 1514u}) {
    const Bytes sent = ProtocolFrame(mac1, mac0, length, static_cast<BYTE>(length));
    ASSERT_TRUE(NEPISUPP_SendRawPacket(index, static_cast<DWORD>(length), sent.data())) << GetLastError();
    Bytes got;
    ASSERT_TRUE(peer->Receive(&got)) << length;
    Bytes padded = sent;
    if (padded.size() < 60) padded.resize(60, 0);
    EXPECT_EQ(got, padded) << length;
  }

  // A frame that the program pads to the wire's minimum itself, with zeros, leaves as it is.
  const Bytes padded = PaddedFrame(mac1, mac0, 30, 9);
  ASSERT_TRUE(NEPISUPP_SendRawPacket(index, 60, padded.data())) << GetLastError();
  Bytes got;
  ASSERT_TRUE(peer->Receive(&got));
  EXPECT_EQ(got, padded);

  // Directed and broadcast frames of the protocol, also with the DSAP 0xAB that devices may send.
  const BYTE broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  Bytes withAlias = ProtocolFrame(mac0, mac1, 80, 3);
  withAlias[14] = 0xAB;
  for (const Bytes& sent : {ProtocolFrame(mac0, mac1, 1514, 1), ProtocolFrame(broadcast, mac1, 60, 2), withAlias}) {
    ASSERT_TRUE(peer->Send(sent));
    ASSERT_TRUE(ReceiveWithin(index, &got));
    EXPECT_EQ(got, sent);
  }
  // A frame with a priority tag (VLAN 0) is one of the native LAN: it arrives, without its tag.
  const Bytes untagged = ProtocolFrame(mac0, mac1, 80, 4);
  ASSERT_TRUE(peer->Send(WithVlanTag(untagged, 0xA000)));
  ASSERT_TRUE(ReceiveWithin(index, &got));
  EXPECT_EQ(got, untagged);
}

TEST_F(RawHelperTest, FramesOutsideTheProtocolAreRefusedAndNeverLeave) {
  const BYTE foreign[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  struct Case {
    const char* what;
    Bytes frame;
  };
  std::vector<Case> cases;
  Bytes ethertype = ProtocolFrame(mac1, mac0, 60, 1);
  ethertype[12] = 0x08;  // an IPv4 EtherType, no length field
  ethertype[13] = 0x06;
  cases.push_back({"EtherType frame", ethertype});
  Bytes noSnap = ProtocolFrame(mac1, mac0, 100, 2);
  std::memset(noSnap.data() + 14, 0x42, 8);
  cases.push_back({"no LLC/SNAP header", noSnap});
  Bytes otherOui = ProtocolFrame(mac1, mac0, 100, 3);
  otherOui[19] = 0xF6;
  cases.push_back({"another OUI", otherOui});
  Bytes alias = ProtocolFrame(mac1, mac0, 100, 4);
  alias[14] = 0xAB;  // taken on receipt, never sent
  cases.push_back({"DSAP 0xAB", alias});
  cases.push_back({"foreign source MAC", ProtocolFrame(mac1, foreign, 100, 5)});
  Bytes wrongLength = ProtocolFrame(mac1, mac0, 100, 6);
  wrongLength[13] = 50;
  cases.push_back({"length field not the frame's", wrongLength});
  Bytes tooShort = ProtocolFrame(mac1, mac0, 22, 7);
  tooShort.resize(21);
  tooShort[13] = 7;
  cases.push_back({"too short for the header", tooShort});
  // The padding of a 60-byte frame whose length field says less: zero bytes only.
  Bytes ipInPadding = PaddedFrame(mac1, mac0, 22, 8);
  ipInPadding[22] = 0x45;
  cases.push_back({"first padding byte not zero", ipInPadding});
  Bytes lastPadding = PaddedFrame(mac1, mac0, 40, 9);
  lastPadding[59] = 0x01;
  cases.push_back({"last padding byte not zero", lastPadding});

  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_FALSE(NEPISUPP_SendRawPacket(index, static_cast<DWORD>(c.frame.size()), c.frame.data())) << c.what;
    EXPECT_EQ(GetLastError(), kAccessDenied) << c.what;
  }
  // Frames keep their order on the link: the first frame for the peer is the one sent after them all.
  const Bytes marker = ProtocolFrame(mac1, mac0, 60, 0x77);
  ASSERT_TRUE(NEPISUPP_SendRawPacket(index, 60, marker.data()));
  BYTE raw[2048];
  Bytes first;
  ASSERT_TRUE(WaitUntil([&] {
    const ssize_t n = ::recv(peer->fd(), raw, sizeof raw, MSG_DONTWAIT);
    // Every frame above goes to the peer's address; the system's own frames (IPv6 on a link that
    // came up) go to multicast addresses.
    if (n > 12 && std::memcmp(raw, mac1, 6) == 0) first.assign(raw, raw + n);
    return !first.empty();
  }));
  EXPECT_EQ(first, marker);
}

TEST_F(RawHelperTest, OnlyProtocolFramesReachTheProcessWhateverItDoesToItsDescriptors) {
  // The process holds no packet socket but the test's own peer: the helper keeps its sockets.
  EXPECT_EQ(SocketsOf(AF_PACKET), std::vector<int>{peer->fd()});
  // No filter to take off, and an accept-everything filter of its own widens nothing: the
  // descriptors it has carry only what the helper relays.
  sock_filter acceptAll[] = {BPF_STMT(BPF_RET | BPF_K, 0x40000)};
  sock_fprog program{1, acceptAll};
  for (int fd : SocketsOf(AF_UNIX)) {
    int dummy = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_DETACH_FILTER, &dummy, sizeof dummy);
    ::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
  }
  // Even a filter that asks for everything, promiscuous included, shows only the protocol's frames
  // for this host.
  DWORD everything = 0x2F;
  DWORD status = 0;
  ASSERT_TRUE(NEPISUPP_SetOid(index, 0x0001010E, &everything, sizeof everything, &status)) << status;
  const BYTE otherHost[6] = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
  Bytes ethertype = ProtocolFrame(mac0, mac1, 100, 1);
  ethertype[12] = 0x88;
  ethertype[13] = 0xB5;
  std::vector<Bytes> unwanted = {ethertype, ProtocolFrame(otherHost, mac1, 60, 4)};
  // The largest 802.3 length is 1500: one more is an EtherType, whatever follows it.
  Bytes beyondLength = ProtocolFrame(mac0, mac1, 100, 5);
  beyondLength[12] = 0x05;
  beyondLength[13] = 0xDD;
  unwanted.push_back(beyondLength);
  // Each byte of the LLC/SNAP header (DSAP, SSAP, control, OUI, protocol id) is looked at.
  for (std::size_t at = 14; at < 22; ++at) {
    Bytes otherSnap = ProtocolFrame(mac0, mac1, 100, static_cast<BYTE>(at));
    otherSnap[at] ^= 0x40;
    unwanted.push_back(otherSnap);
  }
  // Frames of another VLAN, which reach the socket without their tag.
  const BYTE broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  unwanted.push_back(WithVlanTag(ProtocolFrame(mac0, mac1, 100, 6), 0x0005));
  unwanted.push_back(WithVlanTag(ProtocolFrame(broadcast, mac1, 60, 7), 0xEFFF));
  for (const Bytes& frame : unwanted) ASSERT_TRUE(peer->Send(frame));
  const Bytes marker = ProtocolFrame(mac0, mac1, 60, 0x55);
  ASSERT_TRUE(peer->Send(marker));
  Bytes got;
  ASSERT_TRUE(ReceiveWithin(index, &got));
  EXPECT_EQ(got, marker);
}

TEST_F(RawHelperTest, ALinkThatGoesDownFailsSendAndReceiveAsItsOwnSocketWould) {
  BYTE buffer[1514];
  BOOL pending = FALSE;
  DWORD length = 0;
  ASSERT_TRUE(NEPISUPP_ReceiveRawPacket(index, &pending, &length, buffer));
  ASSERT_EQ(pending, TRUE);
  ASSERT_TRUE(SetLinkUp("nep0", false));
  const Bytes frame = ProtocolFrame(mac1, mac0, 60, 1);
  EXPECT_FALSE(NEPISUPP_SendRawPacket(index, 60, frame.data()));
  EXPECT_EQ(GetLastError(), kNetworkUnreachable);
  // The helper passes the failed read on: one failed call, and the next posts again.
  BOOL received = TRUE;
  ASSERT_TRUE(WaitUntil([&] {
    received = NEPISUPP_ReceiveRawPacket(index, &pending, &length, buffer);
    return !received || !pending;
  }));
  EXPECT_FALSE(received);
  EXPECT_EQ(GetLastError(), kNetworkUnreachable);
  EXPECT_EQ(pending, FALSE);
  EXPECT_TRUE(NEPISUPP_ReceiveRawPacket(index, &pending, &length, buffer));
  EXPECT_EQ(pending, TRUE);

  ASSERT_TRUE(SetLinkUp("nep0", true));
  ExpectPeerFramesArrive();
}

// The far end of the link goes away (a cable pulled at the device): the adapter's link stays up
// without its carrier, and the kernel would take every frame sent on it and drop it without an
// error. On a socket of its own and through the helper alike, the posted read tells of the loss
// once, a send fails as on a link that is down, and once the carrier is back frames pass both ways.
TEST_F(RawHelperTest, ALinkWithoutItsCarrierFailsSendsAsALinkThatIsDown) {
  const Bytes frame = ProtocolFrame(mac1, mac0, 60, 1);
  for (const char* path : {static_cast<const char*>(nullptr), NEP_RAW_HELPER}) {
    SCOPED_TRACE(path ? "through the helper" : "on its own socket");
    Reopen(path);
    ASSERT_EQ(PollRead(), 0u);
    ASSERT_TRUE(SetLinkUp("sim0", false));
    DWORD read = 0;
    EXPECT_TRUE(WaitUntil([&] { return (read = PollRead()) != 0; }));
    EXPECT_EQ(read, kNetworkUnreachable);
    EXPECT_EQ(PollRead(), 0u);
    for (int i = 0; i < 3; ++i) {
      EXPECT_FALSE(NEPISUPP_SendRawPacket(index, 60, frame.data()));
      EXPECT_EQ(GetLastError(), kNetworkUnreachable);
    }
    EXPECT_EQ(PollRead(), 0u);

    ASSERT_TRUE(SetLinkUp("sim0", true));
    EXPECT_TRUE(WaitUntil([&] { return NEPISUPP_SendRawPacket(index, 60, frame.data()) != FALSE; }));
    Bytes got;
    EXPECT_TRUE(peer->Receive(&got));
    EXPECT_EQ(got, frame);
    ExpectPeerFramesArrive();
  }
  // An adapter opened on a link that has lost its carrier before: its sends fail, and its reads
  // tell of no loss of their own.
  ASSERT_TRUE(SetLinkUp("sim0", false));
  EXPECT_TRUE(WaitUntil([&] { return PollRead() != 0; }));
  Reopen(nullptr);
  EXPECT_FALSE(NEPISUPP_SendRawPacket(index, 60, frame.data()));
  EXPECT_EQ(GetLastError(), kNetworkUnreachable);
  EXPECT_EQ(PollRead(), 0u);
  // A link that comes up without its carrier has lost nothing either. (A socket bound while its
  // link is down tells so once, as the kernel does.)
  ASSERT_TRUE(SetLinkUp("nep0", false));
  Reopen(nullptr);
  PollRead();
  ASSERT_EQ(PollRead(), 0u);
  ASSERT_TRUE(SetLinkUp("nep0", true));
  EXPECT_FALSE(NEPISUPP_SendRawPacket(index, 60, frame.data()));
  EXPECT_EQ(GetLastError(), kNetworkUnreachable);
  EXPECT_EQ(PollRead(), 0u);
}

// The kernel's link messages overflow the library's queue while the program does not read (other
// links come and go by the thousand, as containers do): a carrier that was lost and came back in
// that time must not stay lost, nor every send fail for a link that carries.
TEST_F(RawHelperTest, ALinkThatCameBackWhileLinkMessagesWereLostCarriesAgain) {
  const Bytes frame = ProtocolFrame(mac1, mac0, 60, 1);
  Reopen(nullptr);
  ASSERT_TRUE(RunIp({"link", "add", "flood0", "type", "veth", "peer", "name", "flood1"}));
  // The loss waits in the queue, unread, ahead of the flood; the return is among what is lost.
  ASSERT_TRUE(SetLinkUp("sim0", false));
  const std::string batch = ::testing::TempDir() + "/link-flood-" + std::to_string(::getpid());
  {
    std::ofstream out(batch);
    for (int i = 0; i < 1500; ++i) out << "link set flood0 " << (i % 2 == 0 ? "up" : "down") << "\n";
  }
  ASSERT_TRUE(RunIp({"-batch", batch}));
  std::remove(batch.c_str());
  ASSERT_TRUE(SetLinkUp("sim0", true));
  EXPECT_TRUE(WaitUntil([&] {
    PollRead();
    return NEPISUPP_SendRawPacket(index, 60, frame.data()) != FALSE;
  }));
  Bytes got;
  EXPECT_TRUE(peer->Receive(&got));
  ExpectPeerFramesArrive();
  RunIp({"link", "del", "flood0"});
}

// The helper opens no loopback and no link of another kind (a VPN's tun link): the scan, which
// opens every adapter it is given, is never given one, and still finds the Ethernet adapters.
TEST_F(RawHelperTest, AScanPassesOverLinksThatAreNoEthernet) {
  NEP_REQUIRE_TUN_LINKS();
  const int tun = AddTunLink("neptun0");
  ASSERT_GE(tun, 0) << "no tun link to be had here";
  NEPISUPP_CloseAdapter(index);
  UINT count = 0;
  ASSERT_TRUE(NEPISUPP_ScanForEthernetAdapters(&count, FALSE)) << GetLastError();
  EXPECT_EQ(count, 2u);
  std::vector<std::string> names;
  for (UINT i = 0; i < count; ++i) {
    char name[512] = {};
    NEPISUPP_GetAdapterName(static_cast<int>(i), name, sizeof name);
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"nep0", "sim0"}));
  ::close(tun);
  index = -1;
}

// The helper processes this process has started.
std::vector<pid_t> OwnHelpers() { return ChildrenRunning(NEP_RAW_HELPER); }

// The helper killed while the adapter is idle, found dead by a send or by the posted read: the
// operation that finds it has a new helper at once (the send fails as one that did not go out, the
// read stays posted and only loses what the dead relay held), the dead one is reaped, and frames
// pass both ways through the new one with the packet filter the adapter had.
TEST_F(RawHelperTest, AHelperThatDiesIsReplacedInsideTheOperationThatFindsItDead) {
  for (const bool bySend : {true, false}) {
    SCOPED_TRACE(bySend ? "found by a send" : "found by the posted read");
    Reopen(NEP_RAW_HELPER);
    ASSERT_EQ(PollRead(), 0u);
    const std::vector<pid_t> helpers = OwnHelpers();
    ASSERT_EQ(helpers.size(), 1u);
    ASSERT_EQ(::kill(helpers[0], SIGKILL), 0);
    ASSERT_TRUE(WaitUntil([&] { return ProcessStatusField(helpers[0], "State").rfind("Z", 0) == 0; }));

    const Bytes frame = ProtocolFrame(mac1, mac0, 60, 1);
    if (bySend) {
      EXPECT_FALSE(NEPISUPP_SendRawPacket(index, 60, frame.data()));
      EXPECT_EQ(GetLastError(), kGenFailure) << "a frame that did not go out, not a vanished adapter";
    } else {
      EXPECT_EQ(PollRead(), 0u) << "the read goes on on the new relay";
    }
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(helpers[0]))) << "the dead helper is reaped";
    const std::vector<pid_t> renewed = OwnHelpers();
    ASSERT_EQ(renewed.size(), 1u);
    EXPECT_NE(renewed[0], helpers[0]);
    ExpectPeerFramesArrive();
    EXPECT_TRUE(NEPISUPP_SendRawPacket(index, 60, frame.data())) << GetLastError();
    Bytes got;
    EXPECT_TRUE(peer->Receive(&got));
    EXPECT_EQ(got, frame);
  }

  // Killed while the adapter is closed, the helper is replaced by the next open.
  NEPISUPP_CloseAdapter(index);
  const std::vector<pid_t> last = OwnHelpers();
  ASSERT_EQ(last.size(), 1u);
  ASSERT_EQ(::kill(last[0], SIGKILL), 0);
  ASSERT_TRUE(NEPISUPP_OpenAdapter(index)) << GetLastError();
  EXPECT_EQ(OwnHelpers().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(last[0])));
  ExpectPeerFramesArrive();
}

// A relay that cannot be had again fails as a vanished adapter, at once: no helper can be started,
// or the new helper died as soon as it had taken the adapter. Neither starts helper after helper:
// the operations that follow fail the same way without one, until some time has passed.
TEST_F(RawHelperTest, ARelayThatCannotBeRenewedFailsAsAVanishedAdapterWithoutAFloodOfHelpers) {
  const Bytes frame = ProtocolFrame(mac1, mac0, 60, 1);
  {
    SCOPED_TRACE("no helper can be started");
    const std::vector<pid_t> helpers = OwnHelpers();
    ASSERT_EQ(helpers.size(), 1u);
    g_helperPath = "/nonexistent/NepRawHelper";
    ASSERT_EQ(::kill(helpers[0], SIGKILL), 0);
    ASSERT_TRUE(WaitUntil([&] { return ProcessStatusField(helpers[0], "State").rfind("Z", 0) == 0; }));
    EXPECT_FALSE(NEPISUPP_SendRawPacket(index, 60, frame.data()));
    EXPECT_EQ(GetLastError(), kDevNotExist);
    EXPECT_EQ(PollRead(), kDevNotExist);
    EXPECT_TRUE(ChildrenRunning(NEP_RAW_HELPER, true).empty()) << "the dead helper is reaped";
  }
  {
    SCOPED_TRACE("the new helper dies at once");
    Reopen(NEP_RAW_HELPER);
    const std::vector<pid_t> first = OwnHelpers();
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(::kill(first[0], SIGKILL), 0);
    EXPECT_FALSE(NEPISUPP_SendRawPacket(index, 60, frame.data()));
    EXPECT_EQ(GetLastError(), kGenFailure);
    const std::vector<pid_t> second = OwnHelpers();
    ASSERT_EQ(second.size(), 1u);
    ASSERT_EQ(::kill(second[0], SIGKILL), 0);
    for (int i = 0; i < 100; ++i) {
      const bool sent = NEPISUPP_SendRawPacket(index, 60, frame.data());
      const DWORD read = PollRead();
      if (sent || read != kDevNotExist) break;  // a second has passed: renewed
      EXPECT_EQ(GetLastError(), kDevNotExist);
      EXPECT_TRUE(OwnHelpers().empty()) << "no helper started for an operation shortly after a renewal";
    }
    // Some time later the adapter has a relay again.
    EXPECT_TRUE(WaitUntil([&] { return NEPISUPP_SendRawPacket(index, 60, frame.data()) != FALSE; }));
    EXPECT_EQ(OwnHelpers().size(), 1u);
    ExpectPeerFramesArrive();
  }
}

// A helper stopped for longer than an answer may take: the send it does not answer fails as one
// that did not go out, the stopped helper is ended and reaped, and the next send goes out through a
// new one at once. An answer of the old relay is never taken for the answer to a later frame.
TEST_F(RawHelperTest, AHelperStoppedForLongerThanAnAnswerMayTakeIsReplacedBySendThatFindsIt) {
  const std::vector<pid_t> helpers = OwnHelpers();
  ASSERT_EQ(helpers.size(), 1u);
  ASSERT_EQ(::kill(helpers[0], SIGSTOP), 0);
  ASSERT_TRUE(WaitUntil([&] { return ProcessStatusField(helpers[0], "State").rfind("T", 0) == 0; }));
  const Bytes frame = ProtocolFrame(mac1, mac0, 60, 1);
  EXPECT_FALSE(NEPISUPP_SendRawPacket(index, 60, frame.data()));
  EXPECT_EQ(GetLastError(), kGenFailure);
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(helpers[0]))) << "ended and reaped";
  const std::vector<pid_t> renewed = OwnHelpers();
  ASSERT_EQ(renewed.size(), 1u);
  const BYTE foreign[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  const Bytes refused = ProtocolFrame(mac1, foreign, 60, 2);
  EXPECT_FALSE(NEPISUPP_SendRawPacket(index, 60, refused.data()));
  EXPECT_EQ(GetLastError(), kAccessDenied);
  const Bytes next = ProtocolFrame(mac1, mac0, 60, 3);
  EXPECT_TRUE(NEPISUPP_SendRawPacket(index, 60, next.data())) << GetLastError();
  Bytes got;
  ASSERT_TRUE(peer->Receive(&got));
  EXPECT_EQ(got, next);
  ExpectPeerFramesArrive();
}

// The adapter's interface moved to another network namespace and back, as an adapter unplugged
// and plugged in again, on a socket of its own and through the helper: while it is away, sends and
// reads fail as on a vanished adapter (never as refused); once it is back, the same handle opens it
// again by its name and frames pass both ways with the packet filter it had.
TEST_F(RawHelperTest, AnAdapterMovedAwayAndBackIsOpenedAgainByItsName) {
  ParkedNetNs parked;
  ASSERT_TRUE(parked.ok());
  const Bytes frame = ProtocolFrame(mac1, mac0, 60, 1);
  for (const char* path : {static_cast<const char*>(nullptr), NEP_RAW_HELPER}) {
    SCOPED_TRACE(path ? "through the helper" : "on its own socket");
    Reopen(path);
    ASSERT_EQ(PollRead(), 0u);
    ASSERT_TRUE(parked.MoveAway("nep0"));
    EXPECT_FALSE(NEPISUPP_SendRawPacket(index, 60, frame.data()));
    EXPECT_EQ(GetLastError(), kDevNotExist);
    DWORD read = 0;
    EXPECT_TRUE(WaitUntil([&] { return (read = PollRead()) != 0; }));
    EXPECT_EQ(read, kDevNotExist);
    EXPECT_EQ(PollRead(), kDevNotExist);
    EXPECT_FALSE(NEPISUPP_SendRawPacket(index, 60, frame.data()));
    EXPECT_EQ(GetLastError(), kDevNotExist);

    ASSERT_TRUE(parked.BringBack("nep0"));
    ExpectPeerFramesArrive();
    EXPECT_TRUE(WaitUntil([&] { return NEPISUPP_SendRawPacket(index, 60, frame.data()) != FALSE; }));
    Bytes got;
    EXPECT_TRUE(peer->Receive(&got));
    EXPECT_EQ(got, frame);
    if (path) {
      EXPECT_EQ(OwnHelpers().size(), 1u);
    }
  }
  // Moved away and back between two operations: the next one finds the new interface.
  ASSERT_TRUE(parked.MoveAway("nep0"));
  ASSERT_TRUE(parked.BringBack("nep0"));
  ExpectPeerFramesArrive();
}

// The adapter's link deleted and made again under its name, on a socket of its own and through the
// helper. With another address it is another adapter (a link made anew, another USB adapter that
// got the name): the caller's frames carry the adapter's address, so it is not opened in the
// adapter's place, and sends and reads fail as on a vanished adapter (never as refused) for as long
// as it has the name. Made again with the adapter's address, it is opened again by the same handle.
TEST_F(RawHelperTest, AnInterfaceThatTakesTheNameWithAnotherAddressIsNotOpenedInTheAdaptersPlace) {
  const BYTE other[6] = {0x02, 0x4E, 0x45, 0x50, 0x00, 0x01};
  ASSERT_NE(std::memcmp(other, mac0, 6), 0);
  const BYTE own[6] = {mac0[0], mac0[1], mac0[2], mac0[3], mac0[4], mac0[5]};
  for (const char* path : {static_cast<const char*>(nullptr), NEP_RAW_HELPER}) {
    SCOPED_TRACE(path ? "through the helper" : "on its own socket");
    Reopen(path);
    ASSERT_EQ(PollRead(), 0u);
    RemakeLinks(other);
    const Bytes frame = ProtocolFrame(mac1, mac0, 60, 1);
    for (int round = 0; round < 3; ++round) {
      EXPECT_FALSE(NEPISUPP_SendRawPacket(index, 60, frame.data()));
      EXPECT_EQ(GetLastError(), kDevNotExist) << "round " << round;
      EXPECT_EQ(PollRead(), kDevNotExist) << "round " << round;
    }

    RemakeLinks(own);
    ExpectPeerFramesArrive();
    const Bytes back = ProtocolFrame(mac1, mac0, 60, 2);
    EXPECT_TRUE(WaitUntil([&] { return NEPISUPP_SendRawPacket(index, 60, back.data()) != FALSE; }));
    Bytes got;
    EXPECT_TRUE(peer->Receive(&got));
    EXPECT_EQ(got, back);
  }
}

// The pid, in the pid namespace of the calling process, of its child that runs the helper; 0 when
// there is none. /proc is the outer namespace's: its NSpid line gives the inner pid last.
pid_t OwnHelperInnerPid() {
  std::error_code ec;
  const std::string self = std::filesystem::read_symlink("/proc/self", ec).string();
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t outer = std::stoi(name);
    if (ProcessStatusField(outer, "PPid") != self) continue;
    if (std::filesystem::read_symlink(entry.path() / "exe", ec) != NEP_RAW_HELPER) continue;
    std::istringstream pids(ProcessStatusField(outer, "NSpid"));
    pid_t inner = 0;
    for (pid_t next = 0; pids >> next;) inner = next;
    return inner;
  }
  return 0;
}

// The first process of a new pid namespace, started with SIGCHLD ignored (as a program may be:
// the setting survives exec): its helper dies while idle and the kernel reaps it at once, its pid
// is taken by another process, and then the adapter's next send renews the relay. Returns what
// went wrong, 0 when the other process was never signalled.
int HelperDiesIdleAndItsPidIsTaken() {
  std::signal(SIGCHLD, SIG_IGN);
  UINT count = 0;
  if (!NEPISUPP_ScanForEthernetAdapters(&count, FALSE)) return 2;
  int index = -1;
  for (UINT i = 0; i < count; ++i) {
    char name[512] = {};
    if (NEPISUPP_GetAdapterName(static_cast<int>(i), name, sizeof name) && std::string(name) == "nep0")
      index = static_cast<int>(i);
  }
  if (index < 0 || !NEPISUPP_OpenAdapter(index)) return 3;
  const pid_t helper = OwnHelperInnerPid();
  if (helper <= 1 || ::kill(helper, SIGKILL) != 0) return 4;
  if (!WaitUntil([&] { return ::kill(helper, 0) != 0 && errno == ESRCH; })) return 5;
  // The next process of the namespace gets the helper's pid. Nothing else runs in this namespace,
  // but the kernel lets go of a dead process's pid a moment after the process can no longer be
  // signalled (a moment that lasts on a busy machine), and a fork may fail for want of processes:
  // the arrangement is made again until the pid is the helper's.
  bool lastPidWritten = true;
  pid_t other = -1;
  const bool taken = WaitUntil([&] {
    std::ofstream lastPid("/proc/sys/kernel/ns_last_pid");
    lastPid << helper - 1;
    if (!lastPid.flush()) {
      lastPidWritten = false;
      return true;
    }
    other = ::fork();
    if (other == 0) {
      for (;;) ::pause();
    }
    if (other == helper) return true;
    // With SIGCHLD ignored, the kernel reaps it.
    if (other > 0) ::kill(other, SIGKILL);
    return false;
  });
  if (!lastPidWritten) return 6;
  if (!taken) return 7;
  BYTE mac[6] = {};
  NEPISUPP_GetAdapterMacAddress(index, mac);
  const Bytes frame = ProtocolFrame(mac, mac, 60, 1);
  NEPISUPP_SendRawPacket(index, 60, frame.data());
  // With SIGCHLD ignored, a process that was killed is gone by the time its killer has waited.
  const bool signalled = ::kill(other, 0) != 0;
  ::kill(other, SIGKILL);
  if (signalled) return 8;
  return NEPISUPP_SendRawPacket(index, 60, frame.data()) ? 0 : 9;
}

TEST(HelperSignals, AHelperReapedByTheKernelIsNeverSignalledByAPidThatAnotherProcessHasTaken) {
  NEP_REQUIRE_NETNS();
  ASSERT_TRUE(AddVethPair("nep0", "sim0"));
  const pid_t outer = ::fork();
  ASSERT_GE(outer, 0);
  if (outer == 0) {
    if (::unshare(CLONE_NEWPID) != 0) ::_exit(1);
    const pid_t first = ::fork();
    if (first == 0) ::_exit(HelperDiesIdleAndItsPidIsTaken());
    int status = 0;
    if (first < 0 || ::waitpid(first, &status, 0) != first || !WIFEXITED(status)) ::_exit(10);
    ::_exit(WEXITSTATUS(status));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(outer, &status, 0), outer);
  ASSERT_TRUE(WIFEXITED(status));
  const char* const what[] = {"",
                              "no pid namespace to be had",
                              "no scan",
                              "nep0 not opened",
                              "no helper to kill",
                              "the helper was not reaped",
                              "ns_last_pid not writable",
                              "the helper's pid not taken",
                              "the process that took the helper's pid was signalled",
                              "no new helper after the renewal",
                              "the pid namespace's first process ended abnormally"};
  const int code = WEXITSTATUS(status);
  EXPECT_EQ(code, 0) << (code >= 0 && code <= 10 ? what[code] : "?");
}

// How this process's pidfd_open calls are made to behave, to show the library both kernel cases
// it must live with.
enum class PidfdOpen {
  // Held until the process asked for has ended: a helper that dies at once is dead (its control
  // socket hung up) by the time the library has its descriptor.
  AfterTheProcessHasEnded,
  // Fails with ENOSYS, as on a kernel without it.
  Missing,
};

// Installs a seccomp filter on pidfd_open for this process and the threads it starts later: 0, or
// a code of HelperDiesAtStart's.
int FilterPidfdOpen(PidfdOpen how) {
  const std::uint32_t action =
      how == PidfdOpen::Missing ? SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA) : SECCOMP_RET_USER_NOTIF;
  sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_open, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, action),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(code)), code};
  const unsigned flags = how == PidfdOpen::Missing ? 0 : SECCOMP_FILTER_FLAG_NEW_LISTENER;
  const int listener = static_cast<int>(::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, flags, &program));
  if (listener < 0) return 1;
  if (how == PidfdOpen::Missing) return 0;
  seccomp_notif_sizes sizes{};
  if (::syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0) return 1;
  std::thread([listener, sizes] {
    std::vector<char> requestSpace(std::max<std::size_t>(sizes.seccomp_notif, sizeof(seccomp_notif)));
    std::vector<char> responseSpace(std::max<std::size_t>(sizes.seccomp_notif_resp, sizeof(seccomp_notif_resp)));
    auto* request = reinterpret_cast<seccomp_notif*>(requestSpace.data());
    auto* response = reinterpret_cast<seccomp_notif_resp*>(responseSpace.data());
    for (;;) {
      std::fill(requestSpace.begin(), requestSpace.end(), 0);
      if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, request) != 0) {
        if (errno == EINTR) continue;
        return;
      }
      const auto pid = static_cast<pid_t>(request->data.args[0]);
      WaitUntil([pid] {
        const std::string state = ProcessStatusField(pid, "State");
        return state.empty() || state.rfind("Z", 0) == 0;
      });
      std::fill(responseSpace.begin(), responseSpace.end(), 0);
      response->id = request->id;
      response->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
      ::ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, response);
    }
  }).detach();
  return 0;
}

// A process with SIGCHLD at its default (the helpers it starts are its own to reap) opens the
// adapter at index through a helper that ends as soon as it starts (HelperDyingAtStart.cpp), with
// pidfd_open behaving as how says: the open fails, and every helper that was started has been
// reaped. Returns what went wrong, 0 when nothing did.
int HelperDiesAtStart(int index, PidfdOpen how) {
  std::signal(SIGCHLD, SIG_DFL);
  if (const int failed = FilterPidfdOpen(how)) return failed;
  g_helperPath = NEP_DYING_HELPER;
  if (NEPISUPP_OpenAdapter(index)) return 2;
  return ChildrenRunning(NEP_DYING_HELPER, true).empty() ? 0 : 3;
}

TEST(HelperSignals, AHelperThatDiesAtStartIsReapedWhenChildrenAreTheProcesssToReap) {
  NEP_REQUIRE_NETNS();
  ASSERT_TRUE(AddVethPair("nep0", "sim0"));
  // The scan opens adapters to describe them: it is made with the real helper.
  UINT count = 0;
  ASSERT_TRUE(NEPISUPP_ScanForEthernetAdapters(&count, FALSE)) << GetLastError();
  int index = -1;
  for (UINT i = 0; i < count; ++i) {
    char name[512] = {};
    if (NEPISUPP_GetAdapterName(static_cast<int>(i), name, sizeof name) && std::string(name) == "nep0")
      index = static_cast<int>(i);
  }
  ASSERT_GE(index, 0);
  for (const PidfdOpen how : {PidfdOpen::AfterTheProcessHasEnded, PidfdOpen::Missing}) {
    SCOPED_TRACE(how == PidfdOpen::Missing ? "no pidfd_open" : "the helper seen hung up");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(HelperDiesAtStart(index, how));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    const int code = WEXITSTATUS(status);
    if (code == 1) NEP_SKIP_UNLESS_CI("no seccomp filter with a listener to be had here");
    const char* const what[] = {"", "", "opened without a helper", "a helper left unreaped"};
    EXPECT_EQ(code, 0) << (code >= 0 && code <= 3 ? what[code] : "?");
  }
}

// The helper on its own, as a program that does not play by the rules would talk to it.
class HelperProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NEP_REQUIRE_NETNS();
    ASSERT_TRUE(AddVethPair("nep0", "sim0"));
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], packetlib::kRawHelperControlFd);
    char* const argv[] = {const_cast<char*>(NEP_RAW_HELPER), nullptr};
    char* const envp[] = {nullptr};
    ASSERT_EQ(::posix_spawn(&pid, NEP_RAW_HELPER, &actions, nullptr, argv, envp), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pair[1]);
    control = pair[0];
  }
  void TearDown() override {
    if (control >= 0) ::close(control);
    if (pid > 0) ::waitpid(pid, nullptr, 0);
  }

  // Sends a request of any bytes; the status answered and the descriptors handed over.
  int Ask(const void* request, std::size_t size, std::vector<int>* fds = nullptr) {
    if (::send(control, request, size, 0) != static_cast<ssize_t>(size)) return -1;
    packetlib::RawHelperReply reply{};
    iovec part{&reply, sizeof reply};
    alignas(cmsghdr) char space[CMSG_SPACE(4 * sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = space;
    message.msg_controllen = sizeof space;
    if (::recvmsg(control, &message, MSG_CMSG_CLOEXEC) != static_cast<ssize_t>(sizeof reply)) return -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
      const std::size_t n = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (std::size_t i = 0; i < n; ++i) {
        int fd;
        std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
        if (fds)
          fds->push_back(fd);
        else
          ::close(fd);
      }
    }
    return reply.error;
  }

  int Open(const char* name, std::vector<int>* fds = nullptr) {
    packetlib::RawHelperOpenRequest request{};
    request.op = packetlib::kRawHelperOpen;
    std::strncpy(request.name, name, sizeof request.name);
    return Ask(&request, sizeof request, fds);
  }

  pid_t pid = -1;
  int control = -1;
};

TEST_F(HelperProcessTest, RefusesWhatIsNoInterfaceOfTheSystem) {
  EXPECT_EQ(Open("nosuch0"), ENODEV);
  EXPECT_EQ(Open(""), ENODEV);
  EXPECT_EQ(Open("nep0/../sim0"), ENODEV);
  // A name that fills the field without its terminator.
  packetlib::RawHelperOpenRequest unterminated{};
  unterminated.op = packetlib::kRawHelperOpen;
  std::memset(unterminated.name, 'a', sizeof unterminated.name);
  EXPECT_EQ(Ask(&unterminated, sizeof unterminated), ENODEV);
  // Requests of another size or kind.
  const char shortRequest[3] = {1, 0, 0};
  EXPECT_EQ(Ask(shortRequest, sizeof shortRequest), EINVAL);
  packetlib::RawHelperOpenRequest otherKind{};
  otherKind.op = 99;
  std::strcpy(otherKind.name, "nep0");
  EXPECT_EQ(Ask(&otherKind, sizeof otherKind), EINVAL);
  // Still serving: the system's interface opens.
  std::vector<int> fds;
  EXPECT_EQ(Open("nep0", &fds), 0);
  EXPECT_EQ(fds.size(), 2u);
  for (int fd : fds) ::close(fd);
}

TEST_F(HelperProcessTest, OpensEthernetAdaptersOnlyAtOpenAndAtEveryRebind) {
  NEP_REQUIRE_TUN_LINKS();
  // The loopback would hand every frame sent there back in; its address is all zeros.
  EXPECT_EQ(Open("lo"), ENODEV);
  const int tun = AddTunLink("neptun0");
  if (tun >= 0) {
    EXPECT_EQ(Open("neptun0"), ENODEV);
    ::close(tun);
  } else {
    ADD_FAILURE() << "no tun link to be had here: a link that is no Ethernet link is not tried";
  }

  std::vector<int> fds;
  ASSERT_EQ(Open("nep0", &fds), 0);
  ASSERT_EQ(fds.size(), 2u);
  const int sendFd = fds[1];
  auto setFilter = [&](std::uint32_t packetFilter) {
    const packetlib::RawHelperRequest request{packetlib::kRawHelperSetFilter, packetFilter};
    packetlib::RawHelperReply reply{};
    if (::send(sendFd, &request, sizeof request, 0) != static_cast<ssize_t>(sizeof request)) return -1;
    pollfd ready{sendFd, POLLIN, 0};
    ::poll(&ready, 1, 5000);
    return ::recv(sendFd, &reply, sizeof reply, 0) == static_cast<ssize_t>(sizeof reply) ? reply.error : -1;
  };
  EXPECT_EQ(setFilter(0x09), 0);
  // The adapter's interface goes, and a link of another kind comes under its index: a new packet
  // filter, which binds a new socket to that index, is refused.
  const int ifindex = static_cast<int>(if_nametoindex("nep0"));
  ASSERT_TRUE(RunIp({"link", "del", "nep0"}));
  const int successor = AddTunLink("neptun1", ifindex);
  if (successor >= 0) {
    ASSERT_EQ(static_cast<int>(if_nametoindex("neptun1")), ifindex);
    EXPECT_EQ(setFilter(0x08), ENODEV);
    ::close(successor);
  } else {
    ADD_FAILURE() << "no tun link under a chosen index to be had here";
  }
  for (int fd : fds) ::close(fd);
}

// What a program that never reads its adapters makes the kernel hold: each packet socket's queue,
// and the send queue of each receive pair, room for a burst of a few hundred devices' replies.
TEST_F(HelperProcessTest, ItsQueuesHoldABurstAndNoMoreThan1MiB) {
  std::vector<int> fds;
  ASSERT_EQ(Open("nep0", &fds), 0);
  // A new packet filter: a socket of its own, which is sized alike.
  const packetlib::RawHelperRequest request{packetlib::kRawHelperSetFilter, 0x09};
  ASSERT_EQ(::send(fds[1], &request, sizeof request, 0), static_cast<ssize_t>(sizeof request));
  packetlib::RawHelperReply reply{};
  pollfd ready{fds[1], POLLIN, 0};
  ASSERT_EQ(::poll(&ready, 1, 5000), 1);
  ASSERT_EQ(::recv(fds[1], &reply, sizeof reply, 0), static_cast<ssize_t>(sizeof reply));
  ASSERT_EQ(reply.error, 0);

  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  ASSERT_GE(pidfd, 0) << std::strerror(errno);
  const long rmemMax = std::stol(ReadAll("/proc/sys/net/core/rmem_max"));
  int packetSockets = 0;
  int pairEnds = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    const int theirs = std::stoi(entry.path().filename().string());
    const int fd = static_cast<int>(::syscall(SYS_pidfd_getfd, pidfd, theirs, 0));
    if (fd < 0) continue;
    int domain = -1, type = -1, received = -1, sent = -1;
    socklen_t size = sizeof domain;
    ::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size);
    size = sizeof type;
    ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size);
    size = sizeof received;
    ::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &received, &size);
    size = sizeof sent;
    ::getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sent, &size);
    if (domain == AF_PACKET) {
      ++packetSockets;
      // The kernel doubles what it is asked for, and gives at most twice its rmem_max.
      EXPECT_EQ(received, std::min(1L << 20, 2 * rmemMax)) << "packet socket " << theirs;
    } else if (domain == AF_UNIX && type == SOCK_SEQPACKET && theirs != packetlib::kRawHelperControlFd) {
      ++pairEnds;
      EXPECT_LE(sent, 1 << 20) << "socket pair end " << theirs;
    }
    ::close(fd);
  }
  ::close(pidfd);
  EXPECT_EQ(packetSockets, 1);
  EXPECT_EQ(pairEnds, 2);
  for (int fd : fds) ::close(fd);
}

TEST_F(HelperProcessTest, SendRequestsOutsideTheRulesAreRefused) {
  std::vector<int> fds;
  ASSERT_EQ(Open("nep0", &fds), 0);
  ASSERT_EQ(fds.size(), 2u);
  const int sendFd = fds[1];
  BYTE mac0[6];
  ASSERT_TRUE(ReadMac("nep0", mac0));
  auto request = [&](std::uint32_t op, std::uint32_t value, const Bytes& frame) {
    std::vector<BYTE> message(sizeof(packetlib::RawHelperRequest));
    const packetlib::RawHelperRequest head{op, value};
    std::memcpy(message.data(), &head, sizeof head);
    message.insert(message.end(), frame.begin(), frame.end());
    packetlib::RawHelperReply reply{};
    if (::send(sendFd, message.data(), message.size(), 0) < 0) return -1;
    pollfd ready{sendFd, POLLIN, 0};
    ::poll(&ready, 1, 5000);
    return ::recv(sendFd, &reply, sizeof reply, 0) == static_cast<ssize_t>(sizeof reply) ? reply.error : -1;
  };
  const BYTE broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(request(packetlib::kRawHelperSend, 0, ProtocolFrame(broadcast, mac0, 60, 1)), 0);
  const BYTE foreign[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  EXPECT_EQ(request(packetlib::kRawHelperSend, 0, ProtocolFrame(broadcast, foreign, 60, 1)), EACCES);
  Bytes noSnap = ProtocolFrame(broadcast, mac0, 60, 1);
  noSnap[14] = 0x42;
  EXPECT_EQ(request(packetlib::kRawHelperSend, 0, noSnap), EACCES);
  EXPECT_EQ(request(packetlib::kRawHelperSend, 0, Bytes(3000, 0xAA)), EINVAL);  // longer than any frame
  EXPECT_EQ(request(77, 0, {}), EINVAL);
  EXPECT_EQ(request(packetlib::kRawHelperSetFilter, 0x09, {}), 0);
  for (int fd : fds) ::close(fd);
}

TEST_F(HelperProcessTest, HoldsRawAccessOnlyInItsPermittedSetLoadsOnlyLibcAndEndsWithTheProgram) {
  std::vector<int> fds;
  ASSERT_EQ(Open("nep0", &fds), 0);  // it has served a request: start-up is over
  for (int fd : fds) ::close(fd);
  EXPECT_EQ(ProcessStatusField(pid, "CapEff"), "0000000000000000");
  EXPECT_EQ(ProcessStatusField(pid, "CapPrm"), "0000000000002000");
  EXPECT_EQ(ProcessStatusField(pid, "CapInh"), "0000000000000000");
  EXPECT_EQ(ProcessStatusField(pid, "CapAmb"), "0000000000000000");
  EXPECT_EQ(ProcessStatusField(pid, "NoNewPrivs"), "1");
  std::istringstream maps(ReadAll("/proc/" + std::to_string(pid) + "/maps"));
  for (std::string line; std::getline(maps, line);) {
    const std::size_t slash = line.find('/');
    if (slash == std::string::npos) continue;
    const std::string file = std::filesystem::path(line.substr(slash)).filename().string();
    EXPECT_TRUE(file == "NepRawHelper" || file.rfind("libc.so", 0) == 0 || file.rfind("ld-linux", 0) == 0) << line;
  }

  ::close(control);
  control = -1;
  int status = -1;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  pid = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace nep::test
