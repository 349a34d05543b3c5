// The frame format and the acknowledged exchange over a veth link, with the device simulator on
// the far end: the program's frames as the device receives them, the program's answers to what
// devices do, the log lines and the progress bar. The program's clocks are the test's
// (ProgramClock.h): what depends on time is driven by moving them, not by waiting.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include "DeviceTestSupport.h"
#include "NetNs.h"
#include "ProgramClock.h"
#include "UiTestHooks.h"
#include "VethExchangeFixture.h"
#include "WaitUntil.h"
#include "device/DeviceWait.h"
#include "device/FrameExchange.h"
#include "device/FrameFormat.h"
#include "device/Helpers.h"
#include "device/NepItem.h"
#include "netsupport/NepiSupp.h"
#include "tests/devsim/DeviceSimulator.h"

namespace {

using nep::devsim::DeviceConfig;
using nep::devsim::DeviceSimulator;
using nep::devsim::FrameFate;
using nep::devsim::FrameRecord;
using nep::devsim::Mac;
using nep::test::CountLogLines;
using nep::test::kHangLimit;
using nep::test::LogLinesWith;
using nep::test::ScopedProgramClock;
using nep::test::WaitUntil;
using Bytes = std::vector<uint8_t>;

const Mac kPc = Mac::Parse("02:00:00:00:00:01");
const Mac kDev = Mac::Parse("02:00:00:00:00:02");
const Mac kOther = Mac::Parse("02:00:00:00:00:03");
const std::wstring kDevText = L"020000000002";
// No device has this address: the simulator logs what is sent to it and does nothing else.
const Mac kMarker = Mac::Parse("02:00:00:00:00:09");
const WORD kMarkerLabel = 0x5EED;

// The dialog layer's double, with a hook that runs at each of the program's message pumps (the
// waits for a reply pump them) and is told how many there were.
class CPumpHookUi : public CTestUi {
 public:
  explicit CPumpHookUi(std::function<void(int)> onPump) : m_OnPump(std::move(onPump)) {}
  void DrainMessageQueue() override {
    CTestUi::DrainMessageQueue();
    m_OnPump(PumpCount());
  }

 private:
  std::function<void(int)> m_OnPump;
};

class ExchangeWire : public nep::test::VethExchangeFixture {
 protected:
  // Frames the program sent, as the device side saw them (markers left out).
  std::vector<FrameRecord> ProgramFrames(int frameClass = -1) const {
    std::vector<FrameRecord> frames;
    for (const FrameRecord& f : m_Sim->Frames()) {
      if (f.IsFromProgram() && f.dst != kMarker && (frameClass < 0 || f.FrameClass() == frameClass))
        frames.push_back(f);
    }
    return frames;
  }

  // Returns once the simulator has taken every frame the program sent so far: a frame sent now
  // comes after all of them over the link, so once the simulator has it, it has them all.
  void AllSentFramesTaken() {
    ASSERT_EQ(WriteNDIS(nullptr, kMarkerLabel, App().m_Support, m_Handle, L"020000000009", 8, FRAME_ACK, 0), TRUE);
    ASSERT_TRUE(m_Sim->WaitForFrames(
        [](const FrameRecord& f) { return f.fate == FrameFate::kNotForDevice && f.label == kMarkerLabel; }, 1,
        kHangLimit));
  }

  // A read request for the firmware date, as the download commands and polls send requests.
  BOOL ReadFwDate(ResponseFrame** response) {
    const BYTE payload[] = {0x01, 0x00, 0x25, 0x00};
    FrameControl control;
    control.Abort = 7;
    const BOOL result = SendEx(&control, m_Handle, kDevText, FRAME_READ, sizeof payload, payload, response);
    EXPECT_EQ(control.Abort, 0);
    return result;
  }

  // A frame of the device as the simulator's own frame code builds it.
  static Bytes DeviceFrame(uint8_t type, uint16_t label, const Bytes& payload, uint8_t code = 0,
                           const Mac& from = kDev) {
    return nep::devsim::wire::BuildFrame(kPc, from, type, label, code, payload);
  }

