// libNEPISUPP.so as the program uses it, over a veth pair in the test's private network
// namespace: the far end is a raw socket of the test's own.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/if_ether.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <poll.h>
#include <sys/capability.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "NetNs.h"
#include "TempDir.h"
#include "VethPeer.h"
#include "WaitUntil.h"
#include "netsupport/NepiSupp.h"
#include "platform/base/LastError.h"

namespace nep::test {
namespace {

constexpr WORD kTestType = 0x88B5;  // local experimental EtherType: nothing else sends it

Bytes MakeFrame(const BYTE* destination, const BYTE* source, std::size_t length, BYTE marker) {
  Bytes frame(length, 0);
  std::memcpy(frame.data(), destination, 6);
  std::memcpy(frame.data() + 6, source, 6);
  frame[12] = kTestType >> 8;
  frame[13] = kTestType & 0xFF;
  for (std::size_t i = 14; i < length; ++i) frame[i] = static_cast<BYTE>(marker + i);
  frame[14] = marker;
  return frame;
}

std::string NameAt(int index) {
  char buffer[512] = {};
  return NEPISUPP_GetAdapterName(index, buffer, sizeof buffer) ? buffer : "";
}

int IndexOf(const std::string& name, UINT count) {
  for (UINT i = 0; i < count; ++i)
    if (NameAt(static_cast<int>(i)) == name) return static_cast<int>(i);
  return -1;
}

class VethTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NEP_REQUIRE_NETNS();
    ASSERT_TRUE(AddVethPair("veth0", "veth1"));
    ASSERT_TRUE(ReadMac("veth0", mac0));
    ASSERT_TRUE(ReadMac("veth1", mac1));
    ScanAndFind();
    peer = std::make_unique<Peer>("veth1", [](const BYTE* frame, std::size_t length) {
      return length >= 14 && frame[12] == (kTestType >> 8) && frame[13] == (kTestType & 0xFF);
    });
    ASSERT_TRUE(peer->ok());
  }

  void TearDown() override {
    if (index >= 0 && NEPISUPP_IsOpen(index)) NEPISUPP_CloseAdapter(index);
  }

  void ScanAndFind() {
    ASSERT_TRUE(NEPISUPP_ScanForEthernetAdapters(&count, FALSE)) << "last error " << GetLastError();
    index = IndexOf("veth0", count);
    ASSERT_GE(index, 0);
  }

  BYTE mac0[6] = {};
  BYTE mac1[6] = {};
  UINT count = 0;
  int index = -1;
  std::unique_ptr<Peer> peer;
};

TEST_F(VethTest, ScanFindsTheVethPairAndNotLoopback) {
  EXPECT_EQ(count, 2u);
  EXPECT_GE(IndexOf("veth1", count), 0);
  EXPECT_EQ(IndexOf("lo", count), -1);

  char description[512];
  ASSERT_TRUE(NEPISUPP_GetAdapterDesc(index, description, sizeof description));
  char mac[18];
  std::snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", mac0[0], mac0[1], mac0[2], mac0[3], mac0[4], mac0[5]);
  EXPECT_EQ(std::string(description), std::string("[veth0] veth (") + mac + ")");
  BYTE read[6];
  ASSERT_TRUE(NEPISUPP_GetAdapterMacAddress(index, read));
  EXPECT_EQ(std::memcmp(read, mac0, 6), 0);
  BOOL flag = 7;
  ASSERT_TRUE(NEPISUPP_IsAdapterConnected(index, &flag));
  EXPECT_EQ(flag, TRUE);
  ASSERT_TRUE(NEPISUPP_IsWlanAdapter(index, &flag));
  EXPECT_EQ(flag, FALSE);
  ASSERT_TRUE(NEPISUPP_HasAdapterIP(index, &flag));
  EXPECT_EQ(flag, FALSE);
  EXPECT_FALSE(NEPISUPP_IsOpen(index));

  // An IPv4 address binds the adapter to IP.
  ASSERT_TRUE(RunIp({"addr", "add", "10.77.0.1/24", "dev", "veth0"}));
  ScanAndFind();
  ASSERT_TRUE(NEPISUPP_HasAdapterIP(index, &flag));
  EXPECT_EQ(flag, TRUE);
  ASSERT_TRUE(NEPISUPP_HasAdapterIP(IndexOf("veth1", count), &flag));
  EXPECT_EQ(flag, FALSE);

  // No wireless objects on a wired link; Linux refuses the sets.
  DWORD ssidLength = 99;
  BYTE ssid[32];
  EXPECT_FALSE(NEPISUPP_GetSSID(index, &ssidLength, ssid));
  EXPECT_EQ(ssidLength, 99u);
  EXPECT_FALSE(NEPISUPP_SetInfrastructureMode(index, 1));
}

