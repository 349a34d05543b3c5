// One whole firmware update through the wizard, on real widgets on the offscreen platform, of a
// simulated V16 device over a veth pair in a private network namespace, from a container of a few
// MiB: the longest time the user-interface thread went without handling events while the update
// ran, beside the read window of the frame exchange (100 ms), with the phases the stalls fell in.
//
//   bench_wizard [container MiB] [runs]     (defaults 4, 1)
//   NEP_BENCH_RAW_HELPER=1 bench_wizard ...  the same through the raw-access helper
//
// A precise timer of 2 ms on the user-interface thread measures the gaps: it fires only when the
// thread handles events, so a gap longer than its interval is a stall. The update runs as outside
// engineering mode: the enter-download-mode command with its pause, the wait for download mode,
// the transfer, the start of the new image and the wait for the device to come back.
#include <QApplication>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "NepInstaller/NepInstaller.h"
#include "NepInstaller/PageFWInfo.h"
#include "NepInstaller/PageFWUpdate.h"
#include "NepInstaller/PageFileInfo.h"
#include "NepInstaller/PageFinish.h"
#include "NepInstaller/WizardFW.h"
#include "NepInstaller/res/WizardResource.h"
#include "UiTestHooks.h"
#include "bench/BenchLink.h"
#include "device/Discover.h"
#include "device/NepiSupport.h"
#include "device/VkdHeader.h"
#include "netsupport/NepiSupp.h"
#include "platform/base/TextConv.h"
#include "platform/ui/qt/QtUi.h"
#include "platform/ui/qt/UiScript.h"
#include "tests/devsim/DeviceSimulator.h"

namespace {

constexpr int kReadWindowMs = 100;
constexpr int kGoalSlackMs = 10;
constexpr int kProbeIntervalMs = 2;

// The user: the container in the file dialog; any box is noted and cancelled.
class BenchUser : public IUiScript {
 public:
  explicit BenchUser(std::wstring path) : m_Path(std::move(path)) {}
  bool AnswerMessageBox(const std::wstring& text, const std::wstring&, UINT, int* answer) override {
    std::fprintf(stderr, "message box: %ls\n", text.c_str());
    *answer = IDCANCEL;
    return true;
  }
  bool AnswerFileDialog(const FileDialogRequest&, int* result, std::wstring* path) override {
    *result = IDOK;
    *path = m_Path;
    return true;
  }

