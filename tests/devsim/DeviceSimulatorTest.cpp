// The simulator seen from the wire: frames hand-made on the far end of a veth pair, the device's
// frames compared byte by byte.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>

#include "NetNs.h"
#include "TempDir.h"
#include "WaitUntil.h"
#include "tests/devsim/DeviceSimulator.h"

namespace nep::devsim {
namespace {

using Bytes = std::vector<uint8_t>;
using std::chrono::milliseconds;
using test::kHangLimit;
using test::WaitUntil;

// How long a test listens for frames that must not come.
constexpr milliseconds kQuiet{100};

const Mac kPc = Mac::Parse("02:00:00:00:00:01");
const Mac kDev = Mac::Parse("02:00:00:00:00:02");

// The program's end of the link: a raw socket that sends hand-made frames and reads the
// device's SNAP frames.
class Wire {
 public:
  explicit Wire(const std::string& ifname) {
    fd_ = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
    ifindex_ = static_cast<int>(::if_nametoindex(ifname.c_str()));
    sockaddr_ll sll{};
    sll.sll_family = AF_PACKET;
    sll.sll_protocol = htons(ETH_P_ALL);
    sll.sll_ifindex = ifindex_;
    ok_ = fd_ >= 0 && ifindex_ > 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&sll), sizeof sll) == 0;
    packet_mreq mr{};
    mr.mr_ifindex = ifindex_;
    mr.mr_type = PACKET_MR_PROMISC;
    ::setsockopt(fd_, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &mr, sizeof mr);
  }
  ~Wire() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return ok_; }

  void Send(const Bytes& frame) {
    sockaddr_ll sll{};
    sll.sll_family = AF_PACKET;
    sll.sll_ifindex = ifindex_;
    sll.sll_halen = 6;
    std::memcpy(sll.sll_addr, frame.data(), 6);
    ASSERT_EQ(::sendto(fd_, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&sll), sizeof sll),
              static_cast<ssize_t>(frame.size()));
  }

  // The next incoming SNAP frame within the time, or nothing.
  std::optional<Bytes> Read(milliseconds within = kHangLimit) {
    const auto end = std::chrono::steady_clock::now() + within;
    Bytes buf(2048);
    for (;;) {
      const auto left = std::chrono::duration_cast<milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      sockaddr_ll from{};
      socklen_t len = sizeof from;
      ssize_t n = ::recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 22 || from.sll_pkttype == PACKET_OUTGOING) continue;
      if (buf[14] != 0xAA || buf[15] != 0xAA) continue;
      return Bytes(buf.begin(), buf.begin() + n);
    }
  }

  // Reads frames for the whole time.
  std::vector<Bytes> ReadAll(milliseconds during) {
    std::vector<Bytes> out;
    const auto end = std::chrono::steady_clock::now() + during;
    while (std::chrono::steady_clock::now() < end) {
      auto f = Read(std::chrono::duration_cast<milliseconds>(end - std::chrono::steady_clock::now()));
      if (f) out.push_back(*f);
    }
    return out;
  }

  // Reads frames until `count` of them are of the class (0 to 7; -1 for any) or the hang limit
  // has passed, then for kQuiet more, to catch frames that should not come.
  std::vector<wire::Parsed> ReadUntil(size_t count, int frameClass, bool acknowledge = false) {
    std::vector<wire::Parsed> out;
    size_t matching = 0;
    auto take = [&](const Bytes& f) {
      wire::Parsed p;
      EXPECT_TRUE(wire::ParseFrame(f.data(), f.size(), &p));
      if (acknowledge && (p.type & 7) != kClassAck) Send(wire::BuildFrame(p.origin, kPc, kClassAck, p.label, 0, {}));
      if (frameClass < 0 || (p.type & 7) == frameClass) ++matching;
      out.push_back(p);
    };
    while (matching < count) {
      auto f = Read();
      if (!f) break;
      take(*f);
    }
    while (auto f = Read(kQuiet)) take(*f);
    return out;
  }

  // As ReadUntil, and acknowledges every frame but acknowledgements at once, as the program does.
  std::vector<wire::Parsed> ReadAckingUntil(size_t count, int frameClass) { return ReadUntil(count, frameClass, true); }

  // Reads until a reply (class 2) comes and acknowledges it as the program does; the frames read
  // before it are kept in *before.
  std::optional<wire::Parsed> Reply(std::vector<wire::Parsed>* before = nullptr) {
    for (int i = 0; i < 10; ++i) {
      auto f = Read();
      if (!f) return std::nullopt;
      wire::Parsed p;
      if (!wire::ParseFrame(f->data(), f->size(), &p)) continue;
      if ((p.type & 7) == kClassResponse) {
        Send(wire::BuildFrame(p.origin, kPc, kClassAck, p.label, 0, {}));
        return p;
      }
      if (before) before->push_back(p);
    }
    return std::nullopt;
  }

  // One exchange as the program runs it: the request, its acknowledgement, then the reply.
  wire::Parsed Exchange(uint8_t cls, uint16_t label, const Bytes& payload, const Mac& dst = kDev) {
    Send(wire::BuildFrame(dst, kPc, cls, label, 0, payload));
    std::vector<wire::Parsed> before;
    auto r = Reply(&before);
    EXPECT_TRUE(r.has_value()) << "no reply to label " << label;
    EXPECT_EQ(before.size(), 1u);
    if (!before.empty()) {
      EXPECT_EQ(before[0].type & 7, kClassAck);
      EXPECT_EQ(before[0].label, label);
    }
    return r.value_or(wire::Parsed{});
  }

 private:
  int fd_ = -1;
  int ifindex_ = 0;
  bool ok_ = false;
};