// An interface name is any run of bytes: one that is not UTF-8, or holds controls, is listed with
// those bytes escaped in its description (a backslash doubled, so no two names read alike), and is
// opened, sends and receives by its real name. UTF-8 names are described as they are.
TEST_F(VethTest, OddInterfaceNamesAreDescribedEscapedAndOpenedByTheirBytes) {
  struct Case {
    std::string name;
    std::string shown;
  };
  const Case cases[] = {
      {"v\xff"
       "1",
       "v\\xff1"},
      {"v\xc3(x", "v\\xc3(x"},                 // a lead byte without its continuation
      {"v\xc0\xaf", "v\\xc0\\xaf"},            // an overlong "/"
      {"v\xed\xb2\x80", "v\\xed\\xb2\\x80"},   // a surrogate
      {"v\x1b[2J\x07", "v\\x1b\\x5b2J\\x07"},  // terminal controls
      {"v\x7f", "v\\x7f"},                     // DEL
      {"v\xc2\x9b"
       "1",
       "v\\u009b1"},  // a C1 control in UTF-8
      {"v\xe2\x80\xae"
       "1",
       "v\\u202e1"},  // right-to-left override
      {"v\xe2\x80\xa8"
       "1",
       "v\\u20281"},                               // line separator
      {"v\\xff1", "v\\\\xff1"},                    // the escaped form typed as a name
      {"x[v]", "x\\x5bv\\x5d"},                    // brackets: no other adapter's description inside
      {"v\xc3\xa9\xc5\x91", "v\xc3\xa9\xc5\x91"},  // UTF-8 letters stay
  };
  std::string current = "veth0";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    ASSERT_TRUE(RunIp({"link", "set", current, "down"}));
    ASSERT_TRUE(RunIp({"link", "set", current, "name", c.name}));
    current = c.name;
    ASSERT_TRUE(SetLinkUp(current, true));
    ASSERT_TRUE(NEPISUPP_ScanForEthernetAdapters(&count, FALSE)) << "last error " << GetLastError();
    EXPECT_EQ(count, 2u) << "the adapter is left out";
    const int at = IndexOf(c.name, count);
    ASSERT_GE(at, 0);
    char description[512] = {};
    ASSERT_TRUE(NEPISUPP_GetAdapterDesc(at, description, sizeof description));
    EXPECT_EQ(std::string(description).substr(0, c.shown.size() + 9), "[" + c.shown + "] veth (");

    ASSERT_TRUE(NEPISUPP_OpenAdapter(at));
    const Bytes out = MakeFrame(mac1, mac0, 60, 'N');
    ASSERT_TRUE(NEPISUPP_SendRawPacket(at, 60, out.data()));
    Bytes got;
    ASSERT_TRUE(peer->Receive(&got));
    EXPECT_EQ(got, out);
    const Bytes in = MakeFrame(mac0, mac1, 80, 'I');
    ASSERT_TRUE(peer->Send(in));
    ASSERT_TRUE(ReceiveWithin(at, &got));
    EXPECT_EQ(got, in);
    EXPECT_TRUE(NEPISUPP_CloseAdapter(at));
  }
  index = -1;
}

TEST_F(VethTest, SendsUpTo1514BytesAndPadsShortFrames) {
  ASSERT_TRUE(NEPISUPP_OpenAdapter(index));
  const Bytes big = MakeFrame(mac1, mac0, 1515, 1);
  ASSERT_TRUE(NEPISUPP_SendRawPacket(index, 1514, big.data()));
  Bytes got;
  ASSERT_TRUE(peer->Receive(&got));
  EXPECT_EQ(got, Bytes(big.begin(), big.begin() + 1514));
  EXPECT_FALSE(NEPISUPP_SendRawPacket(index, 1515, big.data()));

  // A short frame leaves padded to the wire's 60 bytes, as an Ethernet adapter sends it.
  const Bytes small = MakeFrame(mac1, mac0, 20, 2);
  ASSERT_TRUE(NEPISUPP_SendRawPacket(index, 20, small.data()));
  ASSERT_TRUE(peer->Receive(&got));
  Bytes padded = small;
  padded.resize(60, 0);
  EXPECT_EQ(got, padded);
  EXPECT_FALSE(peer->Receive(&got, std::chrono::milliseconds(200)));  // the refused frame never left
}

TEST_F(VethTest, ReceivePostsPollsAndCompletes) {
  ASSERT_TRUE(NEPISUPP_OpenAdapter(index));
  BYTE buffer[1514];
  BOOL pending = 7;
  DWORD length = 0xDEAD;
  ASSERT_TRUE(NEPISUPP_ReceiveRawPacket(index, &pending, &length, buffer));
  EXPECT_EQ(pending, TRUE);
  EXPECT_EQ(length, 0xDEADu);

  const Bytes sent = MakeFrame(mac0, mac1, 100, 7);
  ASSERT_TRUE(peer->Send(sent));
  Bytes got;
  ASSERT_TRUE(ReceiveWithin(index, &got));
  EXPECT_EQ(got, sent);

  ASSERT_TRUE(NEPISUPP_ReceiveRawPacket(index, &pending, &length, buffer));
  EXPECT_EQ(pending, TRUE);
}

