// The acknowledged exchange with the program's adapter opened through the raw-access helper, as
// for a user without raw access of their own, over a veth link with the device simulator on the far
// end: what the exchange does when the helper dies before its frame goes out or while it waits for
// a reply, and when no new helper can be had.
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

// Adapters are opened through this helper, although the test runs as root; a test may name one
// that cannot be started.
namespace {
const char* g_helperPath = NEP_RAW_HELPER;
}  // namespace
extern "C" __attribute__((visibility("default"))) const char* NepRawHelperOverride() { return g_helperPath; }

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
  void TearDown() override {
    VethExchangeFixture::TearDown();
    g_helperPath = NEP_RAW_HELPER;
  }

  // The adapter opened anew, as a fresh start of an exchange on it.
  void ReopenAdapter() {
    CloseNdisRaw(App().m_Support, m_Handle);
    m_Handle = kNoAdapter;
    ASSERT_TRUE(OpenNdisDeviceByDesc("[nep0]", App().m_Support, &m_Handle));
  }

  // Kills the one helper of this process and waits until it has died.
  pid_t KillHelper() {
    const std::vector<pid_t> helpers = OwnHelpers();
    if (helpers.size() != 1u) return -1;
    ::kill(helpers[0], SIGKILL);
    nep::test::WaitUntil([&] { return nep::test::ProcessStatusField(helpers[0], "State").rfind("Z", 0) == 0; });
    return helpers[0];
  }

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

// The helper dies while the adapter is idle, before the command's frame goes out, or after the
// device has acknowledged the command while the program waits for the reply: the exchange goes on
// through a new helper (a frame that did not go out costs one attempt and is sent again under its
// label, a reply comes in through the new relay) and succeeds; the dead helper is reaped.
TEST_F(ExchangeRelay, AHelperKilledBeforeTheSendOrDuringTheReplyWaitIsReplacedAndTheExchangeSucceeds) {
  CTestUi ui;
  for (const bool downloadMode : {false, true}) {
    for (const bool duringReplyWait : {false, true}) {
      SCOPED_TRACE(downloadMode ? "SendDownloadFrame" : "SendEx");
      SCOPED_TRACE(duringReplyWait ? "killed during the reply wait" : "killed before the send");
      ReopenAdapter();
      const int label = App().m_nFrameLabel + 1;
      StartDevice([&](DeviceConfig& d) {
        d.startInDownloadMode = downloadMode;
        if (duringReplyWait)
          d.faults.replyDelayFor = [label](const FrameRecord& f) { return f.label == label ? 1000 : 0; };
      });
      pid_t killed = -1;
      std::thread killer;
      if (duringReplyWait) {
        killer = std::thread([&] {
          const auto acked = [label](const FrameRecord& f) {
            return !f.IsFromProgram() && f.label == label && f.FrameClass() == FRAME_ACK;
          };
          if (!m_Sim->WaitForFrames(acked, 1, kHangLimit)) return;
          std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the program waits for the reply
          killed = KillHelper();
        });
      } else {
        killed = KillHelper();
        ASSERT_GT(killed, 0);
      }
      nep::test::ClearLog();
      const BOOL result = Command(downloadMode);
      if (killer.joinable()) killer.join();
      ASSERT_GT(killed, 0);
      EXPECT_EQ(result, TRUE);
      EXPECT_EQ(CountLogLines("can no longer be reached"), 0u);
      // The frame that met the dead relay cost one attempt and was sent again under its label.
      if (!duringReplyWait && !downloadMode) {
        EXPECT_EQ(CountLogLines("SendEx: failed call to WriteNDIS!"), 1u);
      }
      EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(killed))) << "the dead helper is reaped";
      const std::vector<pid_t> renewed = OwnHelpers();
      ASSERT_EQ(renewed.size(), 1u);
      EXPECT_NE(renewed[0], killed);
      m_Sim.reset();
    }
  }
}

// No new helper can be had for a helper that dies during the reply wait: the exchange fails at
// once, as on an adapter that was removed (the reply wait's clock stands still, so it can end only
// by failing, never by waiting out its wait), with a handful of lines, and the dead helper is reaped.
TEST_F(ExchangeRelay, AHelperThatCannotBeReplacedFailsTheExchangeAtOnce) {
  CTestUi ui;
  for (const bool downloadMode : {false, true}) {
    SCOPED_TRACE(downloadMode ? "SendDownloadFrame" : "SendEx");
    g_helperPath = NEP_RAW_HELPER;
    ReopenAdapter();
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
      g_helperPath = "/nonexistent/NepRawHelper";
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
    EXPECT_TRUE(OwnHelpers(true).empty()) << "the dead helper is reaped, and no other started";
    m_Sim.reset();
  }
}

}  // namespace