Bytes DiscoveryPayload() {
  // The request as the program sends it: 15 RID-only records, then the filter with 0xFFFFFFFF.
  return {0x01, 0x00, 0x10, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x43, 0xFD, 0x01, 0x00, 0x0E, 0xFC, 0x01,
          0x00, 0x0A, 0x00, 0x01, 0x00, 0x20, 0x00, 0x01, 0x00, 0x23, 0x00, 0x01, 0x00, 0x28, 0x00, 0x01, 0x00,
          0x27, 0x00, 0x01, 0x00, 0x22, 0x00, 0x01, 0x00, 0x25, 0x00, 0x01, 0x00, 0x26, 0x00, 0x01, 0x00, 0x47,
          0x00, 0x01, 0x00, 0x42, 0x00, 0x01, 0x00, 0x11, 0x00, 0x03, 0x00, 0xDD, 0x05, 0xFF, 0xFF, 0xFF, 0xFF};
}

std::map<uint16_t, Bytes> RecordsOf(const wire::Parsed& p) {
  std::map<uint16_t, Bytes> m;
  for (auto& r : wire::ParseRecords(p.payload)) m.emplace(r.rid, r.data);
  return m;
}

Bytes U16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
Bytes U32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

class DevSim : public ::testing::Test {
 protected:
  void SetUp() override {
    NEP_REQUIRE_NETNS();
    ASSERT_TRUE(test::AddVethPair("nep0", "sim0"));
    wire_ = std::make_unique<Wire>("nep0");
    ASSERT_TRUE(wire_->ok());
  }
  DeviceConfig Device(const Mac& mac = kDev) {
    DeviceConfig c;
    c.mac = mac;
    c.interfaces = {"sim0"};
    return c;
  }
  void StartWith(const std::vector<DeviceConfig>& devs, SimulatorOptions options = {}) {
    options.printFrames = std::getenv("DEVSIM_PRINT") != nullptr;  // to follow a failure
    simulator_ = std::make_unique<DeviceSimulator>(options);
    for (auto& d : devs) ASSERT_TRUE(sim().AddDevice(d));
    std::string why;
    ASSERT_TRUE(sim().Start(&why)) << why;
  }
  DeviceSimulator& sim() { return *simulator_; }
  std::unique_ptr<DeviceSimulator> simulator_;
  std::unique_ptr<Wire> wire_;
};

TEST_F(DevSim, AcknowledgementBytesAndModeBit) {
  DeviceConfig c = Device();
  c.replyResendWaitMs = 5000;  // every reply is acknowledged long before
  StartWith({c});
  // A write of a plain value under label 0x0102 from adapter 02:..:01 to device 02:..:02: the
  // acknowledgement is 36 bytes, no padding, label copied, origin repeated.
  Bytes payload;
  wire::AppendU16Record(payload, 0x7777, 0x1234);
  wire_->Send(wire::BuildFrame(kDev, kPc, kClassWrite, 0x0102, 0, payload));
  auto ack = wire_->Read();
  ASSERT_TRUE(ack);
  const Bytes expected = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x02,
                          0x00, 0x16, 0xAA, 0xAA, 0x03, 0x00, 0x07, 0xF5, 0x00, 0x00, 0x08, 0x00,
                          0x03, 0x02, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x02};
  EXPECT_EQ(*ack, expected);
  auto reply = wire_->Reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->type, kClassResponse);
  EXPECT_EQ(reply->label, 0x0102);
  EXPECT_EQ(reply->dst, kPc);
  EXPECT_EQ(reply->origin, kDev);

  // The value written is read back; in download mode every frame carries bit 7.
  ASSERT_TRUE(sim().SetDownloadMode(kDev, true));
  Bytes read;
  wire::AppendRidOnly(read, 0x7777);
  wire::AppendRidOnly(read, 0x5555);  // unknown: left out
  wire_->Send(wire::BuildFrame(kDev, kPc, kClassRead, 0xFFFF, 0, read));
  ack = wire_->Read();
  ASSERT_TRUE(ack);
  EXPECT_EQ((*ack)[24], kClassAck | kTypeInDownloadMode);
  reply = wire_->Reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->type, kClassResponse | kTypeInDownloadMode);
  EXPECT_EQ(reply->payload, (Bytes{0x02, 0x00, 0x77, 0x77, 0x34, 0x12}));
  EXPECT_EQ(reply->responseCode, 0);
  // A device may flag the RID it does not know.
  sim().UpdateDevice(kDev, [](DeviceConfig& d) { d.faults.flagUnknownReadRids = true; });
  reply = wire_->Exchange(kClassRead, 0x0000, read);
  EXPECT_EQ(reply->responseCode, 0x08);
  EXPECT_EQ(reply->payload, (Bytes{0x02, 0x00, 0x77, 0x77, 0x34, 0x12}));

  // What the log holds: two requests applied, each acknowledged and answered once.
  auto in = [](const FrameRecord& f) { return f.IsFromProgram() && f.fate == FrameFate::kApplied; };
  EXPECT_EQ(sim().CountFrames(in), 3u);
  EXPECT_TRUE(
      sim().WaitForFrames([](const FrameRecord& f) { return f.fate == FrameFate::kAckReceived; }, 3, kHangLimit));
  Stats s = sim().GetStats(kDev);
  EXPECT_EQ(s.acksSent, 3u);
  EXPECT_EQ(s.repliesSent, 3u);
  EXPECT_EQ(s.replyResends, 0u);
}

