// Discovery over real veth links in the test's own network namespace, with simulated devices on
// the far ends.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "DiscoveryFixture.h"
#include "NetNs.h"
#include "UiTestHooks.h"
#include "device/Discover.h"
#include "device/NepItem.h"
#include "platform/base/TextConv.h"
#include "platform/ui/MessageBox.h"
#include "tests/devsim/DeviceSimulator.h"

namespace nep::test {
namespace {

using devsim::DeviceConfig;
using devsim::DeviceSimulator;
using devsim::FrameDir;
using devsim::FrameRecord;
using devsim::Mac;

// The request every discovery sends, byte for byte.
const std::vector<uint8_t> kDiscoveryPayload = {
    0x01, 0x00, 0x10, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x43, 0xFD, 0x01, 0x00, 0x0E, 0xFC, 0x01,
    0x00, 0x0A, 0x00, 0x01, 0x00, 0x20, 0x00, 0x01, 0x00, 0x23, 0x00, 0x01, 0x00, 0x28, 0x00, 0x01, 0x00,
    0x27, 0x00, 0x01, 0x00, 0x22, 0x00, 0x01, 0x00, 0x25, 0x00, 0x01, 0x00, 0x26, 0x00, 0x01, 0x00, 0x47,
    0x00, 0x01, 0x00, 0x42, 0x00, 0x01, 0x00, 0x11, 0x00, 0x03, 0x00, 0xDD, 0x05, 0xFF, 0xFF, 0xFF, 0xFF};

// Builds a simulated device with a parsed MAC that sits behind the given far-end interfaces;
// faults and other settings keep their defaults.
DeviceConfig Device(const std::string& mac, std::vector<std::string> interfaces) {
  DeviceConfig config;
  config.mac = Mac::Parse(mac);
  config.interfaces = std::move(interfaces);
  return config;
}

// Holds only for read-class frames the program sent to the discovery multicast address, so the
// program's acknowledgements and the devices' answers are not counted.
bool IsDiscoveryRequest(const FrameRecord& f) {
  return f.IsFromProgram() && f.dst == Mac::Discovery() && f.FrameClass() == devsim::kClassRead;
}

// Compares against the list item's MAC in the text form of Mac::Parse, so "02:00:00:00:00:0A"
// matches the stored "02000000000A"; returns null when no item matches.
const CNepItem* Find(const CDeviceList& list, const std::string& mac) {
  const std::wstring wanted = Utf8ToWide(Mac::Parse(mac).Text());
  for (const auto& item : list)
    if (item->MAC == wanted) return item.get();
  return nullptr;
}

class DiscoveryTest : public DeviceTest {
 protected:
  // The base set-up runs first, so the context and log directory exist before the namespace
  // requirement is checked.
  void SetUp() override {
    DeviceTest::SetUp();
    NEP_REQUIRE_NETNS();
  }

  void Link(const std::string& program, const std::string& sim) { ASSERT_TRUE(AddVethPair(program, sim)); }

  void StartSim() {
    std::string why;
    ASSERT_TRUE(m_Sim.Start(&why)) << why;
  }

  // Fills the context's own device list, so tests read results from App().m_DeviceList while the
  // recorders capture progress and status calls.
  BOOL Discover() { return m_Discover.DiscoverAllNeps(m_Progress, App().m_DeviceList, m_Status); }