  void Inject(const Bytes& frame) { ASSERT_TRUE(m_Sim->InjectFrame("sim0", frame)); }
};

bool IsAckFromProgram(const FrameRecord& f) { return f.IsFromProgram() && f.FrameClass() == 3; }

// The frame as the device received it: the program's bytes, and for a frame under the Ethernet
// minimum the zero padding that an adapter adds on the wire.
void ExpectFrameOnWire(const Bytes& received, const Bytes& sent) {
  ASSERT_EQ(received.size(), std::max<size_t>(sent.size(), 60));
  EXPECT_EQ(Bytes(received.begin(), received.begin() + static_cast<long>(sent.size())), sent);
  EXPECT_TRUE(
      std::all_of(received.begin() + static_cast<long>(sent.size()), received.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(ExchangeWire, AcknowledgementBytesOnTheWire) {
  StartDevice();
  ASSERT_EQ(WriteNDIS(nullptr, 0x0102, App().m_Support, m_Handle, kDevText, 8, FRAME_ACK, 0), TRUE);
  ASSERT_TRUE(m_Sim->WaitForFrames(IsAckFromProgram, 1, kHangLimit));
  const Bytes expected = {0x02, 0x00, 0x00, 0x00, 0x00, 0x02, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01,
                          0x00, 0x16, 0xAA, 0xAA, 0x03, 0x00, 0x07, 0xF5, 0x00, 0x00, 0x08, 0x00,
                          0x03, 0x02, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
  ExpectFrameOnWire(ProgramFrames(3).at(0).bytes, expected);

  // ReadSNAP acknowledges a device's read request with the request's label, before it refuses it
  // for that label.
  m_Sim->ClearFrames();
  Inject(DeviceFrame(0x00, 0x4444, {}));
  ResponseFrame response;
  EXPECT_TRUE(WaitUntil([&] {
    ReadSNAP(m_Handle, &response, 8);
    return response.AckSent == TRUE;
  }));
  EXPECT_EQ(response.Label, 0x4444);
  EXPECT_EQ(response.SourceMac, kDevText);
  EXPECT_EQ(CountLogLines("WRN  ReadSNAP: label 4444 was returned from the target, 1 expected"), 1u);
  ASSERT_TRUE(m_Sim->WaitForFrames(IsAckFromProgram, 1, kHangLimit));
  const Bytes ack = ProgramFrames(3).at(0).bytes;
  EXPECT_EQ(ack[25], 0x44);
  EXPECT_EQ(ack[26], 0x44);
}

TEST_F(ExchangeWire, PayloadBoundOfSentFrames) {
  StartDevice([](DeviceConfig& d) { d.faults.silent = true; });
  std::vector<BYTE> payload(1464, 0x5A);
  ASSERT_EQ(WriteNDIS(payload.data(), 9, App().m_Support, m_Handle, kDevText, 8, FRAME_WRITE, 1463), TRUE);
  EXPECT_EQ(WriteNDIS(payload.data(), 10, App().m_Support, m_Handle, kDevText, 8, FRAME_WRITE, 1464), FALSE);
  EXPECT_EQ(CountLogLines("ERR  WriteNDIS: size of payload exceeds the maximum by 1 bytes."), 1u);
  // Variants other than 0 and 8 send nothing and write no line.
  EXPECT_EQ(WriteNDIS(payload.data(), 11, App().m_Support, m_Handle, kDevText, 5, FRAME_WRITE, 4), FALSE);
  // Variant 0: the short header, no origin.
  ASSERT_EQ(WriteNDIS(payload.data(), 0x0203, App().m_Support, m_Handle, kDevText, 0, FRAME_WRITE, 4), TRUE);

  AllSentFramesTaken();
  const auto frames = ProgramFrames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].bytes.size(), 1499u);
  EXPECT_EQ(frames[0].bytes[12], 0x05);  // 1485 = 0x05CD
  EXPECT_EQ(frames[0].bytes[13], 0xCD);
  EXPECT_EQ(frames[0].bytes[28], 0xB7);  // 1463 = 0x05B7
  EXPECT_EQ(frames[0].bytes[29], 0x05);
  EXPECT_EQ(frames[0].bytes[1498], 0x5A);
  const Bytes short0 = {0x02, 0x00, 0x00, 0x00, 0x00, 0x02, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x12, 0xAA, 0xAA,
                        0x03, 0x00, 0x07, 0xF5, 0x00, 0x00, 0x01, 0x03, 0x02, 0x00, 0x04, 0x00, 0x5A, 0x5A, 0x5A, 0x5A};
  ExpectFrameOnWire(frames[1].bytes, short0);
}

TEST_F(ExchangeWire, CommandRoundTrip) {
  StartDevice();
  ResponseFrame* response = App().m_pResponse;
  App().m_nFrameLabel = 0x40;
  ASSERT_EQ(ReadFwDate(&response), TRUE);
  EXPECT_EQ(App().m_nFrameLabel, 0x41);
  EXPECT_EQ(response->FrameClass, FRAME_RESPONSE);
  EXPECT_EQ(response->SourceMac, kDevText);
  EXPECT_EQ(response->DownloadMode, 0);
  std::wstring date;
  EXPECT_EQ(ReadRidString(*response, RID_FW_DATE, date), TRUE);
  EXPECT_EQ(date, L"20070315");

  // One send; the reply was acknowledged to the device under its label.
  AllSentFramesTaken();
  const auto requests = ProgramFrames(FRAME_READ);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].label, 0x41);
  EXPECT_EQ(ProgramFrames(FRAME_ACK).at(0).label, 0x41);
  EXPECT_EQ(m_Sim->GetStats(kDev).replyResends, 0u);
}

TEST_F(ExchangeWire, LabelsWrapAt0x10000) {
  StartDevice();
  ResponseFrame* response = App().m_pResponse;
  App().m_nFrameLabel = 0x7FFF;
  ASSERT_EQ(ReadFwDate(&response), TRUE);
  EXPECT_EQ(response->Label, 0x8000);
  EXPECT_EQ(ProgramFrames(FRAME_READ).back().bytes[25], 0x00);
  EXPECT_EQ(ProgramFrames(FRAME_READ).back().bytes[26], 0x80);

  App().m_nFrameLabel = 0xFFFF;
  ASSERT_EQ(ReadFwDate(&response), TRUE);
  EXPECT_EQ(App().m_nFrameLabel, 0x10000);
  EXPECT_EQ(response->Label, 0);
  const FrameRecord sent = ProgramFrames(FRAME_READ).back();
  EXPECT_EQ(sent.bytes[25], 0x00);
  EXPECT_EQ(sent.bytes[26], 0x00);
  EXPECT_GE(CountLogLines("WRN  ReadNDIS: received a frame with label 0"), 1u);

  // The next command carries 1 again; its trace lines show the whole counter.
  ASSERT_EQ(ReadFwDate(&response), TRUE);
  EXPECT_EQ(response->Label, 1);
}

TEST_F(ExchangeWire, SendExGivesUpAfterSixSendsUnderOneLabel) {
  StartDevice([](DeviceConfig& d) { d.faults.ignoreFirstSends = 1000; });
  ResponseFrame* response = App().m_pResponse;
  EXPECT_EQ(ReadFwDate(&response), FALSE);
  AllSentFramesTaken();
  const auto sends = ProgramFrames(FRAME_READ);
  ASSERT_EQ(sends.size(), 6u);
  for (const FrameRecord& f : sends) {
    EXPECT_EQ(f.label, 2);
    EXPECT_EQ(f.bytes, sends[0].bytes);
  }
  EXPECT_EQ(CountLogLines("WRN  SendEx: failed to receive ACK from target 020000000002"), 6u);
  EXPECT_EQ(App().m_nFrameLabel, 2);
}

TEST_F(ExchangeWire, SendDownloadFrameGivesUpAfterTwentySends) {
  StartDevice([](DeviceConfig& d) {
    d.startInDownloadMode = true;
    d.faults.ignoreFirstSends = 1000;
  });
  CTestUi ui;
  CRecordingProgressCtrl bar;
  FramePayload payload;
  AppendRid16(payload, RID_END_DOWNLOAD, 0);
  FrameControl control;
  EXPECT_EQ(SendDownloadFrame(&control, m_Handle, kDevText, FRAME_WRITE, payload.Count, payload.Payload,
                              App().m_pResponse, &bar, 10),
            FALSE);
  AllSentFramesTaken();
  const auto sends = ProgramFrames(FRAME_WRITE);
  ASSERT_EQ(sends.size(), 20u);
  for (const FrameRecord& f : sends) EXPECT_EQ(f.label, 2);
  EXPECT_EQ(CountLogLines("WRN  SendDownloadFrame: re-sending download packet and re-using label (label=2)"), 19u);
  EXPECT_EQ(CountLogLines("WRN  SendDownloadFrame: failed to receive ACK (label=2)"), 20u);
  EXPECT_EQ(CountLogLines("WRN  SendDownloadFrame: operation failed."), 1u);
  EXPECT_EQ(bar.Calls().front(), (ProgressCall{PBM_SETRANGE32, 0, 20}));
  std::vector<int> expected = {0};
  for (int i = 1; i <= 20; ++i) expected.push_back(i);
  expected.push_back(20);
  EXPECT_EQ(bar.Positions(), expected);
  EXPECT_EQ(bar.GetPos(), 20);
  EXPECT_EQ(ui.PumpCount(), 20) << "one pump after each failed attempt";
}

// The device acknowledges at once; its reply comes once the program has waited 700 ms by its
// clock, which stands still but for 100 ms at each message pump of the wait.
TEST_F(ExchangeWire, DownloadFrameRoundTripDrivesTheBar) {
  StartDevice([](DeviceConfig& d) {
    d.startInDownloadMode = true;
    d.faults.noReplyToRequestsWithRid = {RID_END_DOWNLOAD};
  });
  ScopedProgramClock clock;
  clock.FreezeMilliseconds();
  const int label = App().m_nFrameLabel + 1;
  CPumpHookUi ui([&](int pumps) {
    clock.Advance(100);
    if (pumps == 7) Inject(DeviceFrame(0x82, static_cast<uint16_t>(label), {0x02, 0x00, 0x49, 0x00, 0x00, 0x00}));
  });
  CRecordingProgressCtrl bar;
  FramePayload payload;
  AppendRid16(payload, RID_END_DOWNLOAD, 0);
  FrameControl control;
  ASSERT_EQ(SendDownloadFrame(&control, m_Handle, kDevText, FRAME_WRITE, payload.Count, payload.Payload,
                              App().m_pResponse, &bar, 10),
            TRUE);
  EXPECT_EQ(App().m_pResponse->DownloadMode, 1);
  EXPECT_EQ(App().m_pResponse->FrameClass, FRAME_RESPONSE);
  EXPECT_EQ(ProgramFrames(FRAME_WRITE).size(), 1u);
  EXPECT_EQ(CountLogLines("SendDownloadFrame: successfully sent download frame to target, label 2"), 1u);
  // Attempt 1, then one step per 200 ms waited: 100, 200, ... 700 ms after the pumps; full at the
  // end. A reply slow to cross the link only adds steps after these.
  const auto positions = bar.Positions();
  ASSERT_GE(positions.size(), 10u);
  EXPECT_EQ(std::vector<int>(positions.begin(), positions.begin() + 9), (std::vector<int>{0, 1, 0, 1, 1, 2, 2, 3, 3}));
  EXPECT_TRUE(std::is_sorted(positions.begin() + 2, positions.end()));
  EXPECT_EQ(positions.back(), 20);
}

TEST_F(ExchangeWire, ReplyBeforeAcknowledgement) {
  StartDevice([](DeviceConfig& d) { d.faults.replyBeforeAck = true; });
  ResponseFrame* response = App().m_pResponse;
  ASSERT_EQ(ReadFwDate(&response), TRUE);
  EXPECT_EQ(CountLogLines(
                "WRN  SendEx: received response before ACK - driver buffer issue - performing corrective measures."),
            1u);
  EXPECT_EQ(ProgramFrames(FRAME_READ).size(), 1u);

  // The late acknowledgement meets the next command under a stale label; it is not acknowledged.
  ASSERT_EQ(ReadFwDate(&response), TRUE);
  EXPECT_GE(CountLogLines("WRN  ReadSNAP: label 2 was returned from the target, 3 expected"), 1u);
  AllSentFramesTaken();
  const auto acks = ProgramFrames(FRAME_ACK);
  EXPECT_EQ(std::count_if(acks.begin(), acks.end(), [](const FrameRecord& f) { return f.label == 2; }), 1)
      << "only the reply of label 2 is acknowledged";

  // The same in download mode.
  m_Sim->SetDownloadMode(kDev, true);
  FramePayload payload;
  AppendRid16(payload, RID_END_DOWNLOAD, 0);
  FrameControl control;
  ASSERT_EQ(SendDownloadFrame(&control, m_Handle, kDevText, FRAME_WRITE, payload.Count, payload.Payload,
                              App().m_pResponse, nullptr, 10),
            TRUE);
  EXPECT_EQ(CountLogLines("WRN  SendDownloadFrame: received response before ACK - driver buffer issue - performing "
                          "corrective measures."),
            1u);
}

// Frames that are not the device's answer to an exchange, already on their way when it begins: the
// late acknowledgement of the frame before, a reply under an earlier label, and an acknowledgement
// of the current label from another device. Each exchange reads past them within its window and
// logs them as ever: one send, and the device's answer taken.
TEST_F(ExchangeWire, StaleFramesCostNoSend) {
  StartDevice([](DeviceConfig& d) { d.startInDownloadMode = true; });
  FramePayload payload;
  AppendRid16(payload, RID_END_DOWNLOAD, 0);
  CNepItem device;
  device.MAC = kDevText;
  device.NicName = L"[nep0]";
  struct Case {
    const char* name;
    int frameClass;  // of the program's frame
    Mac destination;
    std::function<BOOL()> run;
  };
  const Case cases[] = {
      {"download frame", FRAME_WRITE, kDev,
       [&] {
         FrameControl control;
         return SendDownloadFrame(&control, m_Handle, kDevText, FRAME_WRITE, payload.Count, payload.Payload,
                                  App().m_pResponse, nullptr, 1);
       }},
      {"command", FRAME_READ, kDev,
       [&] {
         ResponseFrame* response = App().m_pResponse;
         return ReadFwDate(&response);
       }},
      {"device wait", FRAME_READ, Mac::Discovery(),
       [&] { return WaitForBoot(nullptr, &device, m_Handle, 15000, TRUE, FALSE); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nep::test::ClearLog();
    m_Sim->ClearFrames();
    const auto next = static_cast<uint16_t>(App().m_nFrameLabel + 1);
    Inject(DeviceFrame(0x83, static_cast<uint16_t>(next - 1), {}));
    Inject(DeviceFrame(0x82, static_cast<uint16_t>(next - 2), {0x02, 0x00, 0x49, 0x00, 0x00, 0x00}));
    Inject(DeviceFrame(0x83, next, {}, 0, kOther));
    EXPECT_EQ(c.run(), TRUE);
    EXPECT_EQ(App().m_pResponse->SourceMac, kDevText);
    EXPECT_EQ(App().m_pResponse->Label, next);
    const auto sends = ProgramFrames(c.frameClass);
    EXPECT_EQ(std::count_if(sends.begin(), sends.end(), [&](const FrameRecord& f) { return f.dst == c.destination; }),
              1);
    for (int stale : {next - 1, next - 2}) {
      char line[96];
      std::snprintf(line, sizeof line, "WRN  ReadSNAP: label %x was returned from the target, %x expected",
                    stale & 0xFFFF, next);
      EXPECT_EQ(CountLogLines(line), 1u) << line;
    }
    EXPECT_EQ(CountLogLines("re-sending"), 0u);
    EXPECT_EQ(CountLogLines("failed to receive ACK"), 0u);
    if (c.frameClass == FRAME_WRITE) {
      EXPECT_EQ(CountLogLines("SendDownloadFrame: received ACK from device 020000000003, expected ACK from device "
                              "020000000002"),
                1u);
    }
  }
}

// The acknowledgement window of a download frame is 100 ms from the send, however stale frames
// divide it. By the program's counter: another device's reply under an earlier label 0.5 ms after
// the send, and the device's acknowledgement at 99.7 ms, once the program has polled at that time.
// It is taken; the frame goes out once.
TEST_F(ExchangeWire, AcknowledgementInTheLastMillisecondOfTheWindowAfterAStaleFrame) {
  StartDevice([](DeviceConfig& d) { d.faults.silent = true; });
  ScopedProgramClock clock;
  clock.FreezeCounter();  // moved by the device below only
  const int label = App().m_nFrameLabel + 1;
  const Bytes reply = {0x02, 0x00, 0x49, 0x00, 0x00, 0x00};
  std::thread device([&] {
    if (!m_Sim->WaitForFrames([](const FrameRecord& f) { return f.IsFromProgram() && f.FrameClass() == FRAME_WRITE; },
                              1, kHangLimit))
      return;
    clock.AdvanceNanoseconds(500000);
    m_Sim->InjectFrame("sim0", DeviceFrame(0x82, static_cast<uint16_t>(label - 1), reply, 0, kOther));
    // The stale frame's last line: the program reads on.
    if (!WaitUntil([] { return CountLogLines("SendDownloadFrame: received ACK from device 020000000003") == 1; }))
      return;
    clock.AdvanceNanoseconds(99200000);
    // Not before the program has looked at the counter again: the window must still be open then.
    const auto reads = clock.CounterReads();
    if (!WaitUntil([&] { return clock.CounterReads() >= reads + 2; })) return;
    m_Sim->InjectFrame("sim0", DeviceFrame(0x83, static_cast<uint16_t>(label), {}));
    m_Sim->InjectFrame("sim0", DeviceFrame(0x82, static_cast<uint16_t>(label), reply));
  });
  FramePayload payload;
  AppendRid16(payload, RID_END_DOWNLOAD, 0);
  FrameControl control;
  const BOOL result = SendDownloadFrame(&control, m_Handle, kDevText, FRAME_WRITE, payload.Count, payload.Payload,
                                        App().m_pResponse, nullptr, 1);
  device.join();
  EXPECT_EQ(result, TRUE);
  AllSentFramesTaken();
  EXPECT_EQ(ProgramFrames(FRAME_WRITE).size(), 1u);
  EXPECT_EQ(CountLogLines("SendDownloadFrame: failed to receive ACK"), 0u);
  EXPECT_EQ(CountLogLines("WRN  ReadSNAP: label"), 1u);
}

TEST_F(ExchangeWire, AcknowledgementWithoutTheDownloadModeBit) {
  StartDevice([](DeviceConfig& d) {
    d.startInDownloadMode = true;
    d.faults.ackWithoutDownloadBit = true;
    d.faults.noReplyToRequestsWithRid = {RID_END_DOWNLOAD};
  });
  FramePayload payload;
  AppendRid16(payload, RID_END_DOWNLOAD, 0);
  FrameControl control;
  EXPECT_EQ(SendDownloadFrame(&control, m_Handle, kDevText, FRAME_WRITE, payload.Count, payload.Payload,
                              App().m_pResponse, nullptr, 10),
            FALSE);
  EXPECT_EQ(ProgramFrames(FRAME_WRITE).size(), 20u);
  EXPECT_EQ(CountLogLines("SendDownloadFrame: ACK from target 020000000002 indicates that it is not in download mode "
                          "when app expects download mode."),
            20u);
}

// The device's reply comes from another MAC, or from the device without the download-mode bit;
// a proper reply follows once the program has said why it did not take the first.
TEST_F(ExchangeWire, DownloadReplyMustComeFromTheDeviceInDownloadMode) {
  struct Case {
    const char* name;
    std::function<void(DeviceConfig&)> fault;
    const char* line;
  };
  const Case cases[] = {
      {"other device", [](DeviceConfig& d) { d.faults.replyFromMac = kOther; },
       "SendDownloadFrame: received ACK from device 020000000003, expected ACK from device 020000000002"},
      {"normal mode", [](DeviceConfig& d) { d.faults.replyTypeByte = 0x02; },
       "SendDownloadFrame: ACK from target 020000000002 indicates that it is not in download mode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nep::test::ClearLog();
    StartDevice([&](DeviceConfig& d) {
      d.startInDownloadMode = true;
      d.replyResends = 0;
      c.fault(d);
    });
    FramePayload payload;
    AppendRid16(payload, RID_END_DOWNLOAD, 0);
    const int label = App().m_nFrameLabel + 1;
    bool sent = false;
    CPumpHookUi ui([&](int) {
      if (!sent && CountLogLines(c.line) >= 1) {
        sent = true;
        Inject(DeviceFrame(0x82, static_cast<uint16_t>(label), {0x02, 0x00, 0x49, 0x00, 0x00, 0x00}));
      }
    });
    FrameControl control;
    const BOOL result = SendDownloadFrame(&control, m_Handle, kDevText, FRAME_WRITE, payload.Count, payload.Payload,
                                          App().m_pResponse, nullptr, 1);
    EXPECT_TRUE(sent);
    EXPECT_EQ(result, TRUE);
    EXPECT_EQ(App().m_pResponse->SourceMac, kDevText);
    EXPECT_GE(CountLogLines(c.line), 1u);
    m_Sim.reset();
  }
}

TEST_F(ExchangeWire, SendExTakesAReplyFromAnyDevice) {
  StartDevice([](DeviceConfig& d) { d.faults.replyFromMac = kOther; });
  ResponseFrame* response = App().m_pResponse;
  ASSERT_EQ(ReadFwDate(&response), TRUE);
  EXPECT_EQ(response->SourceMac, L"020000000003");
}

TEST_F(ExchangeWire, ResponseCodes) {
  struct Case {
    uint8_t code;
    uint8_t typeByte;
    BOOL result;
    const char* line;
  };
  const Case cases[] = {
      {0x05, 0x02, TRUE,
       "WRN  ReadSNAP: ResponseCode error 5 failure to retrieve some information, unavailable info is not contained in "
       "ResponseCode (src mac = \"020000000002\", downloadmode = 0"},
      {0x10, 0x82, TRUE,
       "WRN  ReadSNAP: ResponseCode error 10 Unknown response code for frame type 130 (src mac = \"020000000002\", "
       "downloadmode = 1"},
      {0x18, 0x00, TRUE,
       "WRN  ReadSNAP: ResponseCode error 18 the amount of requested information did not fit into the maximum frame "
       "length.  Information at the end of the frame was stripped. (src mac"},
      {0x08, 0x02, TRUE,
       "WRN  ReadSNAP: ResponseCode error 8 a given RID is not available or implemented, in read responses: "
       "unavailable info is not contained in ResponseCode (src"},
      {0x21, 0x01, FALSE,
       "ERR  ReadSNAP: ResponseCode error 21 the complete write frame has been ignored because of (frame format) "
       "errors. (src mac = \"020000000002\", downloadmode = 0"},
  };
  StartDevice();
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    nep::test::ClearLog();
    ResponseFrame response;
    const int label = ++App().m_nFrameLabel;
    Inject(DeviceFrame(c.typeByte, static_cast<uint16_t>(label), {0x02, 0x00, 0x25, 0x00, '2', '0'}, c.code));
    BOOL result = FALSE;
    EXPECT_TRUE(WaitUntil([&] {
      result = ReadSNAP(m_Handle, &response, 8);
      return response.PayloadLength == 6;
    }));
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(response.FrameClass, c.typeByte & 7);
    EXPECT_EQ(CountLogLines(c.line), 1u);
    EXPECT_EQ(CountLogLines("ERR  ReadSNAP: the received packet will not be processed."), c.result ? 0u : 1u);
  }
}

TEST_F(ExchangeWire, RefusedWriteReplyEndsSendExAfterTheReplyWait) {
  StartDevice([](DeviceConfig& d) {
    d.faults.replyTypeByte = 0x01;
    d.faults.responseCode = 0x21;
  });
  ResponseFrame* response = App().m_pResponse;
  EXPECT_EQ(ReadFwDate(&response), FALSE);
  EXPECT_EQ(CountLogLines("WRN  SendEx: failed to receive response frame from target 020000000002"), 1u);
  EXPECT_EQ(ProgramFrames(FRAME_READ).size(), 1u);
}

TEST_F(ExchangeWire, ForeignFramesDuringARead) {
  StartDevice([](DeviceConfig& d) { d.faults.silent = true; });
  BYTE type = 0;
  WORD label = 0;
  BYTE origin[6];
  BYTE code = 0;
  WORD length = 0;
  std::vector<BYTE> payload(kReadPayloadBytes);
  {
    // With the counter frozen a read's window cannot end: it ends at a frame it takes.
    ScopedProgramClock clock;
    clock.FreezeCounter();
    // An ARP request (broadcast, type 0x0806) is logged and skipped; the read waits on.
    Bytes arp(42, 0);
    std::fill(arp.begin(), arp.begin() + 6, 0xFF);
    std::memcpy(arp.data() + 6, kOther.b, 6);
    arp[12] = 0x08;
    arp[13] = 0x06;
    Inject(arp);
    Inject(DeviceFrame(0x02, 0x0C0C, {}));
    ASSERT_EQ(ReadNDIS(App().m_Support, m_Handle, &type, &label, origin, &code, &length, payload.data()), TRUE);
    EXPECT_EQ(label, 0x0C0C);
    EXPECT_EQ(CountLogLines("MSG  ReadNDIS: packet received (src MAC=020000000003,                        dst "
                            "MAC=FFFFFFFFFFFF, len=2054"),
              1u);

    // DSAP 0xAB is taken for 0xAA; SSAP 0xAB is not.
    Bytes dsap = DeviceFrame(0x02, 0x0A0A, {0x02, 0x00, 0x11, 0x00, 0x05, 0x00});
    dsap[14] = 0xAB;
    Bytes ssap = DeviceFrame(0x02, 0x0B0B, {0x02, 0x00, 0x11, 0x00, 0x05, 0x00});
    ssap[15] = 0xAB;
    Inject(ssap);
    Inject(dsap);
    ASSERT_EQ(ReadNDIS(App().m_Support, m_Handle, &type, &label, origin, &code, &length, payload.data()), TRUE);
    EXPECT_EQ(label, 0x0A0A);
    EXPECT_EQ(type, 0x02);
    EXPECT_EQ(length, 6);
    EXPECT_EQ(0, std::memcmp(origin, kDev.b, 6));
  }
  // Nothing more comes: the read gives up when its window is over.
  label = 0x4242;
  EXPECT_EQ(ReadNDIS(App().m_Support, m_Handle, &type, &label, origin, &code, &length, payload.data()), FALSE);
  EXPECT_EQ(label, 0x4242);
}

TEST_F(ExchangeWire, ReceivedPayloadLengthBounds) {
  StartDevice([](DeviceConfig& d) { d.faults.silent = true; });
  ScopedProgramClock clock;
  clock.FreezeCounter();  // each read waits for its frame
  struct Case {
    int claimed;  // payload length in the header
    int sent;     // payload bytes on the wire
    BOOL result;
    const char* line;
  };
  const Case cases[] = {
      {1463, 1463, TRUE, nullptr},
      {1464, 1464, FALSE, "WRN  ReadNDIS: frame length 1464 is greater than the maximum frame length (1464)"},
      {1487, 1000, FALSE, "ERR  ReadNDIS: frame length 1487 is greater than the maximum frame length!! (1486)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.claimed);
    nep::test::ClearLog();
    Bytes frame = DeviceFrame(0x02, 0x0101, Bytes(static_cast<size_t>(c.sent), 0x33));
    frame[28] = static_cast<uint8_t>(c.claimed & 0xFF);
    frame[29] = static_cast<uint8_t>(c.claimed >> 8);
    Inject(frame);
    BYTE type = 0, code = 0;
    WORD label = 0, length = 0;
    BYTE origin[6];
    std::vector<BYTE> payload(kReadPayloadBytes);
    EXPECT_EQ(ReadNDIS(App().m_Support, m_Handle, &type, &label, origin, &code, &length, payload.data()), c.result);
    EXPECT_EQ(length, c.claimed) << "header fields are written whatever follows";
    if (c.line) {
      EXPECT_EQ(CountLogLines(c.line), 1u);
    }
  }
  EXPECT_EQ(CountLogLines("WRN  ReadNDIS: frame length 1487 is greater than the maximum frame length (1464)"), 1u);
}

// Frames that a device cannot have sent: cut inside their header, holding fewer payload bytes than
// their header gives (never filled up with zeros or older bytes), or from an origin that is no
// device (broadcast, multicast, no address, this adapter). None is taken and none is acknowledged;
// the read waits on for the device's frame behind it, which is taken whole.
TEST_F(ExchangeWire, FramesNotWholeOrNotFromADeviceAreNeitherTakenNorAcknowledged) {
  StartDevice([](DeviceConfig& d) { d.faults.silent = true; });
  const WORD current = static_cast<WORD>(App().m_nFrameLabel & 0xFFFF);
  const Bytes record = {0x02, 0x00, 0x11, 0x00, 0x05, 0x00};
  auto from = [&](const Mac& origin) {
    Bytes frame = DeviceFrame(0x02, current, record);
    std::memcpy(frame.data() + 30, origin.b, 6);
    return frame;
  };
  auto cut = [&](Bytes frame, size_t size) {
    frame.resize(size);
    return frame;
  };
  Bytes claimsMore = DeviceFrame(0x02, current, Bytes(10, 0x66));
  claimsMore[28] = 1000 & 0xFF;
  claimsMore[29] = 1000 >> 8;
  const Bytes variant0 = nep::devsim::wire::BuildFrame(kPc, kDev, 0x02, current, 0, record, 0);
  Bytes variant0Broadcast = variant0;
  std::fill(variant0Broadcast.begin() + 6, variant0Broadcast.begin() + 12, 0xFF);

  const std::string shortLine = "WRN  ReadNDIS: frame of ";
  const std::string originLine = "WRN  ReadNDIS: frame from ";
  struct Case {
    const char* name;
    Bytes frame;
    std::string line;
  };
  const Case cases[] = {
      {"runt", cut(DeviceFrame(0x02, current, {}), 22),
       shortLine + "22 bytes is shorter than its header and payload (28"},
      {"header cut", cut(DeviceFrame(0x02, current, {}), 35), shortLine + "35 bytes is shorter"},
      {"payload cut", cut(DeviceFrame(0x02, current, record), 41),
       shortLine + "41 bytes is shorter than its header and payload (42"},
      {"claims more", claimsMore, shortLine + "46 bytes is shorter than its header and payload (1036"},
      {"variant 0 cut", cut(variant0, 33), shortLine + "33 bytes is shorter than its header and payload (34"},
      {"broadcast", from(Mac::Parse("FF:FF:FF:FF:FF:FF")), originLine + "FFFFFFFFFFFF cannot come from a device"},
      {"multicast", from(Mac::Parse("01:07:F5:00:01:00")), originLine + "0107F5000100 cannot come from a device"},
      {"no address", from(Mac::Parse("00:00:00:00:00:00")), originLine + "000000000000 cannot come from a device"},
      {"this adapter", from(kPc), originLine + "020000000001 cannot come from a device"},
      {"variant 0 broadcast", variant0Broadcast, originLine + "FFFFFFFFFFFF cannot come from a device"},
  };
  ScopedProgramClock clock;
  clock.FreezeCounter();  // each read waits until it takes a frame
  BYTE marker = 0x40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nep::test::ClearLog();
    Inject(c.frame);
    Inject(DeviceFrame(0x02, current, {0x02, 0x00, 0x11, 0x00, ++marker, 0x00}));
    auto response = std::make_unique<ResponseFrame>();
    ASSERT_EQ(ReadSNAP(m_Handle, response.get(), 8), TRUE);
    EXPECT_EQ(response->SourceMac, kDevText);
    EXPECT_EQ(response->PayloadLength, 6);
    EXPECT_EQ(response->Payload[4], marker) << "the device's own frame is the one taken";
    EXPECT_EQ(CountLogLines(c.line), 1u);
  }
  AllSentFramesTaken();
  const auto acks = ProgramFrames(3);
  EXPECT_EQ(acks.size(), std::size(cases)) << "one acknowledgement for each frame of the device, none more";
  for (const FrameRecord& ack : acks) EXPECT_EQ(ack.dst, kDev);
}

TEST_F(ExchangeWire, Variant0RepliesAreRead) {
  StartDevice([](DeviceConfig& d) { d.faults.sendVariant0 = true; });
  ResponseFrame* response = App().m_pResponse;
  ASSERT_EQ(ReadFwDate(&response), TRUE);
  EXPECT_EQ(response->SourceMac, kDevText);
  std::wstring date;
  EXPECT_EQ(ReadRidString(*response, RID_FW_DATE, date), TRUE);
  EXPECT_EQ(date, L"20070315");

  // A variant-0 frame whose type and label's low byte read 08 00 at 22 is taken as variant 8 (its payload
  // bytes then stand where the origin would, a unicast address).
  Bytes odd = nep::devsim::wire::BuildFrame(kPc, kDev, 0x08, 0x0100, 0, Bytes(20, 0x12), 0);
  ASSERT_EQ(odd[22], 0x08);
  ASSERT_EQ(odd[23], 0x00);
  ScopedProgramClock clock;
  clock.FreezeCounter();  // the read waits for the frame
  Inject(odd);
  BYTE type = 0, code = 0;
  WORD label = 0, length = 0;
  BYTE origin[6];
  std::vector<BYTE> payload(kReadPayloadBytes);
  ReadNDIS(App().m_Support, m_Handle, &type, &label, origin, &code, &length, payload.data());
  EXPECT_EQ(type, odd[24]);
  EXPECT_EQ(label, odd[25] | (odd[26] << 8));
}

}  // namespace

namespace {

// The wait for a reply pumps messages at most every 10 ms by the program's clock, however fast
// other frames keep it reading: after each pump the device sends twenty stray acknowledgements,
// and after the fifth its reply.
TEST_F(ExchangeWire, ReplyWaitsKeepTheWindowsAlive) {
  StartDevice([](DeviceConfig& d) { d.faults.noReplyToRequestsWithRid = {RID_FW_DATE}; });
  const int label = App().m_nFrameLabel + 1;
  Bytes date;
  nep::devsim::wire::AppendRecord(date, RID_FW_DATE, {'2', '0', '0', '7', '0', '3', '1', '5'});
  std::vector<DWORD> pumpedAt;
  CPumpHookUi ui([&](int pumps) {
    pumpedAt.push_back(timeGetTime());
    for (int i = 0; i < 20; ++i) Inject(DeviceFrame(0x03, 0x7777, {}));
    if (pumps == 5) Inject(DeviceFrame(0x02, static_cast<uint16_t>(label), date));
  });
  ResponseFrame* response = App().m_pResponse;
  ASSERT_EQ(ReadFwDate(&response), TRUE);
  EXPECT_EQ(response->Label, label);
  ASSERT_GE(pumpedAt.size(), 5u);
  for (size_t i = 1; i < pumpedAt.size(); ++i) {
    EXPECT_GT(pumpedAt[i] - pumpedAt[i - 1], kSendExPumpIntervalMs) << "pump " << i;
  }
}

TEST_F(ExchangeWire, DownloadReplyWaitEndsAfterItsTime) {
  StartDevice([](DeviceConfig& d) {
    d.startInDownloadMode = true;
    d.faults.noReplyToRequestsWithRid = {RID_END_DOWNLOAD};
  });
  CRecordingProgressCtrl bar;
  FramePayload payload;
  AppendRid16(payload, RID_END_DOWNLOAD, 1);
  FrameControl control;
  // A wait factor of 0 ends the wait after its first read (callers wait 5 to 60 units of 50 s).
  EXPECT_EQ(SendDownloadFrame(&control, m_Handle, kDevText, FRAME_WRITE, payload.Count, payload.Payload,
                              App().m_pResponse, &bar, 0),
            FALSE);
  EXPECT_EQ(ProgramFrames(FRAME_WRITE).size(), 1u);
  EXPECT_TRUE(control.Delivered) << "sent, acknowledged, not answered";
  EXPECT_EQ(CountLogLines("WRN  SendDownloadFrame: pResponse->ReadResponseFrame failed all retries."), 1u);
  EXPECT_EQ(CountLogLines("WRN  SendDownloadFrame: operation failed."), 1u);
  EXPECT_EQ(bar.GetPos(), 20);
}

// The program's link is down through a whole exchange: every send fails, and each attempt still
// takes its read window (a lost frame's time) before the next, so the attempts span as long as
// when frames are lost: 20 windows of 100 ms for a download frame, 6 of 200 ms for a command. A
// link back within that time would have been in time; after it, the exchange tries for a few
// seconds more before it gives up. Nothing reaches the device, and the frame is told not delivered.
TEST_F(ExchangeWire, FailedSendsTakeTheirWindows) {
  StartDevice([](DeviceConfig& d) { d.startInDownloadMode = true; });
  ASSERT_TRUE(nep::test::SetLinkUp("nep0", false));
  CTestUi ui;
  FramePayload payload;
  AppendRid16(payload, RID_END_DOWNLOAD, 0);
  FrameControl control;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(SendDownloadFrame(&control, m_Handle, kDevText, FRAME_WRITE, payload.Count, payload.Payload,
                              App().m_pResponse, nullptr, 10),
            FALSE);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20 * 100));
  EXPECT_FALSE(control.Delivered);
  EXPECT_EQ(CountLogLines("WRN  SendDownloadFrame: WriteNDIS failed (label="), 20u);
  EXPECT_EQ(CountLogLines("SendDownloadFrame: the network is down; waiting for it to come back"), 1u);
  const size_t waitTries = CountLogLines("WRN  SendDownloadFrame: WriteNDIS failed while waiting for the network");
  EXPECT_GE(waitTries, 1u);
  EXPECT_EQ(CountLogLines("ERR  NEPISUPP_SendRawPacket FAILED: code 4cf"), 20u + waitTries);
  EXPECT_EQ(CountLogLines("SendDownloadFrame: failed to receive ACK"), 0u);
  EXPECT_GT(ui.PumpCount(), 20) << "one pump after each failed send, as ever, and more as the wait sleeps";

  nep::test::ClearLog();
  ResponseFrame* response = App().m_pResponse;
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(ReadFwDate(&response), FALSE);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(6 * 200));
  EXPECT_EQ(CountLogLines("ERR  SendEx: failed call to WriteNDIS!"), 6u);
  EXPECT_EQ(CountLogLines("SendEx: the network is down; waiting for it to come back"), 1u);
  EXPECT_GE(CountLogLines("WRN  SendEx: failed call to WriteNDIS while waiting for the network!"), 1u);
  EXPECT_EQ(CountLogLines("SendEx: failed to receive ACK"), 0u);