TEST_F(DevSim, DiscoveryRepliesCarryTheConfiguredRecords) {
  DeviceConfig a = Device();
  a.name = "Kitchen";
  a.ipAddress = 0x0A01A8C0;
  a.hwMajor = 2;
  a.hwMinor = 3;
  a.fwMajor = 1;
  a.fwMinor = 16;
  a.fwDate = "20070315";
  a.linkQuality = 12;
  DeviceConfig b = Device(Mac::Parse("02:00:00:00:00:03"));
  b.startInDownloadMode = true;
  b.name.reset();
  b.hwMajor.reset();
  b.bootMajor.reset();
  b.ipAssigning = 1;
  // b is also reached through a second link.
  ASSERT_TRUE(test::AddVethPair("nep1", "sim1"));
  b.interfaces = {"sim0", "sim1"};
  StartWith({a, b});

  wire_->Send(wire::BuildFrame(Mac::Discovery(), kPc, kClassRead, 7, 0, DiscoveryPayload()));
  std::map<std::string, wire::Parsed> replies;
  int replyCount = 0;
  for (auto& p : wire_->ReadAckingUntil(2, kClassResponse)) {
    EXPECT_EQ(p.dst, kPc);  // unicast to the requester
    EXPECT_EQ(p.label, 7);
    if ((p.type & 7) == kClassResponse) {
      replies[p.origin.Text()] = p;
      ++replyCount;
    }
  }
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replyCount, 2);

  const auto& ra = replies[kDev.Text()];
  EXPECT_EQ(ra.type, kClassResponse);
  auto m = RecordsOf(ra);
  EXPECT_EQ(m[kRidDeviceName], (Bytes{7, 0, 'K', 'i', 't', 'c', 'h', 'e', 'n', 0}));  // padded to words
  EXPECT_EQ(m[kRidIpAddress], (Bytes{0xC0, 0xA8, 0x01, 0x0A}));
  EXPECT_EQ(m[kRidHwVersionMajor], U32(2));
  EXPECT_EQ(m[kRidHwVersionMinor], U32(3));
  EXPECT_EQ(m[kRidFwVersionMinor], U32(16));
  EXPECT_EQ(m[kRidFwDate], (Bytes{'2', '0', '0', '7', '0', '3', '1', '5'}));
  EXPECT_EQ(m[kRidLinkQuality], U16(12));
  EXPECT_EQ(m[kRidInDownloadMode], U16(0));
  EXPECT_EQ(m[kRidIpAssigning], U16(0));
  EXPECT_EQ(m.count(kRidDiscoverFilter), 0u);
  EXPECT_EQ(m.size(), 15u);
  // The records follow the request's order.
  auto recs = wire::ParseRecords(ra.payload);
  ASSERT_FALSE(recs.empty());
  EXPECT_EQ(recs.front().rid, kRidDeviceWordA);
  EXPECT_EQ(recs.back().rid, kRidLinkQuality);

  const auto& rb = replies["020000000003"];
  EXPECT_EQ(rb.type, kClassResponse | kTypeInDownloadMode);
  m = RecordsOf(rb);
  EXPECT_EQ(m[kRidInDownloadMode], U16(1));
  EXPECT_EQ(m[kRidIpAssigning], U16(1));
  EXPECT_EQ(m.count(kRidDeviceName), 0u);
  EXPECT_EQ(m.count(kRidHwVersionMajor), 0u);
  EXPECT_EQ(m.count(kRidBootVersionMajor), 0u);
  EXPECT_EQ(m.size(), 12u);

  // On the second link only b answers, on that link.
  Wire second("nep1");
  ASSERT_TRUE(second.ok());
  second.Send(wire::BuildFrame(Mac::Discovery(), kPc, kClassRead, 8, 0, DiscoveryPayload()));
  int fromB = 0, others = 0;
  for (auto& p : second.ReadAckingUntil(1, kClassResponse)) {
    if ((p.type & 7) != kClassResponse) continue;
    (p.origin == Mac::Parse("02:00:00:00:00:03") ? fromB : others)++;
  }
  EXPECT_EQ(fromB, 1);
  EXPECT_EQ(others, 0);
  EXPECT_TRUE(wire_->ReadAll(kQuiet).empty());
}

