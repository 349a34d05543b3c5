// The raw-frame wrapper and the frame format against the scripted packet library: adapters found
// by description, the adapter cache, the source of sent frames, the scan with its retries, and the
// support library's failures as the program reports them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>

#include "DeviceTestSupport.h"
#include "FakePacketLibrary.h"
#include "UiTestHooks.h"
#include "device/FrameExchange.h"
#include "device/FrameFormat.h"
#include "device/NepiSupport.h"
#include "netsupport/NepiSupp.h"
#include "platform/base/TextConv.h"

namespace {

using nep::test::CountLogLines;

packetlib::FakeAdapter Adapter(const std::string& name, BYTE last, const std::string& description = "") {
  packetlib::FakeAdapter adapter;
  adapter.name = name;
  adapter.description = description;
  adapter.mac = {0x02, 0x00, 0x00, 0x00, 0x00, last};
  return adapter;
}

class SupportFake : public ::testing::Test {
 protected:
  SupportFake() : m_Installed(m_Fake) {}

  // Scripts the adapters and scans them as GetNumAdapters does, without its pause.
  void Scan(std::initializer_list<packetlib::FakeAdapter> adapters) {
    for (const auto& adapter : adapters) m_Fake.AddAdapter(adapter);
    Support().EnsureSupportInit();
    UINT count = 0;
    ASSERT_TRUE(NEPISUPP_ScanForEthernetAdapters(&count, FALSE));
    Support().m_NumAdapters = static_cast<int>(count);
    m_Fake.ClearRecords();
  }

  CNepiSupport& Support() { return m_App.App().m_Support; }

  int OpenCalls(const std::string& name) {
    const auto calls = m_Fake.Calls();
    return static_cast<int>(std::count(calls.begin(), calls.end(), "open " + name));
  }

