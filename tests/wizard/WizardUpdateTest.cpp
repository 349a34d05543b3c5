// Whole updates through the wizard on real widgets, against simulated devices over a veth link:
// the normal-mode road to the result page, a failed update that closes the wizard, and the
// engineering-mode walk over the marked devices with its result list, log lines and log file.

#include <gtest/gtest.h>

#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <fstream>

#include "NepInstaller/res/WizardResource.h"
#include "WizardFixture.h"
#include "device/NepFirmware.h"
#include "platform/base/TextConv.h"
#include "platform/ui/qt/ProgressBar.h"

namespace nep::test {
namespace {

using devsim::Mac;

constexpr char kMacA[] = "02:00:00:00:00:0A";
constexpr char kMacB[] = "02:00:00:00:00:0B";
constexpr char kMacC[] = "02:00:00:00:00:0C";
constexpr char kMacD[] = "02:00:00:00:00:0D";

std::string Text(const char* mac) { return Mac::Parse(mac).Text(); }

// A device that never acknowledges the first V16 chunk: the retry question follows.
devsim::DeviceConfig Failing(devsim::DeviceConfig config) {
  config.faults.failChunkIndex = 0;
  config.faults.failChunkTimes = 100000;
  return config;
}

// While the update runs: samples of the overall bar as the user sees it, and what Esc and the
// window manager's close did to the wizard.
struct DuringUpdate {
  std::vector<int> totalShown;
  bool triedToLeave = false;
  bool pageWhenTried = false;
};

void Watch(FirmwareWizard& wizard, DuringUpdate& seen, QObject* context) {
  auto* timer = new QTimer(context);
  QObject::connect(timer, &QTimer::timeout, [&wizard, &seen] {
    if (wizard.Shown() != &wizard.update) return;
    auto* bar = qobject_cast<QProgressBar*>(wizard.update.m_ProgressTotal.GetSafeHwnd());
    if (bar != nullptr) seen.totalShown.push_back(bar->value());
    if (!seen.triedToLeave && bar != nullptr && bar->value() > 0) {
      seen.triedToLeave = true;
      QTest::keyClick(wizard.frame.GetSafeHwnd(), Qt::Key_Escape);
      wizard.frame.GetSafeHwnd()->close();
      seen.pageWhenTried = wizard.Shown() == &wizard.update && wizard.frame.IsModalLoopRunning();
    }
  });
  timer->start(10);
}

// Enter as the user presses it: to the control that has the focus, else to the wizard's window.
void PressEnter(FirmwareWizard& wizard) {
  QWidget* window = wizard.frame.GetSafeHwnd();
  QWidget* focus = window->focusWidget();
  QTest::keyClick(focus != nullptr ? focus : window, Qt::Key_Return);
}

using UpdateTest = SimulatedDevicesTest;

// Outside engineering mode: Next on page 2 runs the update at once; the bars move while it runs,
// Esc and the close box do nothing; the result page shows the one success line with Finish
// enabled and Back, Next and Cancel disabled; Enter ends the wizard as Finish does.
TEST_F(UpdateTest, NormalModeUpdateReachesTheResultPage) {
  StartDevices({Device(kMacA)});
  ASSERT_EQ(Discover(), 1);
  Container container;
  container.imageBytes = 40000;
  const std::wstring path = WriteContainer(container);
  FirmwareWizard wizard;
  DuringUpdate seen;
  QObject context;
  EXPECT_EQ(Run(wizard,
                [&] {
                  ChooseContainer(wizard, path);
                  ASSERT_TRUE(wizard.Enabled(ID_WIZNEXT));
                  Watch(wizard, seen, &context);
                  wizard.Click(ID_WIZNEXT);  // returns when the update is over
                  ASSERT_EQ(wizard.Shown(), &wizard.finish);
                  EXPECT_FALSE(wizard.Enabled(ID_WIZBACK));
                  EXPECT_FALSE(wizard.Enabled(ID_WIZNEXT));
                  EXPECT_FALSE(wizard.Enabled(IDCANCEL));
                  EXPECT_TRUE(wizard.Enabled(ID_WIZFINISH));
                  CFontStatic& label = wizard.finish.m_ResultLabel;
                  EXPECT_TRUE(wizard.Visible(label));
                  EXPECT_EQ(label.GetWindowText(), L"Download successfully completed ");
                  EXPECT_TRUE(label.m_bBold && label.m_bLeft && label.m_bUseBackColor);
                  EXPECT_EQ(label.m_nHeight, 20);
                  EXPECT_EQ(label.m_TextColor, RGB(0, 0, 0));
                  EXPECT_EQ(label.m_BackColor, RGB(255, 255, 255));
                  EXPECT_FALSE(wizard.Visible(wizard.finish.m_ResultList));
                  EXPECT_FALSE(wizard.Visible(wizard.finish.m_ShowLogfileButton));
                  // The update page's texts stay behind it.
                  EXPECT_EQ(wizard.update.m_WarningLabel.GetWindowText(),
                            L"Warning: uploading new firmware. Do not interrupt!");
                  EXPECT_EQ(wizard.update.m_WaitLabel.GetWindowText(), L"Enabling Download Mode...");
                  EXPECT_EQ(wizard.update.m_FrameLabel.GetWindowText(), L"Erasing current version...");
                  EXPECT_EQ(wizard.update.m_TotalLabel.GetWindowText(), L"Uploading new version...");
                  EXPECT_EQ(wizard.update.m_BottomLabel.GetWindowText(), L"");
                  PressEnter(wizard);
                  EXPECT_FALSE(wizard.frame.IsModalLoopRunning());
                }),
            ID_WIZFINISH);
  EXPECT_EQ(wizard.frame.m_bUpdateStarted, TRUE);
  EXPECT_TRUE(m_User.Boxes().empty());
  const auto download = m_Sim.Download(Mac::Parse(kMacA));
  ASSERT_EQ(download.v16.size(), 1u);
  EXPECT_EQ(download.v16[0].data, BuildContainerBytes(container));
  EXPECT_EQ(download.startImageCount, 1);
  // The adapter stays open for the main dialog to close.
  EXPECT_EQ(App().m_Firmware.m_NicOpened, TRUE);

  // The overall bar was seen between empty and full while the upload ran.
  int lower = 0, upper = 0;
  wizard.update.m_ProgressTotal.GetRange(lower, upper);
  EXPECT_EQ(upper, static_cast<int>(BuildContainerBytes(container).size()) / kTotalBarUnitBytes);
  EXPECT_TRUE(
      std::any_of(seen.totalShown.begin(), seen.totalShown.end(), [upper](int v) { return v > 0 && v < upper; }));
  EXPECT_TRUE(seen.triedToLeave);
  EXPECT_TRUE(seen.pageWhenTried);
}

// Outside engineering mode a failed update ends the wizard at once with the Finish result; the
// result page is never made.
TEST_F(UpdateTest, FailedUpdateClosesTheWizard) {
  StartDevices({Failing(Device(kMacA))});
  ASSERT_EQ(Discover(), 1);
  const std::wstring path = WriteContainer({});
  m_User.AnswerBoxes({IDCANCEL});
  FirmwareWizard wizard;
  EXPECT_EQ(Run(wizard,
                [&] {
                  ChooseContainer(wizard, path);
                  wizard.Click(ID_WIZNEXT);
                  EXPECT_FALSE(wizard.frame.IsModalLoopRunning());
                }),
            ID_WIZFINISH);
  EXPECT_EQ(wizard.frame.m_bUpdateStarted, TRUE);
  EXPECT_FALSE(wizard.finish.m_bCreated);
  const auto boxes = m_User.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, L"Error during uploading the image. Do you want to retry?");
  EXPECT_EQ(m_Sim.Download(Mac::Parse(kMacA)).startImageCount, 0);
}

// An update the device does not run is no success: the device loses its power once it has
// answered the command to start the new image, and comes back running the firmware it had. A box
// names both versions, and the wizard ends as after any failed update, without the result page.
TEST_F(UpdateTest, UpdateTheDeviceDoesNotRunClosesTheWizard) {
  devsim::DeviceConfig device = Device(kMacA);
  devsim::PowerLoss loss;
  loss.atRid = devsim::kRidStartImage;
  loss.answeredFirst = true;
  loss.darkMs = 1000;
  device.faults.powerLoss = loss;
  StartDevices({device});
  ASSERT_EQ(Discover(), 1);
  const std::wstring path = WriteContainer({});
  m_User.AnswerBoxes({IDOK});
  FirmwareWizard wizard;
  EXPECT_EQ(Run(wizard,
                [&] {
                  ChooseContainer(wizard, path);
                  wizard.Click(ID_WIZNEXT);
                  EXPECT_FALSE(wizard.frame.IsModalLoopRunning());
                }),
            ID_WIZFINISH);
  EXPECT_FALSE(wizard.finish.m_bCreated);
  EXPECT_EQ(App().m_Firmware.m_Result, FALSE);
  const auto boxes = m_User.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text,
            L"The Wireless Audio Adapter still runs firmware 1.6; the container holds 2.7. The update did not take "
            L"effect.");
  EXPECT_EQ(m_Sim.Download(Mac::Parse(kMacA)).startImageCount, 1);
  EXPECT_EQ(m_Sim.GetStats(Mac::Parse(kMacA)).powerLosses, 1u);
}