TEST_F(DevSim, ReSentLabelIsAcknowledgedAgainButAnsweredOnce) {
  DeviceConfig c = Device();
  c.replyResendWaitMs = 100;
  c.replyResends = 2;
  StartWith({c});
  Bytes payload;
  wire::AppendU16Record(payload, 0x7777, 1);
  const Bytes request = wire::BuildFrame(kDev, kPc, kClassWrite, 0x0042, 0, payload);
  // Three sends under one label, none of the replies acknowledged: three acknowledgements, one
  // reply that the device sends 1 + 2 times.
  for (int i = 0; i < 3; ++i) wire_->Send(request);
  // The device gives the reply up after its last re-send.
  EXPECT_TRUE(WaitUntil([&] { return sim().GetStats(kDev).repliesUnacknowledged == 1; }));
  int acks = 0, replies = 0;
  for (auto& p : wire_->ReadUntil(6, -1)) {
    EXPECT_EQ(p.label, 0x0042);
    acks += (p.type & 7) == kClassAck;
    replies += (p.type & 7) == kClassResponse;
  }
  EXPECT_EQ(acks, 3);
  EXPECT_EQ(replies, 3);
  Stats s = sim().GetStats(kDev);
  EXPECT_EQ(s.applied, 1u);
  EXPECT_EQ(s.duplicates, 2u);
  EXPECT_EQ(s.repliesSent, 1u);
  EXPECT_EQ(s.replyResends, 2u);
  EXPECT_EQ(s.repliesUnacknowledged, 1u);

  // With the fault, every copy is answered again with the stored reply.
  sim().UpdateDevice(kDev, [](DeviceConfig& d) {
    d.faults.answerDuplicates = true;
    d.replyResends = 0;
  });
  const Bytes second = wire::BuildFrame(kDev, kPc, kClassWrite, 0x0043, 0, payload);
  for (int i = 0; i < 3; ++i) wire_->Send(second);
  replies = 0;
  for (auto& p : wire_->ReadUntil(3, kClassResponse)) replies += (p.type & 7) == kClassResponse;
  EXPECT_EQ(replies, 3);
}

// An older device that ignores the protocol query and refuses the V16 commands, as a device in
// download mode meets them: the query (a read request) goes unanswered, each V16 command is
// acknowledged and answered with ResponseCode 0x08 and not applied, the end of download, which both
// protocols know, is applied. A reply can be held back for one frame while its acknowledgement goes
// out at once.
TEST_F(DevSim, OlderDeviceRefusesV16CommandsAndAReplyIsHeldBack) {
  DeviceConfig c = Device();
  c.startInDownloadMode = true;
  c.protocol = QueryAnswer::kIgnore;
  c.faults.refuseV16Commands = true;
  c.faults.refuseWriteRids = {0x7777};
  c.faults.replyDelayFor = [](const FrameRecord& f) { return f.label == 0x0055 ? 300 : 0; };
  StartWith({c});
  Bytes query;
  for (uint16_t rid : {kRidStartVkdDownload, kRidDownloadVkdChunk, kRidEndDownload, kRidStartImage})
    wire::AppendRidOnly(query, rid);
  wire_->Send(wire::BuildFrame(kDev, kPc, kClassRead, 0x0050, 0, query));
  EXPECT_TRUE(wire_->ReadAll(kQuiet).empty());

  Bytes start = U16(4);
  for (auto part : {U16(kRidStartVkdDownload), U32(1000), U16(1)}) start.insert(start.end(), part.begin(), part.end());
  Bytes chunk;
  wire::AppendRecord(chunk, kRidDownloadVkdChunk, {0, 0, 0, 0, 2, 0, 0xAB, 0xCD});
  Bytes startImage;
  wire::AppendU32Record(startImage, kRidStartImage, 0);
  Bytes other;
  wire::AppendU16Record(other, 0x7777, 1);
  uint16_t label = 0x0051;
  for (const Bytes& refused : {start, chunk, startImage, other}) {
    const wire::Parsed reply = wire_->Exchange(kClassWrite, label, refused);
    EXPECT_EQ(reply.responseCode, 0x08) << label;
    EXPECT_EQ(reply.type, kClassResponse | kTypeInDownloadMode) << label;
    EXPECT_TRUE(reply.payload.empty()) << label;
    ++label;
  }
  Bytes end;
  wire::AppendU16Record(end, kRidEndDownload, 1);
  const auto sent = std::chrono::steady_clock::now();
  EXPECT_EQ(wire_->Exchange(kClassWrite, 0x0055, end).responseCode, 0);
  EXPECT_GE(std::chrono::steady_clock::now() - sent, milliseconds(300));
  const DownloadRecord download = sim().Download(kDev);
  EXPECT_TRUE(download.v16.empty());
  EXPECT_EQ(download.startImageCount, 0);
  EXPECT_EQ(download.endValues, (std::vector<uint16_t>{1}));
  EXPECT_TRUE(sim().InDownloadMode(kDev));
}

