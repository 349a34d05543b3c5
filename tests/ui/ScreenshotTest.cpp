// Screenshots of the main dialog (normal and engineering mode, a device in download mode and one
// being given its address, no adapter, no device) and of the discovery dialog at work, with
// simulated devices over a veth link, written as PNG files to the build folder
// (screenshots/<branding>-<what>.png) for people to look at.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>
#include <fstream>

#include "AppFixture.h"
#include "NepInstaller/DlgDiscover.h"
#include "NetNs.h"
#include "platform/ui/qt/FileDialog.h"
#include "platform/ui/qt/UiScript.h"
#include "tests/devsim/DeviceSimulator.h"

namespace nep::test {
namespace {

using devsim::DeviceConfig;
using devsim::Mac;

DeviceConfig Device(const std::string& mac, const std::string& name, uint32_t fwMajor, uint32_t fwMinor) {
  DeviceConfig config;
  config.mac = Mac::Parse(mac);
  config.interfaces = {"sim0"};
  config.name = name;
  config.fwMajor = fwMajor;
  config.fwMinor = fwMinor;
  return config;
}

void Save(QWidget* window, const char* what) {
  const QString dir = QStringLiteral(NEP_SCREENSHOT_DIR);
  QDir().mkpath(dir);
  const QString file = dir + QStringLiteral("/%1-%2.png").arg(QStringLiteral(NEP_BRANDING), QString::fromLatin1(what));
  const QPixmap picture = window->grab();
  ASSERT_FALSE(picture.isNull());
  ASSERT_TRUE(picture.save(file)) << file.toStdString();
  std::printf("screenshot: %s\n", file.toLocal8Bit().constData());
}

class ScreenshotTest : public SimulatedDevicesAppTest {
 protected:
  std::vector<DeviceConfig> Devices() {
    DeviceConfig attic = Device("00:07:F5:12:34:B2", "Attic", 1, 6);
    attic.startInDownloadMode = true;
    attic.protocol = devsim::QueryAnswer::kOlderCodeZero;
    attic.bootMajor.reset();
    attic.bootMinor.reset();
    // Still being given its address: the longest text of the IP column.
    DeviceConfig porch = Device("00:07:F5:12:34:D4", "Porch", 2, 3);
    porch.ipAssigning = 1;
    return {Device("00:07:F5:12:34:A1", "Living Room", 2, 3), attic, Device("00:07:F5:12:34:C3", "Kitchen", 2, 1),
            porch};
  }
};

TEST_F(ScreenshotTest, MainDialogAndDiscoveryDialog) {
  UsePool({"nep0"});
  Start(Devices());
  m_Ui.WhenModal(IDD_DISCOVER, [](CDialog& d) {
    // Until the worker has shown the adapter in use and moved the bar a little.
    auto& discover = static_cast<CDlgDiscover&>(d);
    QElapsedTimer timer;
    timer.start();
    while ((discover.m_Status.GetWindowText().rfind(L"Using adapter: ", 0) != 0 || discover.m_Progress.GetPos() < 3) &&
           timer.elapsed() < 10000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    Save(d.GetSafeHwnd(), "discover");
  });
  RunMainDialog([](CNepInstallerDlg& d) {
    EXPECT_EQ(d.m_ListDevices.GetItemCount(), 4);
    Save(d.GetSafeHwnd(), "main");
  });
}

TEST_F(ScreenshotTest, MainDialogInEngineeringMode) {
  App().m_bEngineeringMode = 1;
  UsePool({"nep0"});
  Start(Devices());
  RunMainDialog([](CNepInstallerDlg& d) {
    ClickCheckBox(d.m_ListDevices, 0);
    ClickCheckBox(d.m_ListDevices, 2);
    Save(d.GetSafeHwnd(), "main-engineering");
  });
}

TEST_F(ScreenshotTest, MainDialogWithoutAdapters) {
  RunMainDialog([](CNepInstallerDlg& d) { Save(d.GetSafeHwnd(), "main-no-adapters"); });
}

TEST_F(ScreenshotTest, MainDialogWithoutDevices) {
  UsePool({"nep0"});
  Start({});
  RunMainDialog([](CNepInstallerDlg& d) { Save(d.GetSafeHwnd(), "main-no-devices"); });
}

// The layer's own boxes and its open-file dialog as the user meets them (no script answers them):
// the help key's box and the file dialog over a folder of containers, in the dialogs' face.
class PassThroughUi : public IUiScript {
 public:
  PassThroughUi() : m_pPrevious(SetUiScript(this)) {}
  ~PassThroughUi() override { SetUiScript(m_pPrevious); }
  bool AnswerMessageBox(const std::wstring&, const std::wstring&, UINT, int*) override { return false; }
  bool AnswerFileDialog(const FileDialogRequest&, int*, std::wstring*) override { return false; }

 private:
  IUiScript* m_pPrevious;
};

// Once the next modal window of the type is up (and has had time to fill itself), saves it and
// closes it.
template <class Window>
void SaveNextModal(const char* what, bool* saved) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, what, saved] {
    auto* window = qobject_cast<Window*>(QApplication::activeModalWidget());
    if (window == nullptr || !window->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    QTimer::singleShot(700, window, [window, what, saved] {
      Save(window, what);
      *saved = true;
      window->reject();
    });
  });
  timer->start(20);
}

using CommonDialogScreenshot = AppTest;

TEST_F(CommonDialogScreenshot, HelpBoxAndFileDialog) {
  PassThroughUi user;
  bool boxSaved = false;
  SaveNextModal<QMessageBox>("help-box", &boxSaved);
  App().OnHelp();
  EXPECT_TRUE(boxSaved);

  for (const char* name : {"NepFirmware-2.3.vkd", "NepFirmware-1.6.vkd"})
    std::ofstream(name, std::ios::binary) << std::string(104000, '\0');
  bool dialogSaved = false;
  SaveNextModal<QFileDialog>("file-dialog", &dialogSaved);
  CFileDialog dialog(TRUE, L"vkd", L"", OFN_HIDEREADONLY, L"Firmware (*.vkd)|*.vkd||");
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_TRUE(dialogSaved);
}

}  // namespace
}  // namespace nep::test