  ASSERT_TRUE(nep::test::SetLinkUp("nep0", true));
  AllSentFramesTaken();
  EXPECT_TRUE(ProgramFrames().empty());
}

// The link is down as a frame goes out and stays down past the exchange's attempts: the exchange
// waits for it, sends the frame once it is back, and the device answers. A download frame's
// attempts pump after each failed send, a command's not at all; the wait for the link pumps as it
// sleeps, and the link comes back at its first pump.
TEST_F(ExchangeWire, AnExchangeWaitsForItsLinkToComeBack) {
  StartDevice([](DeviceConfig& d) { d.startInDownloadMode = true; });
  FramePayload payload;
  AppendRid16(payload, RID_END_DOWNLOAD, 1);
  for (const bool download : {true, false}) {
    SCOPED_TRACE(download ? "SendDownloadFrame" : "SendEx");
    nep::test::ClearLog();
    ASSERT_TRUE(nep::test::SetLinkUp("nep0", false));
    const int attemptPumps = download ? kDownloadAttempts : 0;
    CPumpHookUi ui([attemptPumps](int pumps) {
      if (pumps == attemptPumps + 1) nep::test::SetLinkUp("nep0", true);
    });
    FrameControl control;
    ResponseFrame* response = App().m_pResponse;
    const BOOL result =
        download ? SendDownloadFrame(&control, m_Handle, kDevText, FRAME_WRITE, payload.Count, payload.Payload,
                                     response, nullptr, 1)
                 : SendEx(&control, m_Handle, kDevText, FRAME_WRITE, payload.Count, payload.Payload, &response);
    EXPECT_EQ(result, TRUE);
    EXPECT_TRUE(control.Delivered);
    EXPECT_EQ(CountLogLines("the network is down; waiting for it to come back before giving up"), 1u);
    EXPECT_GE(ui.PumpCount(), attemptPumps + 1);
  }
  AllSentFramesTaken();
  const auto sends = ProgramFrames(FRAME_WRITE);
  ASSERT_EQ(sends.size(), 2u) << "each went out once, when the link was back";
  EXPECT_EQ(m_Sim->Download(kDev).endValues, (std::vector<uint16_t>{1, 1}));
}