// Each fault as the program meets it on the wire: one write request (sent `sends` times under one
// label) to a device in download mode, and the frames that come back in order.
TEST_F(DevSim, FaultsAsSeenOnTheWire) {
  const Mac other = Mac::Parse("02:00:00:00:00:09");
  struct Case {
    const char* name;
    std::function<void(DeviceFaults&)> set;
    int sends;
    // Expected frames, in order, as "A" (acknowledgement) or "R" (reply).
    const char* frames;
    std::function<void(const std::vector<Bytes>&)> check;
  };
  const std::vector<Case> cases = {
      {"well behaved", [](DeviceFaults&) {}, 1, "AR",
       [](const std::vector<Bytes>& f) {
         EXPECT_EQ(f[0][24], 0x83);
         EXPECT_EQ(f[1][24], 0x82);
       }},
      {"ignore first two sends", [](DeviceFaults& x) { x.ignoreFirstSends = 2; }, 3, "AR", nullptr},
      {"silent", [](DeviceFaults& x) { x.silent = true; }, 2, "", nullptr},
      {"reply before ack", [](DeviceFaults& x) { x.replyBeforeAck = true; }, 1, "RA", nullptr},
      {"ack without download bit", [](DeviceFaults& x) { x.ackWithoutDownloadBit = true; }, 1, "AR",
       [](const std::vector<Bytes>& f) {
         EXPECT_EQ(f[0][24], 0x03);
         EXPECT_EQ(f[1][24], 0x82);
       }},
      {"older label", [](DeviceFaults& x) { x.replyLabelDelta = -1; }, 1, "AR",
       [](const std::vector<Bytes>& f) { EXPECT_EQ(f[0][25] | f[0][26] << 8, f[1][25] + 1 + (f[1][26] << 8)); }},
      {"reply from another MAC", [&](DeviceFaults& x) { x.replyFromMac = other; }, 1, "AR",
       [&](const std::vector<Bytes>& f) {
         EXPECT_TRUE(std::equal(kDev.b, kDev.b + 6, f[0].begin() + 6));
         EXPECT_TRUE(std::equal(other.b, other.b + 6, f[1].begin() + 6));
         EXPECT_TRUE(std::equal(other.b, other.b + 6, f[1].begin() + 30));
       }},
      {"refused write",
       [](DeviceFaults& x) {
         x.responseCode = 0x21;
         x.replyTypeByte = 0x01;
       },
       1, "AR",
       [](const std::vector<Bytes>& f) {
         EXPECT_EQ(f[0][27], 0x00);
         EXPECT_EQ(f[1][24], 0x01);
         EXPECT_EQ(f[1][27], 0x21);
       }},
      {"short header", [](DeviceFaults& x) { x.sendVariant0 = true; }, 1, "AR",
       [](const std::vector<Bytes>& f) {
         EXPECT_EQ(f[0].size(), 28u);
         EXPECT_EQ(f[0][22], 0x83);
       }},
      {"padded", [](DeviceFaults& x) { x.padShortFrames = true; }, 1, "AR",
       [](const std::vector<Bytes>& f) {
         EXPECT_EQ(f[0].size(), 60u);
         EXPECT_EQ(f[0][13], 0x16);  // the 802.3 length still counts the frame unpadded
       }},
      {"every reply twice", [](DeviceFaults& x) { x.duplicateReplies = 1; }, 1, "ARR", nullptr},
      {"refused RID", [](DeviceFaults& x) { x.refuseRids = {0x7777}; }, 1, "AR",
       [](const std::vector<Bytes>& f) {
         EXPECT_EQ(f[1][27], 0x08);
         EXPECT_EQ(f[1].size(), 36u);
       }},
  };
  DeviceConfig c = Device();
  c.startInDownloadMode = true;
  c.replyResendWaitMs = 5000;  // no re-sends here, however slow the machine
  StartWith({c});
  uint16_t label = 0x100;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    sim().UpdateDevice(kDev, [&](DeviceConfig& d) {
      d.faults = DeviceFaults{};
      k.set(d.faults);
    });
    Bytes payload;
    wire::AppendU16Record(payload, 0x7777, label);
    const Bytes request = wire::BuildFrame(kDev, kPc, kClassWrite, label, 0, payload);
    for (int i = 0; i < k.sends; ++i) wire_->Send(request);
    // Wait until the device has taken every send and sent all it will send.
    const uint16_t sent = label;
    const size_t expected = std::strlen(k.frames);
    EXPECT_TRUE(sim().WaitForFrames([&](const FrameRecord& f) { return f.IsFromProgram() && f.label == sent; },
                                    static_cast<size_t>(k.sends), kHangLimit));
    EXPECT_TRUE(sim().WaitForFrames(
        [&](const FrameRecord& f) { return !f.IsFromProgram() && (f.label == sent || f.label == sent - 1); }, expected,
        kHangLimit));
    std::vector<Bytes> got;
    std::string kinds;
    size_t acked = 0;
    while (auto f = wire_->Read(got.size() < expected ? kHangLimit : milliseconds(30))) {
      const uint8_t cls = (*f)[k.name == std::string("short header") ? 22 : 24] & 7;
      kinds += cls == kClassAck ? "A" : "R";
      got.push_back(*f);
      if (cls != kClassAck) {  // acknowledged at once, as the program does, to its sender
        wire::Parsed p;
        ASSERT_TRUE(wire::ParseFrame(f->data(), f->size(), &p));
        wire_->Send(wire::BuildFrame(p.origin, kPc, kClassAck, p.label, 0, {}));
        ++acked;
      }
    }
    // The device has taken the acknowledgements before its faults change.
    EXPECT_TRUE(sim().WaitForFrames(
        [&](const FrameRecord& f) {
          return f.fate == FrameFate::kAckReceived && (f.label == sent || f.label == sent - 1);
        },
        acked, kHangLimit));
    EXPECT_EQ(kinds, k.frames);
    if (k.check && kinds == k.frames) k.check(got);
    ++label;
  }
  // Every reply was acknowledged, so none was sent again.
  EXPECT_EQ(sim().GetStats(kDev).repliesUnacknowledged, 0u);
  EXPECT_EQ(sim().CountFrames([](const FrameRecord& f) { return f.fate == FrameFate::kResent; }), 1u);
}

