// Screenshots of the firmware wizard's four pages (the update page while its upload runs), in
// normal and in engineering mode, with simulated devices over a veth link, written as PNG files to
// the build folder (screenshots/<branding>-wizard-<what>.png) for people to look at.

#include <gtest/gtest.h>

#include <QDir>
#include <QPixmap>
#include <QProgressBar>
#include <QTimer>

#include "NepInstaller/res/WizardResource.h"
#include "WizardFixture.h"

namespace nep::test {
namespace {

// Builds NEP_SCREENSHOT_DIR/<branding>-wizard-<what>.png, creating the folder first, and renders
// the widget with grab(). A failed assertion returns from this function at once, so no path is
// printed for a picture that was not written.
void Save(QWidget* window, const std::string& what) {
  const QString dir = QStringLiteral(NEP_SCREENSHOT_DIR);
  QDir().mkpath(dir);
  const QString file =
      dir + QStringLiteral("/%1-wizard-%2.png").arg(QStringLiteral(NEP_BRANDING), QString::fromStdString(what));
  const QPixmap picture = window->grab();
  ASSERT_FALSE(picture.isNull());
  ASSERT_TRUE(picture.save(file)) << file.toStdString();
  std::printf("screenshot: %s\n", file.toLocal8Bit().constData());
}

// Grabs the wizard once while the update page's overall bar stands between a third and full.
void GrabDuringUpload(FirmwareWizard& wizard, const std::string& what, QObject* context, bool* grabbed) {
  // The timer is parented to context, so it dies with context. Each test declares context after
  // wizard and grabbed, so it is destroyed before them and the lambda never sees dangling
  // references.
  auto* timer = new QTimer(context);
  QObject::connect(timer, &QTimer::timeout, [&wizard, what, grabbed] {
    // grabbed makes the picture a one-off: the timer keeps ticking, but later ticks return here.
    if (*grabbed || wizard.Shown() != &wizard.update) return;
    auto* bar = qobject_cast<QProgressBar*>(wizard.update.m_ProgressTotal.GetSafeHwnd());
    // Only values from a third of the range up to just below full pass. With a maximum of 300,
    // values 100 to 299 are grabbed; 99 and 300 are skipped.
    if (bar == nullptr || bar->value() * 3 < bar->maximum() || bar->value() >= bar->maximum()) return;
    *grabbed = true;
    Save(wizard.frame.GetSafeHwnd(), what);
  });
  // Ticks only arrive while Qt processes events, so the timer must be started before
  // Click(ID_WIZNEXT) runs the upload.
  timer->start(5);
}

using WizardScreenshots = SimulatedDevicesTest;

TEST_F(WizardScreenshots, NormalMode) {
  devsim::DeviceConfig device = Device("00:1D:C1:0A:33:07");
  device.name = "Living Room";
  device.fwMajor = 3;
  device.fwMinor = 2;
  StartDevices({device});
  ASSERT_EQ(Discover(), 1);
  Container container;
  container.softwareMajor = 2;
  container.softwareMinor = 9;
  container.imageBytes = 60000;
  const std::wstring path = WriteContainer(container, "WAA_2.9_release.vkd");
  Container other;
  other.hardwareId = 3;
  const std::wstring wrong = WriteContainer(other, "WAA_hw3_only.vkd");
  FirmwareWizard wizard;
  QObject context;
  bool grabbed = false;
  EXPECT_EQ(Run(wizard,
                [&] {
                  Save(wizard.frame.GetSafeHwnd(), "1-device-info");
                  // The container built for hardware id 3 is chosen first, so the second page
                  // shows its refusal; Back then returns to pick the matching file.
                  ChooseContainer(wizard, wrong);
                  Save(wizard.frame.GetSafeHwnd(), "2-file-info-refused");
                  wizard.Click(ID_WIZBACK);
                  ChooseContainer(wizard, path);
                  Save(wizard.frame.GetSafeHwnd(), "2-file-info");
                  GrabDuringUpload(wizard, "3-update", &context, &grabbed);
                  wizard.Click(ID_WIZNEXT);
                  // An ASSERT inside the lambda only leaves the lambda, so the Run result is still
                  // checked.
                  ASSERT_EQ(wizard.Shown(), &wizard.finish);
                  Save(wizard.frame.GetSafeHwnd(), "4-finish");
                  wizard.Click(ID_WIZFINISH);
                }),
            ID_WIZFINISH);
  // Stays false if the bar never stood in the grab window while the update page was shown.
  EXPECT_TRUE(grabbed);
}

TEST_F(WizardScreenshots, EngineeringMode) {
  const char* macs[] = {"00:1D:C1:0A:33:07", "00:1D:C1:0A:33:08", "00:1D:C1:0A:33:09"};
  std::vector<devsim::DeviceConfig> devices;
  for (const char* mac : macs) devices.push_back(Device(mac));
  // The second device never acknowledges chunk 0, so its download fails and the retry question
  // appears; the IDCANCEL queued below answers it.
  devices[1].faults.failChunkIndex = 0;
  devices[1].faults.failChunkTimes = 100000;
  StartDevices(devices);
  ASSERT_EQ(Discover(), 3);
  Mark({Find(macs[0]), Find(macs[1]), Find(macs[2])});
  Container container;
  container.imageBytes = 30000;
  const std::wstring path = WriteContainer(container, "WAA_2.7_engineering.vkd");
  m_User.AnswerBoxes({IDCANCEL});
  FirmwareWizard wizard;
  QObject context;
  bool grabbed = false;
  EXPECT_EQ(Run(wizard,
                [&] {
                  Save(wizard.frame.GetSafeHwnd(), "eng-1-device-info");
                  ChooseContainer(wizard, path);
                  Save(wizard.frame.GetSafeHwnd(), "eng-2-file-info");
                  GrabDuringUpload(wizard, "eng-3-update", &context, &grabbed);
                  wizard.Click(ID_WIZNEXT);
                  ASSERT_EQ(wizard.Shown(), &wizard.finish);
                  Save(wizard.frame.GetSafeHwnd(), "eng-4-finish");
                  wizard.Click(ID_WIZFINISH);
                }),
            ID_WIZFINISH);
  EXPECT_TRUE(grabbed);
}

}  // namespace
}  // namespace nep::test