 private:
  std::wstring m_Path;
};

std::vector<std::uint8_t> Container(std::size_t bytes) {
  std::vector<std::uint8_t> b(bytes);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  std::fill(b.begin(), b.begin() + kVkdHeaderBytes, 0);
  std::copy_n("20090115", 8, b.begin() + 0x08);
  b[0x18] = 2;                                           // software 2.x
  b[0x20] = 2;                                           // hardware id 2
  b[0x22] = 3;                                           // revisions up to 3
  b[0x30] = static_cast<std::uint8_t>(kVkdHeaderBytes);  // one image section behind the header
  const auto size = static_cast<std::uint32_t>(bytes - kVkdHeaderBytes - 1);
  for (int i = 0; i < 4; ++i) b[0x38 + i] = static_cast<std::uint8_t>(size >> (8 * i));
  return b;
}

struct Gap {
  double atMs;   // end of the gap, from the start of the update
  double gapMs;  // time without events
  std::string phase;
};

struct RunResult {
  bool updated = false;
  double totalMs = 0;
  double uploadStartMs = 0, uploadEndMs = 0;
  std::vector<Gap> gaps;  // every gap longer than the probe's interval plus 1 ms
};

// The phase the update page shows: which bar moves.
std::string PhaseOf(CPageFWUpdate& page, bool onUpdatePage) {
  if (!onUpdatePage) return "result page";
  int lower = 0, upper = 0;
  page.m_ProgressTotal.GetRange(lower, upper);
  const int total = page.m_ProgressTotal.GetPos();
  if (total > 0 && total < upper) return "upload";
  if (total >= upper && upper > 0 && upper != 100) return "after upload (start image, wait for restart)";
  if (page.m_ProgressWait.GetPos() > 0 || page.m_ProgressFrame.GetPos() > 0) return "wait for download mode / start";
  return "enter download mode (command, pause)";
}

RunResult RunOnce(const std::wstring& path) {
  CNepInstallerApp& app = NepApp();
  RunResult result;
  CWizardFW wizard;
  CPageFWInfo info;
  CPageFileInfo file;
  CPageFWUpdate update;
  CPageFinish finish;
  wizard.AddPage(&info, IDD_PAGE_FWINFO);
  wizard.AddPage(&file, IDD_PAGE_FILEINFO);
  wizard.AddPage(&update, IDD_PAGE_FWUPDATE);
  wizard.AddPage(&finish, IDD_PAGE_FINISH);

  QElapsedTimer clock;
  qint64 last = -1;
  bool measuring = false;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    if (measuring && last >= 0) {
      const double gap = static_cast<double>(now - last) / 1e6;
      if (gap > kProbeIntervalMs + 1)
        result.gaps.push_back(
            {static_cast<double>(now) / 1e6, gap, PhaseOf(update, wizard.GetActivePage() == &update)});
      int lower = 0, upper = 0;
      update.m_ProgressTotal.GetRange(lower, upper);
      const int pos = update.m_ProgressTotal.GetPos();
      if (pos > 0 && result.uploadStartMs == 0) result.uploadStartMs = static_cast<double>(now) / 1e6;
      if (pos > 0 && pos < upper) result.uploadEndMs = static_cast<double>(now) / 1e6;
    }
    last = now;
  });

  QTimer::singleShot(0, [&] {
    auto click = [&](int id) { qobject_cast<QPushButton*>(wizard.GetDlgItem(id)->GetSafeHwnd())->click(); };
    click(ID_WIZNEXT);  // page 1: the container
    clock.start();
    last = -1;
    measuring = true;
    probe.start(kProbeIntervalMs);
    click(ID_WIZNEXT);  // page 2: the update runs inside this click
    measuring = false;
    probe.stop();
    result.totalMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    result.updated = wizard.GetActivePage() == &finish;
    if (wizard.IsModalLoopRunning()) click(ID_WIZFINISH);
  });
  wizard.DoModal();
  if (app.m_Firmware.m_NicOpened) CloseNdisRaw(app.m_Support, app.m_Firmware.m_NicHandle);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 4;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 1;
  const nep::devsim::Mac pcMac = nep::devsim::Mac::Parse("02:00:00:00:00:01");
  const nep::devsim::Mac devMac = nep::devsim::Mac::Parse("02:00:00:00:00:02");
  if (!nep::bench::SetUpBenchLink(pcMac.DisplayText())) return 1;

  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication qapp(argc, argv);
  CQtUi ui;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("bench_wizard." + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  const std::vector<std::uint8_t> container = Container(mib << 20);
  std::ofstream((dir / "fw.vkd").string(), std::ios::binary)
      .write(reinterpret_cast<const char*>(container.data()), static_cast<std::streamsize>(container.size()));
  BenchUser user(Utf8ToWide((dir / "fw.vkd").string()));
  SetUiScript(&user);

  LocalizeSetup setup;
  setup.ModuleDir = Utf8ToWide(dir.string());
  setup.RegisterFileType = false;
  CNepInstallerApp app(setup, L"NepInstaller");

  nep::devsim::DeviceSimulator sim;
  nep::devsim::DeviceConfig device;
  device.mac = devMac;
  device.interfaces = {"sim0"};
  device.restartDelayMs = 300;
  std::string why;
  if (!sim.AddDevice(device, &why) || !sim.Start(&why)) {
    std::fprintf(stderr, "simulator: %s\n", why.c_str());
    return 1;
  }

  app.m_Support.EnsureSupportInit();
  UINT count = 0;
  NEPISUPP_ScanForEthernetAdapters(&count, FALSE);
  app.m_Support.m_NumAdapters = static_cast<int>(count);
  for (int i = 0; i < app.m_Support.m_NumAdapters; ++i) {
    char text[1024] = {};
    if (!NEPISUPP_GetAdapterDesc(i, text, sizeof text) || std::string(text).rfind("[nep0]", 0) != 0) continue;
    auto item = std::make_unique<CNICItem>();
    item->Name = Utf8ToWide(text);
    item->Connected = TRUE;
    app.m_NicPool.m_List.push_back(std::move(item));
  }

  std::printf("whole update through the wizard, offscreen, %zu MiB container, V16 device over veth\n", mib);
  std::printf("goal: no stall of the user-interface thread longer than %d ms (read window %d ms + %d ms)\n\n",
              kReadWindowMs + kGoalSlackMs, kReadWindowMs, kGoalSlackMs);
  int failures = 0;
  for (int run = 1; run <= runs; ++run) {
    CDiscover discover;
    CRecordingProgressCtrl progress;
    CRecordingStatusText status;
    DeleteAllDevices(app.m_DeviceList);
    discover.DiscoverAllNeps(progress, app.m_DeviceList, status);
    if (app.m_DeviceList.empty()) {
      std::fprintf(stderr, "the device was not found\n");
      return 1;
    }
    app.m_pCurrentDevice = app.m_DeviceList.front().get();
    app.m_nCheckedDevices = 1;
    sim.ForgetLabels();

    const RunResult r = RunOnce(Utf8ToWide((dir / "fw.vkd").string()));
    if (!r.updated) ++failures;
    double longest = 0, longestUpload = 0;
    std::string longestPhase;
    int over = 0, overUpload = 0;
    for (const Gap& g : r.gaps) {
      const bool inUpload = g.atMs >= r.uploadStartMs && g.atMs <= r.uploadEndMs;
      if (g.gapMs > longest) longest = g.gapMs, longestPhase = g.phase;
      if (inUpload) longestUpload = std::max(longestUpload, g.gapMs);
      if (g.gapMs > kReadWindowMs + kGoalSlackMs) {
        ++over;
        if (inUpload) ++overUpload;
      }
    }
    std::printf("run %d: %s in %.1f s (upload %.1f s)\n", run, r.updated ? "updated" : "NOT updated",
                r.totalMs / 1000.0, (r.uploadEndMs - r.uploadStartMs) / 1000.0);
    std::printf("  longest stall, whole update: %8.1f ms  (%s)\n", longest, longestPhase.c_str());
    std::printf("  longest stall, upload:       %8.1f ms\n", longestUpload);
    std::printf("  stalls over %d ms: %d (during the upload: %d)\n", kReadWindowMs + kGoalSlackMs, over, overUpload);
    std::vector<Gap> worst = r.gaps;
    std::sort(worst.begin(), worst.end(), [](const Gap& a, const Gap& b) { return a.gapMs > b.gapMs; });
    for (std::size_t i = 0; i < worst.size() && i < 8 && worst[i].gapMs > kReadWindowMs + kGoalSlackMs; ++i)
      std::printf("    %8.1f ms at %7.2f s  %s\n", worst[i].gapMs, worst[i].atMs / 1000.0, worst[i].phase.c_str());
    std::printf("  goal %s\n\n", longest <= kReadWindowMs + kGoalSlackMs ? "met" : "NOT met");
  }
  sim.Stop();
  SetUiScript(nullptr);
  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);
  return failures == 0 ? 0 : 1;
}