// Late acknowledgements: the device is busy with every third frame it applies (seed 0: the third,
// the sixth, ...). That frame's acknowledgement and reply go out late, and what arrives meanwhile
// (a copy of it, the next frame) is handled after them, in order.
TEST_F(DevSim, LateAcknowledgementKeepsTheDeviceBusy) {
  DeviceConfig c = Device();
  c.faults.lateAckEvery = 3;
  c.faults.seed = 0;
  c.replyResendWaitMs = 5000;  // no re-sends here, however slow the machine
  StartWith({c});
  Bytes payload;
  wire::AppendU16Record(payload, 0x7777, 1);
  wire_->Exchange(kClassWrite, 1, payload);
  wire_->Exchange(kClassWrite, 2, payload);
  const Bytes third = wire::BuildFrame(kDev, kPc, kClassWrite, 3, 0, payload);
  wire_->Send(third);
  wire_->Send(third);
  wire_->Send(wire::BuildFrame(kDev, kPc, kClassWrite, 4, 0, payload));
  std::vector<std::string> order;
  while (order.size() < 5) {
    auto f = wire_->Read(milliseconds(5000));
    ASSERT_TRUE(f) << ::testing::PrintToString(order);
    wire::Parsed p;
    ASSERT_TRUE(wire::ParseFrame(f->data(), f->size(), &p));
    const bool ack = (p.type & 7) == kClassAck;
    if (!ack) wire_->Send(wire::BuildFrame(p.origin, kPc, kClassAck, p.label, 0, {}));
    std::string entry(1, ack ? 'A' : 'R');
    entry += std::to_string(p.label);
    order.push_back(entry);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"A3", "R3", "A3", "A4", "R4"}));

  const Stats s = sim().GetStats(kDev);
  EXPECT_EQ(s.lateAcks, 1u);
  EXPECT_EQ(s.duplicates, 1u);
  EXPECT_EQ(s.applied, 4u);
  EXPECT_EQ(sim().CountFrames([](const FrameRecord& f) { return f.late; }), 1u);
  EXPECT_EQ(sim().CountFrames([](const FrameRecord& f) {
    return f.late && f.label == 3 && f.FrameClass() == kClassAck && f.fate == FrameFate::kApplied;
  }),
            1u);
}

TEST_F(DevSim, V16DownloadStoresTheFileAndRestarts) {
  DeviceConfig c = Device();
  c.restartDelayMs = 100;
  c.replyResendWaitMs = 500;
  // Chunk 1 loses its acknowledgement and the first send of its reply: the re-send under the
  // same label is acknowledged, not applied again, and the reply comes by the device's re-send.
  c.faults.dropOut = [](const FrameRecord& f) { return f.chunkIndex == 1 && f.fate == FrameFate::kApplied; };
  test::ScopedTempDir dir(false);
  SimulatorOptions options;
  options.storeDir = dir.path();
  StartWith({c}, options);
  // Enter download mode: the reply still in normal mode, the next acknowledgement in download mode.
  Bytes enter;
  wire::AppendU16Record(enter, kRidEnterDownloadMode, 1);
  EXPECT_EQ(wire_->Exchange(kClassWrite, 1, enter).type, kClassResponse);
  EXPECT_TRUE(sim().InDownloadMode(kDev));

  Bytes query;
  for (uint16_t rid : {kRidStartVkdDownload, kRidDownloadVkdChunk, kRidEndDownload, kRidStartImage})
    wire::AppendRidOnly(query, rid);
  auto q = wire_->Exchange(kClassRead, 2, query);
  EXPECT_EQ(q.type, kClassResponse | kTypeInDownloadMode);
  EXPECT_EQ(q.payload, (Bytes{3, 0, 0x00, 0x06, 0x21, 0x01, 1, 0, 3, 0, 0x00, 0x06, 0x22, 0x01, 1, 0,
                              3, 0, 0x00, 0x06, 0x49, 0x00, 1, 0, 3, 0, 0x00, 0x06, 0x48, 0x00, 1, 0}));

  // A file of 2885 bytes: chunks of 1442, 1442 and 1 byte at offsets 0, 1443 and 2886, the odd
  // chunk's length word half a word short and no padding byte.
  Bytes file(2885);
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 7 + 3);
  Bytes start = {4, 0, 0x21, 0x01};
  auto size = U32(2885), mode = U16(1);
  start.insert(start.end(), size.begin(), size.end());
  start.insert(start.end(), mode.begin(), mode.end());
  wire_->Exchange(kClassWrite, 3, start);
  uint32_t offset = 0;
  size_t pos = 0;
  uint16_t label = 4;
  while (pos < file.size()) {
    const uint16_t n = static_cast<uint16_t>(std::min<size_t>(1442, file.size() - pos));
    Bytes chunk = U16(static_cast<uint16_t>((n + 8) / 2));
    for (auto b : U16(kRidDownloadVkdChunk)) chunk.push_back(b);
    for (auto b : U32(offset)) chunk.push_back(b);
    for (auto b : U16(n)) chunk.push_back(b);
    chunk.insert(chunk.end(), file.begin() + pos, file.begin() + pos + n);
    if (pos == 1442) {
      const Bytes frame = wire::BuildFrame(kDev, kPc, kClassWrite, label, 0, chunk);
      wire_->Send(frame);
      EXPECT_FALSE(wire_->Read(kQuiet));
      wire_->Send(frame);
      auto ack = wire_->Read();
      ASSERT_TRUE(ack);
      EXPECT_EQ((*ack)[24], kClassAck | kTypeInDownloadMode);
      auto reply = wire_->Reply();
      ASSERT_TRUE(reply);
      EXPECT_EQ(reply->label, label);
      ++label;
    } else {
      wire_->Exchange(kClassWrite, label++, chunk);
    }
    offset += n + 1;
    pos += n;
  }
  Bytes end;
  wire::AppendU16Record(end, kRidEndDownload, 0);
  wire_->Exchange(kClassWrite, label++, end);
  Bytes image = {3, 0, 0x48, 0x00, 0, 0, 0, 0};
  EXPECT_EQ(wire_->Exchange(kClassWrite, label++, image).type, kClassResponse | kTypeInDownloadMode);

  DownloadRecord dl = sim().Download(kDev);
  ASSERT_EQ(dl.v16.size(), 1u);
  EXPECT_EQ(dl.v16[0].announcedSize, 2885u);
  EXPECT_EQ(dl.v16[0].mode, 1);
  EXPECT_EQ(dl.v16[0].data, file);
  EXPECT_EQ(dl.v16[0].chunks, (std::vector<std::pair<uint32_t, uint16_t>>{{0, 1442}, {1443, 1442}, {2886, 1}}));
  EXPECT_EQ(dl.v16[0].endValue, std::optional<uint16_t>(0));
  EXPECT_EQ(dl.startImageCount, 1);
  EXPECT_EQ(sim().GetStats(kDev).protocolAnomalies, 0u);
  EXPECT_EQ(sim().GetStats(kDev).duplicates, 1u);
  std::ifstream stored(dir.File("020000000002-v16-1.bin"), std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(stored), {}), file);

  // Back in normal mode after the restart delay, running the version the image's header carries.
  EXPECT_TRUE(WaitUntil([&] { return !sim().InDownloadMode(kDev); }));
  EXPECT_EQ(sim().GetStats(kDev).restarts, 1u);
  auto found = RecordsOf(wire_->Exchange(kClassRead, label++, DiscoveryPayload()));
  EXPECT_EQ(found[kRidFwVersionMajor], Bytes(file.begin() + 0x18, file.begin() + 0x1C));
  EXPECT_EQ(found[kRidFwVersionMinor], Bytes(file.begin() + 0x1C, file.begin() + 0x20));
}

