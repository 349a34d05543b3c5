// The main dialog's Update button on real widgets, with simulated devices over a veth link: the
// refusal without marked devices in engineering mode, the wizard for the current device, the
// adapter closed after the wizard, and a new discovery exactly when an update was started.

#include <gtest/gtest.h>

#include <QPushButton>
#include <algorithm>
#include <fstream>

#include "AppFixture.h"
#include "NepInstaller/NewWizDialog.h"
#include "NepInstaller/PageFWInfo.h"
#include "NepInstaller/res/WizardResource.h"
#include "NetNs.h"
#include "WizardFixture.h"
#include "platform/base/TextConv.h"
#include "tests/devsim/DeviceSimulator.h"

namespace nep::test {
namespace {

using devsim::DeviceConfig;
using devsim::Mac;

DeviceConfig Device(const std::string& mac, const std::string& name) {
  DeviceConfig config;
  config.mac = Mac::Parse(mac);
  config.interfaces = {"sim0"};
  config.name = name;
  config.restartDelayMs = 300;
  return config;
}

void Click(CWnd* button) { qobject_cast<QPushButton*>(button->GetSafeHwnd())->click(); }

class UpdateCommandTest : public SimulatedDevicesAppTest {
 protected:
  void SetUp() override {
    SimulatedDevicesAppTest::SetUp();
    if (!HasFatalFailure() && !IsSkipped()) UsePool({"nep0"});
  }
  int Discoveries() const {
    const auto modal = m_Ui.ModalDialogs();
    return static_cast<int>(std::count(modal.begin(), modal.end(), 130u));
  }
  int Wizards() const {
    const auto modal = m_Ui.ModalDialogs();
    return static_cast<int>(std::count(modal.begin(), modal.end(), static_cast<UINT>(IDD_NEWWIZ_DIALOG)));
  }
  // Presses Update; the steps run inside the wizard's loop (which they must end).
  void Update(CNepInstallerDlg& dialog, std::function<void(CNewWizDialog&)> steps) {
    m_Ui.WhenModal(IDD_NEWWIZ_DIALOG, [steps](CDialog& d) { steps(static_cast<CNewWizDialog&>(d)); });
    Click(&dialog.m_BtnUpdate);
  }
  std::wstring WriteContainer() {
    const std::string path = ModuleDir() + "/fw.vkd";
    const auto bytes = BuildContainerBytes({});
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return Utf8ToWide(path);
  }
};

// Engineering mode without a checked row: the fixed box, in the program's name, without icon, and
// no wizard.
TEST_F(UpdateCommandTest, EngineeringModeWithoutMarkedDevicesRefuses) {
  Start({Device("02:00:00:00:00:0A", "Kitchen")});
  App().m_bEngineeringMode = TRUE;
  m_Ui.AnswerBoxes({IDOK});
  RunMainDialog([&](CNepInstallerDlg& dialog) {
    ASSERT_TRUE(dialog.m_BtnUpdate.IsWindowEnabled());
    Click(&dialog.m_BtnUpdate);
  });
  const auto boxes = m_Ui.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, L"No device selected (use checkbox)");
  EXPECT_EQ(boxes[0].Type, MB_OK);
  EXPECT_EQ(boxes[0].Caption, L"NepInstaller");
  EXPECT_EQ(Wizards(), 0);
  EXPECT_EQ(Discoveries(), 1);
}

// Cancel on page 1 or page 2 runs no new discovery and leaves no adapter open.
TEST_F(UpdateCommandTest, CancelOnTheFirstTwoPagesRunsNoDiscovery) {
  Start({Device("02:00:00:00:00:0A", "Kitchen")});
  const std::wstring path = WriteContainer();
  RunMainDialog([&](CNepInstallerDlg& dialog) {
    for (int page : {1, 2}) {
      Update(dialog, [&](CNewWizDialog& wizard) {
        if (page == 2) {
          m_Ui.AnswerFileDialog(IDOK, path);
          Click(wizard.GetDlgItem(ID_WIZNEXT));
          ASSERT_EQ(wizard.GetActivePage(), wizard.m_PageList[1]);
        }
        Click(wizard.GetDlgItem(IDCANCEL));
      });
    }
  });
  EXPECT_EQ(Wizards(), 2);
  EXPECT_EQ(Discoveries(), 1);
  EXPECT_EQ(App().m_Firmware.m_NicOpened, FALSE);
  EXPECT_EQ(CountLog("CloseNdisRaw: closing adapter"), Discoveries());
}

// The wizard shows and updates the highlighted row, also when the arrow keys moved the highlight
// away from the clicked one; after the update the adapter the firmware object opened is closed
// and the devices are discovered again.
TEST_F(UpdateCommandTest, UpdateOfTheHighlightedDeviceThenANewDiscovery) {
  Start({Device("02:00:00:00:00:0A", "Kitchen"), Device("02:00:00:00:00:0B", "Attic")});
  const std::wstring path = WriteContainer();
  std::wstring shown;
  int rowsAfter = 0;
  RunMainDialog([&](CNepInstallerDlg& dialog) {
    const int kitchen = RowOf(dialog.m_ListDevices, "02:00:00:00:00:0A");
    ASSERT_GE(kitchen, 0);
    ClickRow(dialog.m_ListDevices, kitchen);
    PressKey(dialog.m_ListDevices, kitchen == 0 ? Qt::Key_Down : Qt::Key_Up);
    Update(dialog, [&](CNewWizDialog& wizard) {
      shown = static_cast<CPageFWInfo*>(wizard.m_PageList[0])->m_DeviceInfo.GetWindowText();
      m_Ui.AnswerFileDialog(IDOK, path);
      Click(wizard.GetDlgItem(ID_WIZNEXT));
      Click(wizard.GetDlgItem(ID_WIZNEXT));  // the update runs here
      ASSERT_EQ(wizard.GetActivePage(), wizard.m_PageList[3]);
      Click(wizard.GetDlgItem(ID_WIZFINISH));
    });
    rowsAfter = dialog.m_ListDevices.GetItemCount();
  });
  EXPECT_NE(shown.find(L"Attic (02000000000B)"), std::wstring::npos);
  EXPECT_EQ(m_Sim.Download(Mac::Parse("02:00:00:00:00:0B")).v16.size(), 1u);
  EXPECT_TRUE(m_Sim.Download(Mac::Parse("02:00:00:00:00:0A")).v16.empty());
  EXPECT_EQ(Discoveries(), 2);
  EXPECT_EQ(rowsAfter, 2);
  // Each discovery closes the adapter it opened; the one close more is the update's adapter.
  EXPECT_EQ(CountLog("CloseNdisRaw: closing adapter"), Discoveries() + 1);
}

// A failed update closes the wizard; the devices are discovered again all the same.
TEST_F(UpdateCommandTest, FailedUpdateIsFollowedByANewDiscovery) {
  DeviceConfig device = Device("02:00:00:00:00:0A", "Kitchen");
  device.faults.failChunkIndex = 0;
  device.faults.failChunkTimes = 100000;
  Start({device});
  const std::wstring path = WriteContainer();
  m_Ui.AnswerBoxes({IDCANCEL});
  RunMainDialog([&](CNepInstallerDlg& dialog) {
    Update(dialog, [&](CNewWizDialog& wizard) {
      m_Ui.AnswerFileDialog(IDOK, path);
      Click(wizard.GetDlgItem(ID_WIZNEXT));
      Click(wizard.GetDlgItem(ID_WIZNEXT));
      EXPECT_FALSE(wizard.IsModalLoopRunning());
    });
  });
  EXPECT_EQ(Discoveries(), 2);
  EXPECT_EQ(CountLog("CloseNdisRaw: closing adapter"), Discoveries() + 1);
}

}  // namespace
}  // namespace nep::test