// The device acknowledges a command, and the link goes down before its reply, which is lost with
// it. The reply wait, told by the adapter that its network is gone, sends the command again under
// its label once the link is back (failed tries meanwhile), and the device answers that label with
// its reply: the command succeeds within its 4-second wait. The device sends no reply again on
// its own here.
TEST_F(ExchangeWire, CommandReplyLostWithTheLinkIsAskedForAgain) {
  const int label = App().m_nFrameLabel + 1;
  StartDevice([&](DeviceConfig& d) {
    d.replyResends = 0;
    d.faults.answerDuplicates = true;
    d.faults.replyDelayFor = [label](const FrameRecord& f) { return f.label == label ? 900 : 0; };
  });
  const auto acked = [label](const FrameRecord& f) {
    return !f.IsFromProgram() && f.label == label && f.FrameClass() == FRAME_ACK;
  };
  const auto replied = [label](const FrameRecord& f) {
    return !f.IsFromProgram() && f.label == label && f.FrameClass() == FRAME_RESPONSE;
  };
  bool downBeforeTheReply = false;
  std::thread link([&] {
    if (!m_Sim->WaitForFrames(acked, 1, kHangLimit)) return;
    nep::test::SetLinkUp("nep0", false);
    downBeforeTheReply = m_Sim->CountFrames(replied) == 0;
    m_Sim->WaitForFrames(replied, 1, kHangLimit);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    nep::test::SetLinkUp("nep0", true);
  });
  ResponseFrame* response = App().m_pResponse;
  const BOOL result = ReadFwDate(&response);
  link.join();
  ASSERT_TRUE(downBeforeTheReply);
  EXPECT_EQ(result, TRUE);
  std::wstring date;
  EXPECT_EQ(ReadRidString(*response, RID_FW_DATE, date), TRUE);
  EXPECT_EQ(date, L"20070315");
  EXPECT_EQ(CountLogLines("ERR  NEPISUPP_ReceiveRawPacket FAILED: code 4cf"), 1u);
  EXPECT_GE(CountLogLines("WRN  SendEx: the network was lost while waiting for the response; re-sending the command "
                          "and re-using label"),
            1u);
  AllSentFramesTaken();
  const auto sends = ProgramFrames(FRAME_READ);
  ASSERT_GE(sends.size(), 2u);
  for (const FrameRecord& f : sends) EXPECT_EQ(f.bytes, sends[0].bytes);
  EXPECT_EQ(m_Sim->GetStats(kDev).duplicates, sends.size() - 1);
}