// The power goes with a command: the command and all that follows while the device is dark are
// lost; it comes back in the mode asked for, fresh: no transfer open, a label seen before taken as
// new, and a restart starts the firmware it ran, the image it received never having ended.
TEST_F(DevSim, PowerLossAtACommand) {
  struct Case {
    bool answeredFirst;
    bool backInDownloadMode;
  };
  for (const Case c : {Case{false, true}, Case{false, false}, Case{true, true}}) {
    SCOPED_TRACE(testing::Message() << "answered first " << c.answeredFirst << ", back in download mode "
                                    << c.backInDownloadMode);
    DeviceConfig d = Device();
    d.startInDownloadMode = true;
    d.restartDelayMs = 50;
    d.fwMajor = 1, d.fwMinor = 6;
    PowerLoss loss;
    loss.atRid = kRidEndDownload;
    loss.answeredFirst = c.answeredFirst;
    loss.darkMs = 1000;  // room for the dark checks below on a slow machine
    loss.backInDownloadMode = c.backInDownloadMode;
    d.faults.powerLoss = loss;
    StartWith({d});
    wire_->ReadAll(kQuiet);

    Bytes file(100);
    for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i + 1);
    Bytes start;
    wire::AppendRecord(start, kRidStartVkdDownload, {100, 0, 0, 0, 1, 0});
    wire_->Exchange(kClassWrite, 1, start);
    Bytes chunk = {54, 0, 0x22, 0x01, 0, 0, 0, 0, 100, 0};
    chunk.insert(chunk.end(), file.begin(), file.end());
    wire_->Exchange(kClassWrite, 2, chunk);
    Bytes end;
    wire::AppendU16Record(end, kRidEndDownload, 0);
    if (c.answeredFirst) {
      wire_->Exchange(kClassWrite, 3, end);
    } else {
      wire_->Send(wire::BuildFrame(kDev, kPc, kClassWrite, 3, 0, end));
      EXPECT_FALSE(wire_->Read(kQuiet));
    }
    // Dark: discovery goes unanswered.
    wire_->Send(wire::BuildFrame(Mac::Discovery(), kPc, kClassRead, 4, 0, DiscoveryPayload()));
    EXPECT_FALSE(wire_->Read(kQuiet));
    EXPECT_EQ(sim().GetStats(kDev).powerLosses, 1u);
    EXPECT_GE(sim().CountFrames([](const FrameRecord& f) { return f.fate == FrameFate::kPowerLost; }), 1u);

    // Back after the dark time: the label of the end is new to it, and the download-mode bit says
    // how it came back.
    std::this_thread::sleep_for(milliseconds(loss.darkMs));
    const auto again = wire_->Exchange(kClassWrite, 3, end);
    EXPECT_EQ((again.type & kTypeInDownloadMode) != 0, c.backInDownloadMode);
    Bytes image = {3, 0, 0x48, 0x00, 0, 0, 0, 0};
    wire_->Exchange(kClassWrite, 6, image);
    EXPECT_TRUE(WaitUntil([&] { return !sim().InDownloadMode(kDev); }));
    auto found = RecordsOf(wire_->Exchange(kClassRead, 7, DiscoveryPayload()));
    EXPECT_EQ(found[kRidFwVersionMajor], U32(1));
    EXPECT_EQ(found[kRidFwVersionMinor], U32(6));
    EXPECT_EQ(sim().GetStats(kDev).powerLosses, 1u);
    sim().Stop();
  }
}

