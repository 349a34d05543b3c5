// The Update button of the main dialog: the four-page firmware wizard for the current device or,
// in engineering mode, for the devices marked for update.

#include "NepInstaller/NepInstaller.h"
#include "NepInstaller/NepInstallerDlg.h"
#include "NepInstaller/PageFWInfo.h"
#include "NepInstaller/PageFWUpdate.h"
#include "NepInstaller/PageFileInfo.h"
#include "NepInstaller/PageFinish.h"
#include "NepInstaller/WizardFW.h"
#include "NepInstaller/res/WizardResource.h"
#include "device/NepiSupport.h"
#include "platform/ui/MessageBox.h"

void CNepInstallerDlg::OnBnClickedUpdate() {
  CNepInstallerApp& app = NepApp();
  if (app.m_bEngineeringMode && app.m_nCheckedDevices == 0) {
    // The dialog's own box: the program's name as caption, no icon.
    MessageBox(L"No device selected (use checkbox)", GetAppTitle(), MB_OK);
    return;
  }

  CWizardFW wizard(this);
  CPageFWInfo pageFWInfo;
  CPageFileInfo pageFileInfo;
  CPageFWUpdate pageFWUpdate;
  CPageFinish pageFinish;
  wizard.AddPage(&pageFWInfo, IDD_PAGE_FWINFO);
  wizard.AddPage(&pageFileInfo, IDD_PAGE_FILEINFO);
  wizard.AddPage(&pageFWUpdate, IDD_PAGE_FWUPDATE);
  wizard.AddPage(&pageFinish, IDD_PAGE_FINISH);
  wizard.DoModal();

  // The firmware object keeps the adapter it opened for the update until here.
  if (app.m_Firmware.m_NicOpened) CloseNdisRaw(app.m_Support, app.m_Firmware.m_NicHandle);
  // A device that was (or was about to be) updated has restarted or changed: look again.
  if (wizard.m_bUpdateStarted) Discover();
}