  nep::test::ScopedTempDir m_Dir;
  nep::test::TestDeviceApp m_App;
  packetlib::FakePacketLibrary m_Fake;
  packetlib::ScopedFakePlatform m_Installed;
};

TEST_F(SupportFake, SetUpLogsTheLibraryVersionOnce) {
  CNepiSupport& support = Support();
  EXPECT_EQ(support.m_NumAdapters, 0);
  support.EnsureSupportInit();
  support.EnsureSupportInit();
  EXPECT_EQ(support.m_NumAdapters, -1);
  const BYTE snap[] = {0xAA, 0xAA, 0x03, 0x00, 0x07, 0xF5, 0x00, 0x00};
  EXPECT_EQ(0, std::memcmp(support.m_SnapHeader, snap, sizeof snap));
  EXPECT_EQ(CountLogLines("The version of the network I/F DLL is 10028"), 1u);
}

TEST_F(SupportFake, OpensTheFirstAdapterWhoseDescriptionContainsTheText) {
  Scan({Adapter("eth0", 1, "Fast Ethernet Adapter 10"), Adapter("eth1", 2, "Fast Ethernet Adapter 1")});
  int handle = 99;
  ASSERT_EQ(OpenNdisDeviceByDesc("Fast Ethernet Adapter 1", Support(), &handle), TRUE);
  EXPECT_EQ(handle, 0);
  EXPECT_EQ(OpenCalls("eth0"), 1);
  EXPECT_EQ(Support().m_LastMac, L"020000000001");
  EXPECT_EQ(CountLogLines("OpenNdisDeviceByDesc: NIC Fast Ethernet Adapter 10 is NIC 0"), 1u);
  EXPECT_EQ(CountLogLines("WRN  OpenNdisDeviceByDesc: adding a new nic to the pool (Nic 0); (adapter index/handle 0)."),
            1u);
  EXPECT_EQ(CountLogLines("WRN  OpenNdisDeviceByDesc: opening adapter 0"), 1u);

  // An empty text opens the first adapter with a description.
  CloseNdisRaw(Support(), handle);
  ASSERT_EQ(OpenNdisDeviceByDesc("", Support(), &handle), TRUE);
  EXPECT_EQ(handle, 0);

  int missing = 5;
  EXPECT_EQ(OpenNdisDeviceByDesc("Token Ring", Support(), &missing), FALSE);
  EXPECT_EQ(missing, -1);
  EXPECT_EQ(CountLogLines("WRN  OpenNdisDeviceByDesc: device Token Ring was not found; failed to open device"), 1u);
}

TEST_F(SupportFake, ReopeningUsesTheSameSlot) {
  Scan({Adapter("eth0", 1), Adapter("eth1", 2)});
  int first = -1, second = 9;
  ASSERT_EQ(OpenNdisDeviceByDesc("[eth1]", Support(), &first), TRUE);
  EXPECT_EQ(first, 1);
  // The wrapper asks the library to open it again; the library refuses an adapter that is open.
  EXPECT_EQ(OpenNdisDeviceByDesc("[eth1]", Support(), &second), FALSE);
  EXPECT_EQ(second, -1);
  EXPECT_EQ(Support().m_AdapterCache.size(), 1u);
  EXPECT_EQ(Support().m_AdapterCache[0].Handle, 1);
  EXPECT_EQ(Support().m_AdapterCache[0].MAC, L"020000000002");
  EXPECT_EQ(CountLogLines("WRN  OpenNdisDeviceByDesc: the NIC adapter with source MAC 020000000002 is already open."),
            1u);
  EXPECT_EQ(CountLogLines("WRN  OpenNdisDeviceByDesc: opening adapter 1"), 2u);

  // A closed slot is taken again before the cache grows.
  ASSERT_EQ(CloseNdisRaw(Support(), 1), TRUE);
  EXPECT_EQ(Support().m_AdapterCache[0].Handle, -1);
  EXPECT_TRUE(Support().m_AdapterCache[0].MAC.empty());
  EXPECT_TRUE(Support().m_LastMac.empty());
  EXPECT_EQ(CountLogLines("CloseNdisRaw: closing adapter 1"), 1u);
  int other = -1;
  ASSERT_EQ(OpenNdisDeviceByDesc("[eth0]", Support(), &other), TRUE);
  EXPECT_EQ(Support().m_AdapterCache.size(), 1u);
  EXPECT_EQ(Support().m_AdapterCache[0].Handle, 0);
  EXPECT_EQ(Support().m_AdapterCache[0].MAC, L"020000000001");
}

TEST_F(SupportFake, CloseRefusesHandlesWithoutASlot) {
  Scan({Adapter("eth0", 1)});
  EXPECT_EQ(CloseNdisRaw(Support(), -1), FALSE);
  EXPECT_EQ(CountLogLines("ERR  CloseNdisRaw: function called with an invalid handle!"), 1u);
  Support().m_LastMac = L"020000000009";
  EXPECT_EQ(CloseNdisRaw(Support(), 0), FALSE);
  EXPECT_TRUE(Support().m_LastMac.empty());
  EXPECT_EQ(CountLogLines("WRN  CloseNdisRaw: the NIC adapter with handle (index) of 0                is not found in "
                          "the local cache of NIC adapters."),
            1u);
  EXPECT_EQ(OpenCalls("eth0"), 0);
}

TEST_F(SupportFake, WithoutAScanNothingIsOpened) {
  m_Fake.AddAdapter(Adapter("eth0", 1));
  Support().EnsureSupportInit();  // the count is -1 until a scan succeeds
  int handle = 3;
  EXPECT_EQ(OpenNdisDeviceByDesc("[eth0]", Support(), &handle), FALSE);
  EXPECT_EQ(handle, -1);
  EXPECT_EQ(CountLogLines("device [eth0] was not found"), 1u);
  EXPECT_EQ(CountLogLines("GetAdapterDesc failed"), 0u);
}

TEST_F(SupportFake, FramesCarryTheMacOfTheirOwnAdapter) {
  Scan({Adapter("eth0", 1), Adapter("eth1", 2)});
  int h0 = -1, h1 = -1;
  ASSERT_EQ(OpenNdisDeviceByDesc("[eth0]", Support(), &h0), TRUE);
  ASSERT_EQ(OpenNdisDeviceByDesc("[eth1]", Support(), &h1), TRUE);
  ASSERT_EQ(WriteNDIS(nullptr, 1, Support(), h0, L"0007F5000001", 8, FRAME_ACK, 0), TRUE);
  ASSERT_EQ(WriteNDIS(nullptr, 2, Support(), h1, L"0007F5000001", 8, FRAME_ACK, 0), TRUE);
  const auto sent = m_Fake.SentFrames();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].adapter, "eth0");
  EXPECT_EQ(sent[0].bytes[11], 0x01);
  EXPECT_EQ(sent[0].bytes[35], 0x01);
  EXPECT_EQ(sent[1].adapter, "eth1");
  EXPECT_EQ(sent[1].bytes[11], 0x02);
  EXPECT_EQ(sent[1].bytes[35], 0x02);

  // A handle that was closed (or never opened) has no source: nothing is sent.
  CloseNdisRaw(Support(), h1);
  EXPECT_EQ(WriteNDIS(nullptr, 3, Support(), h1, L"0007F5000001", 8, FRAME_ACK, 0), FALSE);
  EXPECT_EQ(WriteNDIS(nullptr, 3, Support(), 7, L"0007F5000001", 8, FRAME_ACK, 0), FALSE);
  EXPECT_EQ(CountLogLines("ERR  WriteNDIS: the NIC adapter with the specified handle 1 does not exist in the local "
                          "program cache.  Exiting abnormally."),
            1u);
  EXPECT_EQ(m_Fake.SentFrames().size(), 2u);
}