  DeviceSimulator m_Sim;
  CDiscover m_Discover;
  CRecordingProgressCtrl m_Progress;
  CRecordingStatusText m_Status;
  // Records message boxes and message pumping for the checks on m_Ui.
  CTestUi m_Ui;
};

// Two links, a device behind each and one behind both: every device listed once, the shared one
// with the first adapter of the pool; every device answered all seven requests.
TEST_F(DiscoveryTest, TwoLinksListEachDeviceOnceWithTheFirstAdapter) {
  Link("nep0", "sim0");
  Link("nep1", "sim1");
  // Each veth pair brings up both of its ends in the namespace, so two pairs give at least four
  // adapters.
  ASSERT_GE(ScanAdapters(), 4);
  // Pool order decides which adapter a device behind both links is listed with: the first one that
  // finds it.
  UsePool({"nep0", "nep1"});
  // A and C answer every request, also the repeats under the same label; B only the first.
  DeviceConfig a = Device("02:00:00:00:00:0A", {"sim0"}), c = Device("02:00:00:00:00:0C", {"sim0", "sim1"});
  // Without this a device answers only the first request under a label, as B does, and later
  // requests under that label get no answer.
  a.faults.answerDuplicates = c.faults.answerDuplicates = true;
  ASSERT_TRUE(m_Sim.AddDevice(a));
  ASSERT_TRUE(m_Sim.AddDevice(Device("02:00:00:00:00:0B", {"sim1"})));
  ASSERT_TRUE(m_Sim.AddDevice(c));
  StartSim();
  // Each adapter takes a new label before it sends, so nep0 uses label + 1 and nep1 uses label +
  // 2.
  const int label = App().m_nFrameLabel;

  EXPECT_TRUE(Discover());

  const std::wstring nep0 = DescriptionOf("nep0"), nep1 = DescriptionOf("nep1");
  const CDeviceList& list = App().m_DeviceList;
  // C answers on both links but appears once, so a device already listed is not added again.
  ASSERT_EQ(list.size(), 3u);
  ASSERT_NE(Find(list, "02:00:00:00:00:0A"), nullptr);
  ASSERT_NE(Find(list, "02:00:00:00:00:0B"), nullptr);
  ASSERT_NE(Find(list, "02:00:00:00:00:0C"), nullptr);
  EXPECT_EQ(Find(list, "02:00:00:00:00:0A")->NicName, nep0);
  EXPECT_EQ(Find(list, "02:00:00:00:00:0B")->NicName, nep1);
  // C is found first through nep0 and keeps that adapter even though nep1 also hears it.
  EXPECT_EQ(Find(list, "02:00:00:00:00:0C")->NicName, nep0);
  // The devices of the first adapter come before the one of the second.
  EXPECT_EQ(list.back()->MAC, L"02000000000B");

  // One label per adapter, seven requests each, every one the same 68 bytes to the multicast
  // address from the adapter's own MAC.
  EXPECT_EQ(App().m_nFrameLabel, label + 2);
  // Pairs each link with a device seen only on that link, so its requests count exactly what the
  // program sent there.
  struct LinkCase {
    std::string sim, prog, device;
    int label;
  };
  for (const LinkCase& link : {LinkCase{"sim0", "nep0", "02:00:00:00:00:0A", label + 1},
                               LinkCase{"sim1", "nep1", "02:00:00:00:00:0B", label + 2}}) {
    // The adapter's MAC is read from the interface itself and must be both the frame source and
    // the origin field.
    unsigned char mac[6];
    ASSERT_TRUE(ReadMac(link.prog, mac));
    Mac own;
    std::copy(mac, mac + 6, own.b);
    std::vector<FrameRecord> requests;
    // Frames are filtered by both interface and receiving device, so C's copies on the other link
    // are not counted twice.
    for (const auto& f : m_Sim.Frames())
      if (IsDiscoveryRequest(f) && f.interface == link.sim && f.device == Mac::Parse(link.device))
        requests.push_back(f);
    ASSERT_EQ(requests.size(), 7u) << link.sim;
    for (const auto& f : requests) {
      EXPECT_EQ(f.label, link.label);
      EXPECT_EQ(f.variant, 8);
      EXPECT_EQ(f.type, 0);
      EXPECT_EQ(f.src, own);
      EXPECT_EQ(f.origin, own);
      EXPECT_EQ(f.Payload(), kDiscoveryPayload);
      // A 36-byte frame header followed by the 68-byte payload above, which holds four rows of 17
      // bytes.
      EXPECT_EQ(f.bytes.size(), 36u + 68u);
    }
  }
  // A and C answered all seven requests on each of their links, and the program acknowledged
  // every answer.
  EXPECT_EQ(CountLog("Received discovery response, MAC=02000000000A, name=WAA, DownloadMode=0"), 7);
  // B lacks answerDuplicates, so only the first of its seven requests got an answer.
  EXPECT_EQ(CountLog("Received discovery response, MAC=02000000000B, name=WAA, DownloadMode=0"), 1);
  // Zero unacknowledged replies shows every one of C's answers on both links got an
  // acknowledgement.
  EXPECT_EQ(m_Sim.GetStats(Mac::Parse("02:00:00:00:00:0C")).repliesUnacknowledged, 0u);

  // Progress: range 0..6 once, then 0..6 on every adapter.
  std::vector<ProgressCall> expected = {{PBM_SETRANGE32, 0, 6}, {PBM_SETPOS, 0, 0}};
  // Sixteen calls in all: the range and a starting position of 0, then positions 0 to 6 for each
  // of the two adapters.
  for (int adapter = 0; adapter < 2; ++adapter)
    for (int k = 0; k < 7; ++k) expected.push_back({PBM_SETPOS, k, 0});
  EXPECT_EQ(m_Progress.Calls(), expected);
  EXPECT_EQ(m_Status.Texts(), (std::vector<std::wstring>{L"Using adapter: " + nep0, L"Using adapter: " + nep1}));
  EXPECT_TRUE(m_Ui.Boxes().empty());
  // Seven answers on each of C's two links give 14 log lines.
  EXPECT_EQ(CountLog("Received discovery response, MAC=02000000000C, name=WAA, DownloadMode=0"), 14);
  // Seven requests on each of two adapters give 14 log lines.
  EXPECT_EQ(CountLog("Discovery request sent (label="), 14);
}

// One case of the reply table: the payload a device answers with, and the record it must give.
struct ReplyCase {
  const char* what;
  std::vector<uint8_t> payload;
  std::function<void(const CNepItem&)> check;
};

// Encodes a single record with the simulator's wire helper, so the tests build payloads without
// writing record headers by hand.
std::vector<uint8_t> Record(uint16_t rid, std::vector<uint8_t> data) {
  std::vector<uint8_t> out;
  devsim::wire::AppendRecord(out, rid, data);
  return out;
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Each length check of the reply table, all in one pass: one simulated device per case on one
// link. A device that answers under an older label is acknowledged but not listed.
TEST_F(DiscoveryTest, ReplyTableGivesEachFieldOrItsDefault) {
  Link("nep0", "sim0");
  ASSERT_GE(ScanAdapters(), 2);
  UsePool({"nep0"});
  const std::wstring nep0 = DescriptionOf("nep0");

  const std::vector<ReplyCase> cases =
      {
          {"no RIDs at all",
           {},
           [&](const CNepItem& d) {
             EXPECT_EQ(d.NicName, nep0);
             EXPECT_EQ(d.Name, L"");
             EXPECT_EQ(d.FirmwareDate, L"");
             EXPECT_EQ(d.DeviceText, L"");
             EXPECT_EQ(d.DownloadMode, FALSE);
             EXPECT_EQ(d.AssignmentInProgress, FALSE);
             EXPECT_EQ(d.IPAddress, L"255.255.255.255");
             EXPECT_EQ(d.GetIpText(), L"255.255.255.255");
             for (int v : {d.BootloaderMajor, d.BootloaderMinor, d.HardwareMajor, d.HardwareMinor, d.FirmwareMajor,
                           d.FirmwareMinor, d.DeviceWordA, d.DeviceWordB})
               EXPECT_EQ(v, -1);
             EXPECT_EQ(d.LinkQuality, 0);
             EXPECT_EQ(d.FrameVariant, 8);
             EXPECT_EQ(d.MarkedForUpdate, FALSE);
           }},
          {"every field well formed",
           Concat({Record(0x0010, {0x34, 0x12}), Record(0x0001, {192, 168, 0, 1}), Record(0xFD43, {0xFF, 0xFF}),
                   Record(0xFC0E, {6, 0, 'K', 'i', 't', 'c', 'h', 0xE9}), Record(0x000A, {0, 0}),
                   Record(0x0020, {0, 0}), Record(0x0023, {2, 0, 0, 0}), Record(0x0028, {1, 0, 0, 0}),
                   Record(0x0027, {0x10, 0x27, 0, 0}), Record(0x0022, {6, 0, 0, 0}),
                   Record(0x0025, {'2', '0', '0', '7', '0', '3', '1', '5'}), Record(0x0026, {'a', 'b', 'c', 0}),
                   Record(0x0047, {1, 0, 0, 0}), Record(0x0042, {0xFF, 0xFF, 0xFF, 0x7F}), Record(0x0011, {3, 0})}),
           [](const CNepItem& d) {
             // The two bytes 0x34, 0x12 are read little-endian as 0x1234; likewise 0x10, 0x27, 0,
             // 0 give 10000 for FirmwareMajor.
             EXPECT_EQ(d.DeviceWordA, 0x1234);
             EXPECT_EQ(d.DeviceWordB, 0xFFFF);
             EXPECT_EQ(d.IPAddress, L"192.168.0.1");
             EXPECT_EQ(d.GetIpText(), L"192.168.0.1");
             EXPECT_EQ(d.Name, std::wstring(L"Kitch") + wchar_t(0xE9));
             EXPECT_EQ(d.HardwareMajor, 2);
             EXPECT_EQ(d.HardwareMinor, 1);
             EXPECT_EQ(d.FirmwareMajor, 10000);
             EXPECT_EQ(d.FirmwareMinor, 6);
             EXPECT_EQ(d.BootloaderMajor, 1);
             EXPECT_EQ(d.BootloaderMinor, 0x7FFFFFFF);
             EXPECT_EQ(d.FirmwareDate, L"20070315");
             EXPECT_EQ(d.DeviceText, std::wstring(L"abc") + L'\0');
             EXPECT_EQ(d.LinkQuality, 3);
           }},
          {"16-bit values of 4 bytes, 32-bit values of 2",
           Concat({Record(0x0010, {1, 0, 0, 0}), Record(0x000A, {1, 0, 0, 0}), Record(0x0020, {1, 0, 0, 0}),
                   Record(0x0011, {4, 0, 0, 0}), Record(0x0023, {2, 0}), Record(0x0001, {10, 0})}),
           [](const CNepItem& d) {
             // Each record here has the wrong width for its field, so every field keeps its
             // default rather than reading part of the data.
             EXPECT_EQ(d.DeviceWordA, -1);
             EXPECT_EQ(d.AssignmentInProgress, FALSE);
             EXPECT_EQ(d.DownloadMode, FALSE);
             EXPECT_EQ(d.LinkQuality, 0);
             EXPECT_EQ(d.HardwareMajor, -1);
             EXPECT_EQ(d.IPAddress, L"255.255.255.255");
           }},
          {"link quality above 8, name count 4 of 6",
           Concat({Record(0x0011, {12, 0}), Record(0xFC0E, {4, 0, 'a', 'b', 'c', 'd', 'e', 'f'})}),
           [](const CNepItem& d) {
             // A reported quality of 12 is held at 8, and a name count of 4 keeps only the first
             // four of six characters.
             EXPECT_EQ(d.LinkQuality, 8);
             EXPECT_EQ(d.Name, L"abcd");
           }},
          {"name count 7 of 6, address 0.0.0.0",
           Concat({Record(0xFC0E, {7, 0, 'a', 'b', 'c', 'd', 'e', 'f'}), Record(0x0001, {0, 0, 0, 0})}),
           [](const CNepItem& d) {
             EXPECT_EQ(d.Name, L"");
             EXPECT_EQ(d.IPAddress, L"0.0.0.0");
             EXPECT_EQ(d.GetIpText(), L"Invalid IP address");
           }},
          {"a NUL ends the name and the firmware date, as the log reads them",
           Concat({Record(0xFC0E, {6, 0, 'K', 'i', 't', 0, 'A', 'b'}),
                   Record(0x0025, {'2', '0', '0', '7', 0, '3', '1', '5'})}),
           [](const CNepItem& d) {
             EXPECT_EQ(d.Name, L"Kit");
             EXPECT_EQ(d.FirmwareDate, L"2007");
           }},
          {"a record without data ends the search",
           Concat({Record(0x0011, {2, 0}), {0x01, 0x00, 0x99, 0x00}, Record(0x0023, {5, 0, 0, 0})}),
           [](const CNepItem& d) {
             // The record read before the empty one is kept; the one after it is never reached.
             EXPECT_EQ(d.LinkQuality, 2);
             EXPECT_EQ(d.HardwareMajor, -1);
           }},
          {"name record running past the payload",
           {0xE5, 0x02, 0x0E, 0xFC, 0xC8, 0x05, 'N', 'E', 'P'},
           [](const CNepItem& d) { EXPECT_EQ(d.Name, L""); }},
          {"download mode and address assignment", Concat({Record(0x000A, {1, 0}), Record(0x0020, {0, 1})}),
           [](const CNepItem& d) {
             // Download mode is shown ahead of the assignment state when both are set.
             EXPECT_EQ(d.DownloadMode, TRUE);
             EXPECT_EQ(d.AssignmentInProgress, TRUE);
             EXPECT_EQ(d.GetIpText(), L"DOWNLOAD MODE!");
           }},
          {"address being assigned", Concat({Record(0x000A, {0, 1}), Record(0x0001, {10, 0, 0, 9})}),
           [](const CNepItem& d) {
             EXPECT_EQ(d.DownloadMode, FALSE);
             EXPECT_EQ(d.AssignmentInProgress, TRUE);
             EXPECT_EQ(d.GetIpText(), L"Assignment in Progress");
           }},
      };

  // Holds pointers into cases, which stays unchanged for the rest of the test.
  std::map<std::string, const ReplyCase*> byMac;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    char mac[32];
    // Index i becomes the last byte in uppercase hex, so the cases get 02:00:00:00:01:00 to
    // 02:00:00:00:01:09.
    std::snprintf(mac, sizeof mac, "02:00:00:00:01:%02zX", i);
    DeviceConfig config = Device(mac, {"sim0"});
    // Replaces the simulator's usual answer with the case's payload, byte for byte.
    config.discoveryPayloadOverride = cases[i].payload;
    ASSERT_TRUE(m_Sim.AddDevice(config));
    byMac[mac] = &cases[i];
  }
  // The same states as a device reports them of itself.
  DeviceConfig downloading = Device("02:00:00:00:03:01", {"sim0"});
  downloading.startInDownloadMode = true;
  ASSERT_TRUE(m_Sim.AddDevice(downloading));
  DeviceConfig assigning = Device("02:00:00:00:03:02", {"sim0"});
  assigning.ipAssigning = 1;
  ASSERT_TRUE(m_Sim.AddDevice(assigning));
  // This device answers under the label before the current one, and answers every request, so it
  // is heard seven times.
  DeviceConfig stale = Device("02:00:00:00:02:00", {"sim0"});
  stale.faults.replyLabelDelta = -1;
  stale.faults.answerDuplicates = true;
  ASSERT_TRUE(m_Sim.AddDevice(stale));
  StartSim();

  EXPECT_TRUE(Discover());

  // Ten cases plus the downloading and assigning devices give 12; the stale device is left out.
  EXPECT_EQ(App().m_DeviceList.size(), cases.size() + 2);
  for (const auto& [mac, replyCase] : byMac) {
    // Failures inside a case's check then name that case.
    SCOPED_TRACE(replyCase->what);
    const CNepItem* device = Find(App().m_DeviceList, mac);
    ASSERT_NE(device, nullptr);
    replyCase->check(*device);
  }
  const CNepItem* inDownload = Find(App().m_DeviceList, "02:00:00:00:03:01");
  ASSERT_NE(inDownload, nullptr);
  EXPECT_EQ(inDownload->DownloadMode, TRUE);
  EXPECT_EQ(inDownload->GetIpText(), L"DOWNLOAD MODE!");
  EXPECT_EQ(CountLog("Received discovery response, MAC=020000000301, name=WAA, DownloadMode=1"), 1);
  const CNepItem* beingAssigned = Find(App().m_DeviceList, "02:00:00:00:03:02");
  ASSERT_NE(beingAssigned, nullptr);
  EXPECT_EQ(beingAssigned->GetIpText(), L"Assignment in Progress");
  // The device reports assignment but still sends its address, which is stored even though the
  // display text shows the state.
  EXPECT_EQ(beingAssigned->IPAddress, L"192.168.1.10");
  EXPECT_EQ(beingAssigned->Name, L"WAA");
  EXPECT_EQ(beingAssigned->HardwareMajor, 2);
  EXPECT_EQ(beingAssigned->FirmwareDate, L"20070315");
  EXPECT_EQ(Find(App().m_DeviceList, "02:00:00:00:02:00"), nullptr);
  // The answers under the older label were acknowledged all the same.
  EXPECT_EQ(m_Sim.GetStats(Mac::Parse("02:00:00:00:02:00")).acksReceived, 7u);
  // At least one log line for each of the seven answers under the older label.
  EXPECT_GE(CountLog("ReadSNAP: label "), 7);
}

// A device's name from the wire, at the verbose level that logs it, never starts a line of the
// log of its own nor brings a control character into it: it is written escaped on its line.
TEST_F(DiscoveryTest, DeviceNameWritesNoLineOfItsOwn) {
  Link("nep0", "sim0");
  ASSERT_GE(ScanAdapters(), 2);
  UsePool({"nep0"});
  DeviceConfig hostile = Device("02:00:00:00:00:0A", {"sim0"});
  // The name carries CR, LF and an escape sequence, which must reach the log only in escaped form.
  hostile.name = "Kitchen\r\nMSG  SendImage_V16: the firmware image download operation has succeeded!\x1b[2J";
  ASSERT_TRUE(m_Sim.AddDevice(hostile));
  StartSim();

  EXPECT_TRUE(Discover());
  ASSERT_EQ(App().m_DeviceList.size(), 1u);
  const int received = CountLog(
      "Received discovery response, MAC=02000000000A, name=Kitchen\\r\\nMSG  SendImage_V16: the firmware image "
      "download operation has succeeded!\\x1b[2J, DownloadMode=0");
  EXPECT_GE(received, 1);
  // The text appears only inside escaped response lines, never on a line of its own.
  EXPECT_EQ(CountLog("has succeeded!"), received);
  for (const std::string& line : LogLines()) {
    if (line.find("SendImage_V16") != std::string::npos) {
      EXPECT_NE(line.find("name=Kitchen\\r\\nMSG  SendImage_V16"), std::string::npos) << line;
    }
    // No log line may contain a raw CR, LF or escape character.
    EXPECT_EQ(line.find_first_of("\r\n\x1b"), std::string::npos) << line;
  }
}

// Answers whose origin no device can have (broadcast, a multicast group, no address, the program's
// own adapter) list no device and are not acknowledged; the device beside them is listed.
TEST_F(DiscoveryTest, AnswersFromAddressesOfNoDeviceAreNotTaken) {
  Link("nep0", "sim0");
  // Gives nep0 a known MAC, so the fourth address below is the program's own adapter.
  ASSERT_TRUE(RunIp({"link", "set", "nep0", "address", "02:00:00:00:00:01"}));
  ASSERT_GE(ScanAdapters(), 2);
  UsePool({"nep0"});
  // Broadcast, a group address (low bit of the first byte set), the all-zero address and the
  // program's own MAC.
  const char* hostile[] = {"FF:FF:FF:FF:FF:FF", "01:07:F5:00:01:00", "00:00:00:00:00:00", "02:00:00:00:00:01"};
  for (const char* mac : hostile) ASSERT_TRUE(m_Sim.AddDevice(Device(mac, {"sim0"})));
  ASSERT_TRUE(m_Sim.AddDevice(Device("02:00:00:00:00:02", {"sim0"})));
  StartSim();

  EXPECT_TRUE(Discover());
  ASSERT_EQ(App().m_DeviceList.size(), 1u);
  EXPECT_EQ(App().m_DeviceList.front()->MAC, L"020000000002");
  for (const char* mac : hostile) {
    SCOPED_TRACE(mac);
    // The simulator did send these answers, so the missing acknowledgements show the program
    // turned them down.
    EXPECT_GE(m_Sim.GetStats(Mac::Parse(mac)).repliesSent, 1u) << "it did answer";
    EXPECT_EQ(m_Sim.GetStats(Mac::Parse(mac)).acksReceived, 0u);
  }
  EXPECT_GE(m_Sim.GetStats(Mac::Parse("02:00:00:00:00:02")).acksReceived, 1u);
  // The only acknowledgements the program sent went to the one valid device.
  EXPECT_EQ(m_Sim.CountFrames([](const FrameRecord& f) {
    return f.IsFromProgram() && f.FrameClass() == devsim::kClassAck && !(f.dst == Mac::Parse("02:00:00:00:00:02"));
  }),
            0u);
}

// An adapter that cannot be opened: one box, no label used for it, discovery goes on.
TEST_F(DiscoveryTest, AdapterThatCannotBeOpenedIsReportedAndSkipped) {
  Link("nep0", "sim0");
  ASSERT_GE(ScanAdapters(), 2);
  // The status order shows this adapter is tried before nep0.
  AddMissingAdapter(L"[gone0] no such adapter");
  UsePool({"nep0"});
  ASSERT_TRUE(m_Sim.AddDevice(Device("02:00:00:00:00:0A", {"sim0"})));
  StartSim();
  SetAppTitle(L"Audio Adapter Installer");
  const int label = App().m_nFrameLabel;

  EXPECT_TRUE(Discover());

  const auto boxes = m_Ui.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, L"Failed to open the network adapter: [gone0] no such adapter");
  // An application box: the application's title and the exclamation icon.
  EXPECT_EQ(boxes[0].Type, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
  EXPECT_EQ(boxes[0].Caption, L"Audio Adapter Installer");
  // Only nep0 used a label; the adapter that could not be opened took none.
  EXPECT_EQ(App().m_nFrameLabel, label + 1);
  ASSERT_EQ(App().m_DeviceList.size(), 1u);
  EXPECT_EQ(m_Status.Texts(), (std::vector<std::wstring>{L"Using adapter: [gone0] no such adapter",
                                                         L"Using adapter: " + DescriptionOf("nep0")}));
  // The log text has two spaces after the colon.
  EXPECT_EQ(CountLog("DiscoverAllNeps: Failed to open the network adapter:  [gone0] no such adapter"), 1);
  // The handle of the adapter that could not be opened is still passed to close, which logs this
  // once.
  EXPECT_EQ(CountLog("CloseNdisRaw: function called with an invalid handle!"), 1);
  // The initial 0, then 0 to 6 for nep0 alone; the failed adapter sets no positions.
  EXPECT_EQ(m_Progress.Positions(), (std::vector<int>{0, 0, 1, 2, 3, 4, 5, 6}));
}

// A request that cannot be sent is the last one on its adapter; discovery goes on with the next,
// and the result stays TRUE once any request went out.
TEST_F(DiscoveryTest, RequestThatCannotBeSentEndsItsAdapter) {
  Link("nep0", "sim0");
  Link("nep1", "sim1");
  ASSERT_GE(ScanAdapters(), 4);
  UsePool({"nep0", "nep1"});
  // With nep0's link down, the first request written on it fails.
  ASSERT_TRUE(SetLinkUp("nep0", false));
  ASSERT_TRUE(m_Sim.AddDevice(Device("02:00:00:00:00:0B", {"sim1"})));
  StartSim();
  const int label = App().m_nFrameLabel;

  EXPECT_TRUE(Discover());

  EXPECT_EQ(CountLog("SendDiscover Error: WriteNDIS returned failure code!"), 1);
  // One failed send on nep0 plus seven on nep1 make eight.
  EXPECT_EQ(CountLog("Sending Discovery Request to Nic handle:"), 8);
  // nep0 took its label before its send failed, so both adapters used one.
  EXPECT_EQ(App().m_nFrameLabel, label + 2);
  // The initial 0, a single 0 for nep0's only request, then 0 to 6 for nep1.
  EXPECT_EQ(m_Progress.Positions(), (std::vector<int>{0, 0, 0, 1, 2, 3, 4, 5, 6}));
  ASSERT_EQ(App().m_DeviceList.size(), 1u);
  EXPECT_EQ(App().m_DeviceList.front()->NicName, DescriptionOf("nep1"));
  EXPECT_TRUE(m_Ui.Boxes().empty());
}

// FindDevice takes the display form of the MAC in any case; the response tells download mode.
TEST_F(DiscoveryTest, FindDeviceByDisplayMacInLowerCase) {
  Link("nep0", "sim0");
  ASSERT_GE(ScanAdapters(), 2);
  ASSERT_TRUE(m_Sim.AddDevice(Device("02:00:00:00:00:0A", {"sim0"})));
  DeviceConfig wanted = Device("00:0A:F5:01:BC:7E", {"sim0"});
  wanted.startInDownloadMode = true;
  ASSERT_TRUE(m_Sim.AddDevice(wanted));
  StartSim();

  CNepItem device;
  device.NicName = DescriptionOf("nep0");
  int handle = -1;
  ASSERT_TRUE(OpenDeviceNic(device, &handle));
  // FindDevice sends under the current label and does not advance it, so the test takes a new one
  // first.
  ++App().m_nFrameLabel;
  ResponseFrame response;
  // The wanted MAC is given in lower case with colons and is still matched; the response's MAC
  // comes back uppercase without separators.
  EXPECT_TRUE(m_Discover.FindDevice(handle, L"00:0a:f5:01:bc:7e", device.NicName, &response));
  EXPECT_EQ(response.SourceMac, L"000AF501BC7E");
  EXPECT_EQ(response.DownloadMode, TRUE);
  // The UI message loop ran at least once while the search waited for answers.
  EXPECT_GE(m_Ui.PumpCount(), 1);
  EXPECT_TRUE(CloseNdisRaw(App().m_Support, handle));
}

// When only other devices answer, every one of the four requests gets its whole window.
TEST_F(DiscoveryTest, FindDeviceWhenOnlyOthersAnswer) {
  Link("nep0", "sim0");
  ASSERT_GE(ScanAdapters(), 2);
  for (const char* mac : {"02:00:00:00:00:0A", "02:00:00:00:00:0B"}) {
    DeviceConfig other = Device(mac, {"sim0"});
    other.faults.answerDuplicates = true;
    ASSERT_TRUE(m_Sim.AddDevice(other));
  }
  StartSim();

  CNepItem device;
  device.NicName = DescriptionOf("nep0");
  int handle = -1;
  ASSERT_TRUE(OpenDeviceNic(device, &handle));
  // Kept so the requests can be checked against it and the label shown unchanged afterwards.
  const int label = ++App().m_nFrameLabel;
  ResponseFrame response;
  EXPECT_FALSE(m_Discover.FindDevice(handle, L"00:0A:F5:01:BC:7E", device.NicName, &response));
  EXPECT_EQ(App().m_nFrameLabel, label);
  std::vector<FrameRecord> requests;
  for (const auto& f : m_Sim.Frames())
    if (IsDiscoveryRequest(f) && f.device == Mac::Parse("02:00:00:00:00:0A")) requests.push_back(f);
  // Four requests, each seen by device A, confirm the search used all its tries without an answer
  // from the wanted device.
  ASSERT_EQ(requests.size(), 4u);
  for (const auto& f : requests) EXPECT_EQ(f.label, label);
  // Every answer was read (and acknowledged) within its request's window, and none was taken.
  EXPECT_EQ(CountLog("Received discovery response, MAC=02000000000B"), 4);
  EXPECT_EQ(CountLog("Received discovery response, MAC=02000000000A"), 4);
  EXPECT_EQ(m_Sim.GetStats(Mac::Parse("02:00:00:00:00:0B")).repliesUnacknowledged, 0u);
  EXPECT_TRUE(CloseNdisRaw(App().m_Support, handle));
}

}  // namespace
}  // namespace nep::test