// Engineering mode, A, B and C marked (B fails), D not: the log of an earlier run is gone, the
// three are updated in list order and each adapter closed after its download, the result page
// lists A, B and C with their outcomes (D absent) and writes the same lines to the log, Back stays
// off, and Show Logfile opens the log by its absolute path.
TEST_F(UpdateTest, EngineeringModeUpdatesEveryMarkedDevice) {
  StartDevices({Device(kMacA), Failing(Device(kMacB)), Device(kMacC), Device(kMacD)});
  ASSERT_EQ(Discover(), 4);
  std::ofstream(Dir() + "/NEPI.Log") << "MSG  a line of an earlier run\r\n";
  Mark({Find(kMacA), Find(kMacB), Find(kMacC)});
  const std::wstring path = WriteContainer({});
  m_User.AnswerBoxes({IDCANCEL});
  FirmwareWizard wizard;
  std::vector<std::string> listed;
  EXPECT_EQ(Run(wizard,
                [&] {
                  ChooseContainer(wizard, path);
                  ASSERT_TRUE(wizard.Enabled(ID_WIZNEXT));
                  wizard.Click(ID_WIZNEXT);
                  ASSERT_EQ(wizard.Shown(), &wizard.finish);
                  for (int i = 0; i < wizard.finish.m_ResultList.GetCount(); ++i)
                    listed.push_back(WideToUtf8(wizard.finish.m_ResultList.GetText(i)));
                  EXPECT_FALSE(wizard.Enabled(ID_WIZBACK));
                  EXPECT_FALSE(wizard.Enabled(IDCANCEL));
                  EXPECT_TRUE(wizard.Enabled(ID_WIZFINISH));
                  EXPECT_FALSE(wizard.Visible(wizard.finish.m_ResultLabel));
                  EXPECT_TRUE(wizard.Visible(wizard.finish.m_ResultList));
                  EXPECT_TRUE(wizard.Visible(wizard.finish.m_ShowLogfileButton));
                  // The label names the last device updated.
                  EXPECT_EQ(WideToUtf8(wizard.update.m_WarningLabel.GetWindowText()),
                            "Updating device with MAC: " + Text(kMacC));
                  qobject_cast<QPushButton*>(wizard.finish.m_ShowLogfileButton.GetSafeHwnd())->click();
                  // Enter here is Finish too, not Show Logfile.
                  PressEnter(wizard);
                  EXPECT_FALSE(wizard.frame.IsModalLoopRunning());
                }),
            ID_WIZFINISH);

  // The list in device-list order, without the unmarked device.
  std::vector<std::string> expected;
  for (const auto& item : App().m_DeviceList) {
    if (!item->MarkedForUpdate) continue;
    const std::string mac = WideToUtf8(item->MAC);
    expected.push_back("Update for device with MAC: " + mac + (mac == Text(kMacB) ? " .. failed" : " .. succeeded"));
  }
  ASSERT_EQ(expected.size(), 3u);
  EXPECT_EQ(listed, expected);

  std::vector<std::string> logged;
  for (const auto& line : LogLines())
    if (line.rfind("MSG ", 0) == 0 && line.find("Update for device with MAC: ") != std::string::npos)
      logged.push_back(line.substr(line.find("Update for")));
  EXPECT_EQ(logged, expected);
  for (const auto& line : LogLines()) EXPECT_EQ(line.find("an earlier run"), std::string::npos);

  EXPECT_EQ(Find(kMacA)->UpdateResult, TRUE);
  EXPECT_EQ(Find(kMacB)->UpdateResult, FALSE);
  EXPECT_EQ(Find(kMacC)->UpdateResult, TRUE);
  EXPECT_EQ(m_Sim.Download(Mac::Parse(kMacA)).v16.size(), 1u);
  EXPECT_EQ(m_Sim.Download(Mac::Parse(kMacC)).v16.size(), 1u);
  EXPECT_EQ(m_Sim.Download(Mac::Parse(kMacB)).startImageCount, 0);
  EXPECT_TRUE(m_Sim.Download(Mac::Parse(kMacD)).v16.empty());
  EXPECT_EQ(m_Sim.GetStats(Mac::Parse(kMacD)).enterDownloadCommands, 0u);

  // The downloads ran one after another in list order.
  std::vector<std::string> order;
  for (const auto& f : m_Sim.Frames()) {
    if (!f.IsFromProgram() || f.device.IsZero()) continue;
    const auto payload = f.Payload();
    if (payload.size() < 4 || (payload[2] | payload[3] << 8) != devsim::kRidEnterDownloadMode) continue;
    if (order.empty() || order.back() != f.device.Text()) order.push_back(f.device.Text());
  }
  std::vector<std::string> listOrder;
  for (const auto& item : App().m_DeviceList)
    if (item->MarkedForUpdate) listOrder.push_back(WideToUtf8(item->MAC));
  EXPECT_EQ(order, listOrder);

  // Each device's adapter was closed right after its download.
  int closes = 0;
  for (const auto& line : LogLines())
    if (line.find("CloseNdisRaw: closing adapter") != std::string::npos) ++closes;
  EXPECT_EQ(closes, 3);

  const auto launched = m_User.Launched();
  ASSERT_EQ(launched.size(), 1u);
  EXPECT_EQ(launched[0], Utf8ToWide(Dir()) + L"/NEPI.Log");
}

}  // namespace
}  // namespace nep::test