TEST_F(SupportFake, LabelsAndDestinationsAsSent) {
  Scan({Adapter("eth0", 1)});
  int h = -1;
  ASSERT_EQ(OpenNdisDeviceByDesc("[eth0]", Support(), &h), TRUE);
  const BYTE payload[] = {0x01, 0x00, 0x25, 0x00};
  ASSERT_EQ(WriteNDIS(payload, 0x12345, Support(), h, DISCOVERY_ADDRESS, 8, FRAME_READ, 4), TRUE);
  // A destination given with blanks or a longer text still gives the first six bytes.
  ASSERT_EQ(WriteNDIS(payload, 1, Support(), h, L"02 00 00 00 00 07 AA BB CC DD EE FF 11 22", 8, FRAME_READ, 4), TRUE);
  const auto sent = m_Fake.SentFrames();
  ASSERT_EQ(sent.size(), 2u);
  const std::vector<BYTE> discovery = {0x01, 0x07, 0xF5, 0x00, 0x01, 0x00};
  EXPECT_EQ(std::vector<BYTE>(sent[0].bytes.begin(), sent[0].bytes.begin() + 6), discovery);
  EXPECT_EQ(sent[0].bytes[25], 0x45);
  EXPECT_EQ(sent[0].bytes[26], 0x23);
  EXPECT_EQ(sent[1].bytes[5], 0x07);
  EXPECT_EQ(sent[1].bytes[6], 0x02);
}

