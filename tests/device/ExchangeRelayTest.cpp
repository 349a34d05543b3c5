// The acknowledged exchange with the program's adapter opened through the raw-access helper, as
// for a user without raw access of their own, over a veth link with the device simulator on the far
// end: what the exchange does when the helper dies while it waits for a reply.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcesses.h"
#include "DeviceTestSupport.h"
#include "NetNs.h"
#include "ProgramClock.h"
#include "UiTestHooks.h"
#include "VethExchangeFixture.h"
#include "WaitUntil.h"
#include "device/FrameExchange.h"
#include "device/FrameFormat.h"
#include "device/NepiSupport.h"
#include "device/RidRecords.h"
#include "netsupport/NepiSupp.h"
#include "tests/devsim/DeviceSimulator.h"

// Adapters are opened through this helper, although the test runs as root.
extern "C" __attribute__((visibility("default"))) const char* NepRawHelperOverride() { return NEP_RAW_HELPER; }

namespace {

using nep::devsim::DeviceConfig;
using nep::devsim::DeviceSimulator;
using nep::devsim::FrameRecord;
using nep::test::CountLogLines;
using nep::test::kHangLimit;
using nep::test::LogLinesWith;
using nep::test::ScopedProgramClock;

const std::wstring kDevText = L"020000000002";

// The helper processes this process has started (and, withZombies, those it has not reaped).
std::vector<pid_t> OwnHelpers(bool withZombies = false) {
  return nep::test::ChildrenRunning(NEP_RAW_HELPER, withZombies);
}

class ExchangeRelay : public nep::test::VethExchangeFixture {
 protected:
  // A command of normal operation (a read of the firmware date), or one of download mode (the end
  // of the download) with the shortest reply wait the callers use.
  BOOL Command(bool downloadMode) {
    FrameControl control;
    if (!downloadMode) {
      const BYTE payload[] = {0x01, 0x00, 0x25, 0x00};
      return SendEx(&control, m_Handle, kDevText, FRAME_READ, sizeof payload, payload, &App().m_pResponse);
    }
    FramePayload payload;
    AppendRid16(payload, RID_END_DOWNLOAD, 0);
    return SendDownloadFrame(&control, m_Handle, kDevText, FRAME_WRITE, payload.Count, payload.Payload,
                             App().m_pResponse, nullptr, 1);
  }
};

// The helper dies after the device has acknowledged a command whose reply comes late: the exchange
// fails at once, as on an adapter that was removed (the reply wait's clock stands still, so it can
// end only by failing, never by waiting out its wait), with a handful of lines; the dead helper is
// reaped, and the next command on the same adapter has a new helper and is answered.
TEST_F(ExchangeRelay, AHelperKilledDuringTheReplyWaitFailsTheExchangeAtOnceAndTheRetryHasANewHelper) {
  CTestUi ui;
  for (const bool downloadMode : {false, true}) {
    SCOPED_TRACE(downloadMode ? "SendDownloadFrame" : "SendEx");
    const int label = App().m_nFrameLabel + 1;
    StartDevice([&](DeviceConfig& d) {
      d.startInDownloadMode = downloadMode;
      d.faults.replyDelayFor = [label](const FrameRecord& f) { return f.label == label ? 3600 * 1000 : 0; };
    });
    const std::vector<pid_t> helpers = OwnHelpers();
    ASSERT_EQ(helpers.size(), 1u);
    std::thread killer([&] {
      const auto acked = [label](const FrameRecord& f) {
        return !f.IsFromProgram() && f.label == label && f.FrameClass() == FRAME_ACK;
      };
      if (!m_Sim->WaitForFrames(acked, 1, kHangLimit)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the program is waiting for the reply
      ::kill(helpers[0], SIGKILL);
    });
    nep::test::ClearLog();
    BOOL result = TRUE;
    {
      ScopedProgramClock clock;
      clock.FreezeMilliseconds();
      result = Command(downloadMode);
    }
    killer.join();
    EXPECT_EQ(result, FALSE);
    EXPECT_EQ(CountLogLines("ERR  NEPISUPP_ReceiveRawPacket FAILED: code 37"), 1u);
    char givingUp[128];
    std::snprintf(givingUp, sizeof givingUp,
                  "WRN  %s: the network adapter can no longer be reached; giving up (label=%x)",
                  downloadMode ? "SendDownloadFrame" : "SendEx", label);
    EXPECT_EQ(CountLogLines(givingUp), 1u);
    EXPECT_LT(LogLinesWith("").size(), 30u) << "the exchange's own lines and one failure, no flood";
    EXPECT_TRUE(OwnHelpers(true).empty()) << "the dead helper is reaped";

    EXPECT_EQ(Command(downloadMode), TRUE);
    const std::vector<pid_t> renewed = OwnHelpers();
    ASSERT_EQ(renewed.size(), 1u);
    EXPECT_NE(renewed[0], helpers[0]);
  }
}

}  // namespace