// The adapter is removed while the program waits for the reply to an acknowledged download frame:
// the reply can no longer come, and the read (or, when the read saw only the link go down, the send
// that the lost link calls for) finds the adapter gone. The exchange gives up then instead of
// waiting out its wait (50 seconds here).
TEST_F(ExchangeWire, AnAdapterRemovedDuringTheReplyWaitEndsTheExchange) {
  const int label = App().m_nFrameLabel + 1;
  StartDevice([label](DeviceConfig& d) {
    d.startInDownloadMode = true;
    d.faults.replyDelayFor = [label](const FrameRecord& f) { return f.label == label ? 3600 * 1000 : 0; };
  });
  std::thread remove([&] {
    const auto acked = [label](const FrameRecord& f) {
      return !f.IsFromProgram() && f.label == label && f.FrameClass() == FRAME_ACK;
    };
    if (!m_Sim->WaitForFrames(acked, 1, kHangLimit)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the program is waiting for the reply
    nep::test::RunIp({"link", "del", "nep0"});
  });
  CTestUi ui;
  FramePayload payload;
  AppendRid16(payload, RID_END_DOWNLOAD, 0);
  FrameControl control;
  const BOOL result = SendDownloadFrame(&control, m_Handle, kDevText, FRAME_WRITE, payload.Count, payload.Payload,
                                        App().m_pResponse, nullptr, 1);
  remove.join();
  EXPECT_EQ(result, FALSE);
  EXPECT_TRUE(control.Delivered) << "acknowledged: the device has the frame, whatever became of its reply";
  EXPECT_EQ(CountLogLines("WRN  SendDownloadFrame: the network adapter can no longer be reached; giving up (label=2)"),
            1u);
  EXPECT_EQ(CountLogLines("ERR  NEPISUPP_SendRawPacket FAILED: code 37") +
                CountLogLines("ERR  NEPISUPP_ReceiveRawPacket FAILED: code 37"),
            1u);
  EXPECT_EQ(CountLogLines("pResponse->ReadResponseFrame failed all retries"), 0u);
  EXPECT_EQ(CountLogLines("WRN  SendDownloadFrame: operation failed."), 1u);
}

}  // namespace