TEST_F(SupportFake, LibraryFailuresAreLoggedWithTheirCode) {
  Scan({Adapter("eth0", 1)});
  int h = -1;
  ASSERT_EQ(OpenNdisDeviceByDesc("[eth0]", Support(), &h), TRUE);
  packetlib::FakeFaults faults;
  faults.sendError = 0x1F;
  faults.postReadError = 0x37;
  m_Fake.SetFaults(faults);
  EXPECT_EQ(WriteNDIS(nullptr, 1, Support(), h, L"020000000002", 8, FRAME_ACK, 0), FALSE);
  EXPECT_EQ(CountLogLines("ERR  NEPISUPP_SendRawPacket FAILED: code 1f"), 1u);
  BYTE type = 0, code = 0, origin[6];
  WORD label = 0, length = 0;
  std::vector<BYTE> payload(kReadPayloadBytes);
  EXPECT_EQ(ReadNDIS(Support(), h, &type, &label, origin, &code, &length, payload.data()), FALSE);
  EXPECT_EQ(CountLogLines("ERR  NEPISUPP_ReceiveRawPacket FAILED: code 37"), 1u);
}

TEST_F(SupportFake, ScanRetriesAndGivesTheLastSuccessfulCount) {
  // No adapters: three scans, the later two with the check of the OS, each followed by the pause.
  Support().EnsureSupportInit();
  EXPECT_EQ(Support().GetNumAdapters(), 0);
  EXPECT_EQ(CountLogLines("CNepiSupport::GetNumAdapters()                - Performing a retry of the request to get "
                          "the number of network adapters."),
            2u);
  EXPECT_EQ(CountLogLines("NEPISUPP_ScanForEthernetAdapters indicates that there are no network adapters installed in "
                          "this PC.  nCount=0"),
            3u);
  const auto calls = m_Fake.Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "begin"), 3);
}

TEST_F(SupportFake, RefusedRawAccessIsExplained) {
  packetlib::FakeAdapter adapter = Adapter("eth0", 1);
  adapter.canOpen = false;
  adapter.openError = 5;  // access denied, as without CAP_NET_RAW
  m_Fake.AddAdapter(adapter);
  EXPECT_EQ(Support().GetNumAdapters(), -1);
  EXPECT_EQ(CountLogLines("WRN  CNepiSupport::GetNumAdapters()                GetNumAdapters: "
                          "NEPISUPP_ScanForEthernetAdapters failed, code 0"),
            3u);
  // What this user can do is the program's to say: no command here, which might not work for him.
  EXPECT_EQ(CountLogLines("ERR  CNepiSupport::GetNumAdapters()                raw network access was denied: the "
                          "raw-access helper lacks it, or this user may not run it (only its group may)."),
            3u);
}