// The hooked frame: the n-th request of its class whose first record carries the RID. Its hook runs
// once as it arrives and it is lost; its re-send is taken as any frame is, and frames of another
// class with the same RID, or that come after it, are not counted.
TEST_F(DevSim, AHookRunsAndDropsTheNthFrameOfItsKind) {
  DeviceConfig d = Device();
  d.startInDownloadMode = true;
  auto runs = std::make_shared<std::atomic<int>>(0);
  FrameHook hook;
  hook.frameClass = kClassWrite;
  hook.rid = kRidEndDownload;
  hook.occurrence = 2;
  hook.hook = [runs] { ++*runs; };
  d.faults.onFrame = hook;
  StartWith({d});
  wire_->ReadAll(kQuiet);

  Bytes end;
  wire::AppendU16Record(end, kRidEndDownload, 1);
  Bytes query;
  wire::AppendRidOnly(query, kRidEndDownload);
  wire_->Exchange(kClassRead, 1, query);
  wire_->Exchange(kClassWrite, 2, end);
  EXPECT_EQ(*runs, 0);
  wire_->Send(wire::BuildFrame(kDev, kPc, kClassWrite, 3, 0, end));
  EXPECT_FALSE(wire_->Read(kQuiet)) << "the hooked frame is lost";
  wire_->Exchange(kClassWrite, 3, end);
  EXPECT_EQ(*runs, 1);
  wire_->Exchange(kClassWrite, 4, end);
  EXPECT_EQ(*runs, 1);
  EXPECT_EQ(sim().Download(kDev).endValues, (std::vector<uint16_t>{1, 1, 1}));
  const auto dropped = sim().Frames();
  EXPECT_EQ(std::count_if(dropped.begin(), dropped.end(),
                          [](const FrameRecord& f) { return f.fate == FrameFate::kDropped && f.label == 3; }),
            1);
  EXPECT_EQ(sim().GetStats(kDev).droppedIn, 1u);
}

TEST_F(DevSim, OlderDownloadWithAFailedChunk) {
  DeviceConfig c = Device();
  c.startInDownloadMode = true;
  c.protocol = QueryAnswer::kOlderCodeZero;
  c.faults.failChunkIndex = 1;
  c.faults.failChunkTimes = 1;
  c.faults.neverLeaveDownloadMode = true;
  StartWith({c});

  Bytes query;
  wire::AppendRidOnly(query, kRidStartVkdDownload);
  EXPECT_EQ(wire_->Exchange(kClassRead, 1, query).payload, (Bytes{3, 0, 0x00, 0x06, 0x21, 0x01, 0, 0}));

  Bytes startData(40);
  for (size_t i = 0; i < startData.size(); ++i) startData[i] = static_cast<uint8_t>(0x80 + i);
  Bytes start;
  wire::AppendRecord(start, kRidStartImageDownload, startData);
  ASSERT_EQ(start.size(), 44u);
  wire_->Exchange(kClassWrite, 2, start);
  wire_->Exchange(kClassDownloadData, 3, Bytes(1450, 0x11));
  // The second data frame fails once: none of its sends is acknowledged.
  const Bytes second = wire::BuildFrame(kDev, kPc, kClassDownloadData, 4, 0, Bytes(99, 0x22));
  wire_->Send(second);
  wire_->Send(second);
  EXPECT_TRUE(wire_->ReadAll(3 * kQuiet).empty());
  // The section sent again from its start record goes through.
  wire_->Exchange(kClassWrite, 5, start);
  wire_->Exchange(kClassDownloadData, 6, Bytes(1450, 0x11));
  wire_->Exchange(kClassDownloadData, 7, Bytes(99, 0x22));
  wire_->Exchange(kClassDownloadData, 8, Bytes());
  Bytes end;
  wire::AppendU16Record(end, kRidEndDownload, 0);
  wire_->Exchange(kClassWrite, 9, end);

  DownloadRecord dl = sim().Download(kDev);
  ASSERT_EQ(dl.sections.size(), 2u);
  EXPECT_EQ(dl.sections[0].frameSizes, (std::vector<uint16_t>{1450}));
  EXPECT_FALSE(dl.sections[0].endValue.has_value());
  const OlderSection& s = dl.sections[1];
  EXPECT_EQ(s.rid, kRidStartImageDownload);
  EXPECT_EQ(s.startData, startData);
  EXPECT_EQ(s.frameSizes, (std::vector<uint16_t>{1450, 99, 0}));
  Bytes expected(1450 + 99, 0x22);
  std::fill_n(expected.begin(), 1450, 0x11);
  EXPECT_EQ(s.data, expected);
  EXPECT_EQ(s.endValue, std::optional<uint16_t>(0));
  EXPECT_EQ(sim().CountFrames([](const FrameRecord& f) {
    return f.IsFromProgram() && f.label == 4 && f.fate == FrameFate::kIgnored;
  }),
            2u);
  EXPECT_TRUE(sim().InDownloadMode(kDev));
}

}  // namespace
}  // namespace nep::devsim