TEST_F(VethTest, FrameLongerThanTheBufferIsCutTo1514Bytes) {
  ASSERT_TRUE(RunIp({"link", "set", "veth0", "mtu", "3000"}));
  ASSERT_TRUE(RunIp({"link", "set", "veth1", "mtu", "3000"}));
  ASSERT_TRUE(NEPISUPP_OpenAdapter(index));
  const Bytes sent = MakeFrame(mac0, mac1, 2000, 4);
  ASSERT_TRUE(peer->Send(sent));

  Bytes buffer(1514 + 64, 0xEE);
  BOOL pending = TRUE;
  DWORD length = 0;
  BOOL received = TRUE;
  ASSERT_TRUE(WaitUntil([&] {
    received = NEPISUPP_ReceiveRawPacket(index, &pending, &length, buffer.data());
    return !received || !pending;
  }));
  ASSERT_TRUE(received);
  ASSERT_EQ(pending, FALSE);
  EXPECT_EQ(length, 1514u);
  EXPECT_TRUE(std::equal(sent.begin(), sent.begin() + 1514, buffer.begin()));
  EXPECT_TRUE(std::all_of(buffer.begin() + 1514, buffer.end(), [](BYTE b) { return b == 0xEE; }));
}

TEST_F(VethTest, DeliversDirectedAndBroadcastFramesOnly) {
  ASSERT_TRUE(NEPISUPP_OpenAdapter(index));
  const BYTE multicast[6] = {0x01, 0x07, 0xF5, 0x00, 0x01, 0x00};
  const BYTE otherHost[6] = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
  const BYTE broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  ASSERT_TRUE(peer->Send(MakeFrame(multicast, mac1, 60, 'M')));
  ASSERT_TRUE(peer->Send(MakeFrame(otherHost, mac1, 60, 'O')));
  // The adapter's own outgoing frame, to a group it would otherwise hear.
  const Bytes own = MakeFrame(broadcast, mac0, 60, 'S');
  ASSERT_TRUE(NEPISUPP_SendRawPacket(index, 60, own.data()));
  ASSERT_TRUE(peer->Send(MakeFrame(broadcast, mac1, 60, 'B')));
  ASSERT_TRUE(peer->Send(MakeFrame(mac0, mac1, 60, 'D')));

  // Frames keep their order on the link: once the last one sent is here, every earlier one that
  // the adapter lets through is too.
  std::string order;
  Bytes got;
  while (order.find('D') == std::string::npos && ReceiveWithin(index, &got)) {
    if (got.size() >= 15 && got[12] == (kTestType >> 8)) order += static_cast<char>(got[14]);
  }
  EXPECT_EQ(order, "BD");
}

// The kernel takes the tag off a frame of another VLAN before the socket sees it: such a frame
// would pass for one of the native LAN. A priority tag (VLAN 0) is the native LAN's.
TEST_F(VethTest, FramesOfAnotherVlanAreNotDelivered) {
  ASSERT_TRUE(NEPISUPP_OpenAdapter(index));
  const BYTE broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  ASSERT_TRUE(peer->Send(WithVlanTag(MakeFrame(mac0, mac1, 60, 'V'), 0x0005)));
  ASSERT_TRUE(peer->Send(WithVlanTag(MakeFrame(broadcast, mac1, 60, 'W'), 0xE123)));
  const Bytes priority = MakeFrame(mac0, mac1, 60, 'P');
  ASSERT_TRUE(peer->Send(WithVlanTag(priority, 0xA000)));
  ASSERT_TRUE(peer->Send(MakeFrame(mac0, mac1, 60, 'D')));

  std::string order;
  Bytes got;
  while (order.find('D') == std::string::npos && ReceiveWithin(index, &got)) {
    if (got.size() < 15 || got[12] != (kTestType >> 8)) continue;
    order += static_cast<char>(got[14]);
    if (got[14] == 'P') {
      EXPECT_EQ(got, priority);  // without its tag
    }
  }
  EXPECT_EQ(order, "PD");
}