// A variant-8 frame of the device 02:00:00:00:00:02 to the adapter 02:00:00:00:00:01.
std::vector<BYTE> DeviceFrame(BYTE type, WORD label, const std::vector<BYTE>& payload) {
  const BYTE pc[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
  const BYTE dev[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x02};
  const std::size_t length = 36 + payload.size();
  std::vector<BYTE> f(pc, pc + 6);
  f.insert(f.end(), dev, dev + 6);
  f.push_back(static_cast<BYTE>((length - 14) >> 8));
  f.push_back(static_cast<BYTE>(length - 14));
  f.insert(f.end(), {0xAA, 0xAA, 0x03, 0x00, 0x07, 0xF5, 0x00, 0x00, 0x08, 0x00, type, static_cast<BYTE>(label & 0xFF),
                     static_cast<BYTE>(label >> 8), 0x00, static_cast<BYTE>(payload.size() & 0xFF),
                     static_cast<BYTE>(payload.size() >> 8)});
  f.insert(f.end(), dev, dev + 6);
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

// The exchange when the support library refuses to send: every send counts as a failed attempt,
// and an acknowledgement that cannot go out leaves the frame taken but not marked acknowledged.
TEST_F(SupportFake, ExchangeWhenSendingFails) {
  Scan({Adapter("eth0", 1)});
  int h = -1;
  ASSERT_EQ(OpenNdisDeviceByDesc("[eth0]", Support(), &h), TRUE);
  CDeviceContext& app = m_App.App();
  packetlib::FakeFaults faults;
  faults.sendError = 0x1F;
  m_Fake.SetFaults(faults);

  // A reply under the current label: taken, its acknowledgement fails.
  const WORD current = static_cast<WORD>(app.m_nFrameLabel & 0xFFFF);
  m_Fake.QueueFrame("eth0", DeviceFrame(0x02, current, {0x02, 0x00, 0x11, 0x00, 0x05, 0x00}));
  ResponseFrame reply;
  EXPECT_EQ(ReadSNAP(h, &reply, 8), TRUE);
  EXPECT_EQ(reply.FrameClass, FRAME_RESPONSE);
  EXPECT_EQ(reply.AckSent, FALSE);
  EXPECT_EQ(CountLogLines("ERR  ReadSNAP: SendAck returned failure response!"), 1u);

  const BYTE request[] = {0x01, 0x00, 0x25, 0x00};
  ResponseFrame* response = app.m_pResponse;
  FrameControl control;
  EXPECT_EQ(SendEx(&control, h, L"020000000002", FRAME_READ, sizeof request, request, &response), FALSE);
  EXPECT_EQ(CountLogLines("ERR  SendEx: failed call to WriteNDIS!"), 6u);
  EXPECT_EQ(CountLogLines("SendEx: failed to receive ACK"), 0u) << "no read after a failed send";
  EXPECT_EQ(app.m_nFrameLabel, 2);

  CTestUi ui;
  CRecordingProgressCtrl bar;
  EXPECT_EQ(
      SendDownloadFrame(&control, h, L"020000000002", FRAME_WRITE, sizeof request, request, app.m_pResponse, &bar, 5),
      FALSE);
  EXPECT_EQ(app.m_nFrameLabel, 3);
  EXPECT_EQ(CountLogLines("WRN  SendDownloadFrame: WriteNDIS failed (label=3)"), 20u);
  EXPECT_EQ(CountLogLines("WRN  SendDownloadFrame: re-sending download packet and re-using label (label=3)"), 19u);
  EXPECT_EQ(CountLogLines("SendDownloadFrame: failed to receive ACK"), 0u);
  EXPECT_EQ(CountLogLines("WRN  SendDownloadFrame: operation failed."), 1u);
  EXPECT_EQ(ui.PumpCount(), 20) << "a pump after each failed send";
  EXPECT_EQ(bar.GetPos(), 20);
  EXPECT_EQ(CountLogLines("ERR  NEPISUPP_SendRawPacket FAILED: code 1f"), 27u);
  EXPECT_TRUE(m_Fake.SentFrames().empty());

  // Once the library sends again, the same reply is acknowledged to its sender under its label.
  m_Fake.SetFaults({});
  m_Fake.QueueFrame("eth0", DeviceFrame(0x02, 0x0003, {0x02, 0x00, 0x11, 0x00, 0x05, 0x00}));
  EXPECT_EQ(ReadSNAP(h, &reply, 8), TRUE);
  EXPECT_EQ(reply.AckSent, TRUE);
  const auto sent = m_Fake.SentFrames();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bytes.size(), 36u);
  EXPECT_EQ(sent[0].bytes[5], 0x02);
  EXPECT_EQ(sent[0].bytes[24], FRAME_ACK);
  EXPECT_EQ(sent[0].bytes[25], 0x03);
  EXPECT_EQ(sent[0].bytes[26], 0x00);
}

TEST_F(SupportFake, OneScanWhenAdaptersAreFound) {
  m_Fake.AddAdapter(Adapter("eth0", 1));
  m_Fake.AddAdapter(Adapter("eth1", 2));
  EXPECT_EQ(Support().GetNumAdapters(), 2);
  EXPECT_EQ(CountLogLines("Performing a retry"), 0u);
}

// The dialog layer's double, with a hook that runs at each of the program's message pumps.
class CPumpHookUi : public CTestUi {
 public:
  explicit CPumpHookUi(std::function<void()> onPump) : m_OnPump(std::move(onPump)) {}
  void DrainMessageQueue() override {
    CTestUi::DrainMessageQueue();
    m_OnPump();
  }

 private:
  std::function<void()> m_OnPump;
};

// A receive that keeps failing during the wait for a reply (after the device acknowledged the
// command): each failed read waits out its window before the next, as the acknowledgement phase
// does, so the failing adapter costs a line per window instead of a core and a flood of lines.
// The reply that then comes is still taken.
TEST_F(SupportFake, AReceiveThatKeepsFailingInAReplyWaitIsReadOncePerWindow) {
  Scan({Adapter("eth0", 1)});
  int h = -1;
  ASSERT_EQ(OpenNdisDeviceByDesc("[eth0]", Support(), &h), TRUE);
  CDeviceContext& app = m_App.App();
  // The device acknowledges every command at once, in download mode.
  m_Fake.SetSendHandler([&](const std::string&, const std::vector<BYTE>& frame) {
    if (frame.size() > 24 && (frame[24] & 0x0F) != FRAME_ACK)
      m_Fake.QueueFrame(
          "eth0", DeviceFrame(FRAME_ACK | FRAME_IN_DOWNLOAD_MODE, static_cast<WORD>(app.m_nFrameLabel & 0xFFFF), {}));
  });
  const BYTE request[] = {0x01, 0x00, 0x25, 0x00};
  constexpr unsigned kFailedReads = 12;
  const std::string failedRead = "ERR  NEPISUPP_ReceiveRawPacket FAILED: code 1f";

  for (const bool download : {false, true}) {
    SCOPED_TRACE(download ? "SendDownloadFrame" : "SendEx");
    nep::test::ClearLog();
    m_Fake.SetFaults({});
    // Reads fail from the first pump of the reply wait on; once they have failed often enough, the
    // device's reply comes.
    std::chrono::steady_clock::time_point firstFailure{};
    bool failing = false;
    bool replied = false;
    CPumpHookUi ui([&] {
      if (!failing) {
        failing = true;
        packetlib::FakeFaults faults;
        faults.completionError = 0x1F;
        m_Fake.SetFaults(faults);
        firstFailure = std::chrono::steady_clock::now();
      } else if (!replied && CountLogLines(failedRead) >= kFailedReads) {
        replied = true;
        m_Fake.SetFaults({});
        m_Fake.QueueFrame("eth0", DeviceFrame(FRAME_RESPONSE | FRAME_IN_DOWNLOAD_MODE,
                                              static_cast<WORD>(app.m_nFrameLabel & 0xFFFF), {0x01, 0x00, 0x25, 0x00}));
      }
    });
    FrameControl control;
    ResponseFrame* response = app.m_pResponse;
    const BOOL result = download ? SendDownloadFrame(&control, h, L"020000000002", FRAME_WRITE, sizeof request, request,
                                                     response, nullptr, 1)
                                 : SendEx(&control, h, L"020000000002", FRAME_READ, sizeof request, request, &response);
    const auto waited = std::chrono::steady_clock::now() - firstFailure;
    EXPECT_EQ(result, TRUE);
    ASSERT_TRUE(replied);
    const std::size_t failures = CountLogLines(failedRead);
    EXPECT_GE(failures, kFailedReads);
    // Every failed read but the last had its window waited out after it.
    EXPECT_GE(waited, (failures - 1) * std::chrono::milliseconds(kReadWindowMs));
  }

  // The single reads of discovery and the device polls, which their callers repeat until a window
  // of their own ends, take their window when the receive fails.
  nep::test::ClearLog();
  packetlib::FakeFaults faults;
  faults.completionError = 0x1F;
  m_Fake.SetFaults(faults);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) {
    ResponseFrame response;
    EXPECT_EQ(ReadSNAP(h, &response, 8), FALSE);
  }
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            3 * std::chrono::milliseconds(kReadWindowMs) - std::chrono::milliseconds(3));
  EXPECT_EQ(CountLogLines(failedRead), 3u);
}

}  // namespace