TEST_F(VethTest, LinkDownAndUpAgain) {
  ASSERT_TRUE(NEPISUPP_OpenAdapter(index));
  BYTE buffer[1514];
  BOOL pending = FALSE;
  DWORD length = 0;
  ASSERT_TRUE(NEPISUPP_ReceiveRawPacket(index, &pending, &length, buffer));
  ASSERT_EQ(pending, TRUE);

  ASSERT_TRUE(SetLinkUp("veth0", false));
  const Bytes frame = MakeFrame(mac1, mac0, 60, 1);
  EXPECT_FALSE(NEPISUPP_SendRawPacket(index, 60, frame.data()));
  EXPECT_NE(GetLastError(), 0u);
  // The posted read learns that the link went away: one failed call, and the next posts again.
  EXPECT_FALSE(NEPISUPP_ReceiveRawPacket(index, &pending, &length, buffer));
  EXPECT_EQ(pending, FALSE);
  EXPECT_TRUE(NEPISUPP_ReceiveRawPacket(index, &pending, &length, buffer));
  EXPECT_EQ(pending, TRUE);
  ASSERT_TRUE(NEPISUPP_CloseAdapter(index));

  // A scan of the link that is down: disconnected, and its MAC read all the same.
  ScanAndFind();
  BOOL connected = 7;
  ASSERT_TRUE(NEPISUPP_IsAdapterConnected(index, &connected));
  EXPECT_EQ(connected, FALSE);
  BYTE mac[6] = {};
  ASSERT_TRUE(NEPISUPP_GetAdapterMacAddress(index, mac));
  EXPECT_EQ(std::memcmp(mac, mac0, 6), 0);

  ASSERT_TRUE(SetLinkUp("veth0", true));
  ASSERT_TRUE(NEPISUPP_OpenAdapter(index));
  const Bytes sent = MakeFrame(mac0, mac1, 80, 2);
  Bytes got;
  // The carrier comes back shortly after the link is set up.
  EXPECT_TRUE(WaitUntil([&] {
    peer->Send(sent);
    return ReceiveWithin(index, &got, std::chrono::milliseconds(100));
  }));
  EXPECT_EQ(got, sent);
  EXPECT_TRUE(NEPISUPP_SendRawPacket(index, 60, frame.data()));
}

TEST_F(VethTest, CloseWithAPostedRead) {
  ASSERT_TRUE(NEPISUPP_OpenAdapter(index));
  BYTE buffer[1514];
  BOOL pending = FALSE;
  DWORD length = 0;
  ASSERT_TRUE(NEPISUPP_ReceiveRawPacket(index, &pending, &length, buffer));
  ASSERT_EQ(pending, TRUE);
  ASSERT_TRUE(NEPISUPP_CloseAdapter(index));
  EXPECT_FALSE(NEPISUPP_IsOpen(index));
  EXPECT_FALSE(NEPISUPP_CloseAdapter(index));
  pending = 7;
  EXPECT_FALSE(NEPISUPP_ReceiveRawPacket(index, &pending, &length, buffer));
  EXPECT_EQ(pending, FALSE);

  ASSERT_TRUE(NEPISUPP_OpenAdapter(index));
  ASSERT_TRUE(NEPISUPP_ReceiveRawPacket(index, &pending, &length, buffer));
  EXPECT_EQ(pending, TRUE);
  const Bytes sent = MakeFrame(mac0, mac1, 64, 3);
  ASSERT_TRUE(peer->Send(sent));
  Bytes got;
  ASSERT_TRUE(ReceiveWithin(index, &got));
  EXPECT_EQ(got, sent);
}

TEST_F(VethTest, ScanWithoutRawSocketRightsIsAccessDenied) {
  ScopedTempDir dir;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Nor through the raw-access helper: without it in the bounding set no program this process
    // starts gains it, whatever its file capability.
    if (::prctl(PR_CAPBSET_DROP, CAP_NET_RAW, 0, 0, 0) != 0) ::_exit(11);
    cap_t caps = cap_get_proc();
    const cap_value_t raw[] = {CAP_NET_RAW};
    if (!caps || cap_set_flag(caps, CAP_EFFECTIVE, 1, raw, CAP_CLEAR) != 0 ||
        cap_set_flag(caps, CAP_PERMITTED, 1, raw, CAP_CLEAR) != 0 ||
        cap_set_flag(caps, CAP_INHERITABLE, 1, raw, CAP_CLEAR) != 0 || cap_set_proc(caps) != 0)
      ::_exit(11);
    cap_free(caps);
    UINT childCount = 4242;
    const BOOL ok = NEPISUPP_ScanForEthernetAdapters(&childCount, FALSE);
    if (ok) ::_exit(12);
    if (childCount != 4242) ::_exit(13);
    if (GetLastError() != ERROR_ACCESS_DENIED) ::_exit(14);
    // The library writes no trace lines of its own.
    struct stat info;
    if (::stat("NEPI.Log", &info) == 0) ::_exit(15);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "11 capabilities, 12 scan succeeded, "
                                       "13 count written, 14 last error, 15 log written";
}

}  // namespace
}  // namespace nep::test
