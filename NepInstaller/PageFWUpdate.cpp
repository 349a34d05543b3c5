#include "NepInstaller/PageFWUpdate.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "NepInstaller/NepInstaller.h"
#include "NepInstaller/WizardFW.h"
#include "NepInstaller/res/WizardResource.h"
#include "device/Helpers.h"
#include "device/NepFirmware.h"
#include "device/NepiSupport.h"
#include "localize/TextFormat.h"
#include "platform/base/TextConv.h"
#include "trace/QVDebug.h"

namespace {
constexpr const wchar_t* kPageFace = L"Arial Unicode MS";
constexpr int kPageFontTenthPoints = 100;
constexpr int kWarningHeight = 18;
constexpr COLORREF kWarningColor = RGB(255, 0, 0);
constexpr COLORREF kLabelBackground = RGB(255, 255, 255);
}  // namespace

CPageFWUpdate::CPageFWUpdate() : CNewWizPage(IDD_PAGE_FWUPDATE) {
  m_PageFont.CreatePointFont(kPageFontTenthPoints, kPageFace);
  CFirmwarePage::m_ProgressWait = &m_ProgressWait;
  CFirmwarePage::m_ProgressFrame = &m_ProgressFrame;
  CFirmwarePage::m_ProgressTotal = &m_ProgressTotal;
}

CPageFWUpdate::~CPageFWUpdate() { m_PageFont.DeleteObject(); }

void CPageFWUpdate::DoDataExchange(CDataExchange* pDX) {
  CNewWizPage::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_FWUPDATE_FRAME_LABEL, m_FrameLabel);
  DDX_Control(pDX, IDC_FWUPDATE_TOTAL_LABEL, m_TotalLabel);
  DDX_Control(pDX, IDC_FWUPDATE_BOTTOM_LABEL, m_BottomLabel);
  DDX_Control(pDX, IDC_FWUPDATE_WARNING_LABEL, m_WarningLabel);
  DDX_Control(pDX, IDC_FWUPDATE_WAIT_LABEL, m_WaitLabel);
  DDX_Control(pDX, IDC_FWUPDATE_PROGRESS_WAIT, m_ProgressWait);
  DDX_Control(pDX, IDC_FWUPDATE_PROGRESS_FRAME, m_ProgressFrame);
  DDX_Control(pDX, IDC_FWUPDATE_PROGRESS_TOTAL, m_ProgressTotal);
}

BOOL CPageFWUpdate::OnInitDialog() {
  CNewWizPage::OnInitDialog();
  CNepInstallerApp& app = NepApp();
  m_pFirmware = &app.m_Firmware;
  if (app.m_bEngineeringMode) {
    // Each engineering-mode update run starts a fresh log; a missing file is no error. A log of
    // another user's under the name is theirs: the trace log leaves it alone, and so does this. A
    // link of the user's own goes (never what it points to): the trace log writes through no link,
    // and the run would have no log at all.
    const std::string log = WideToUtf8(kTraceLogFileName);
    struct stat info {};
    if (::lstat(log.c_str(), &info) == 0 && (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)) &&
        info.st_uid == ::geteuid())
      ::unlink(log.c_str());
  } else {
    m_pFirmware->Init(app.m_pCurrentDevice, this);
  }

  m_WarningLabel.SetFontStatic(kPageFace, kWarningHeight, kWarningColor, FS_BOLD);
  m_WarningLabel.m_BackColor = kLabelBackground;
  m_WarningLabel.m_bUseBackColor = 1;
  m_WarningLabel.SetWindowText(LoadText(IDS_UPLOAD_WARNING));

  for (CStatic* label : {&m_WaitLabel, &m_FrameLabel, &m_TotalLabel, &m_BottomLabel}) label->SetFont(&m_PageFont);
  m_WaitLabel.SetWindowText(LoadText(IDS_ENABLING_DOWNLOAD_MODE));
  m_FrameLabel.SetWindowText(LoadText(IDS_ERASING_CURRENT_VERSION));
  m_TotalLabel.SetWindowText(LoadText(IDS_UPLOADING_NEW_VERSION));
  m_BottomLabel.SetWindowText(L"");
  return TRUE;
}

void CPageFWUpdate::EnableWizardButton(int id, BOOL enable) {
  if (m_pWizard == nullptr) return;
  if (CWnd* button = m_pWizard->GetDlgItem(id)) button->EnableWindow(enable);
}

void CPageFWUpdate::OnSetActive() {
  auto* wizard = dynamic_cast<CWizardFW*>(m_pWizard);
  if (wizard != nullptr) wizard->m_bUpdateStarted = TRUE;
  // Nothing may leave the page while the update runs: the wizard's keys and close follow Cancel.
  EnableWizardButton(ID_WIZBACK, FALSE);
  EnableWizardButton(ID_WIZNEXT, FALSE);
  EnableWizardButton(IDCANCEL, FALSE);

  CNepInstallerApp& app = NepApp();
  const std::wstring path = m_pFirmware->m_FilePath;
  if (app.m_bEngineeringMode) {
    if (!path.empty()) UpdateMarkedDevices();
  } else if (path.empty() || !m_pFirmware->PerformDownload(path)) {
    // The download has told the user what went wrong; the wizard ends without a result page.
    if (m_pWizard != nullptr) m_pWizard->EndDialog(ID_WIZFINISH);
    return;
  }
  if (m_pWizard != nullptr) m_pWizard->GotoNextPage();
  EnableWizardButton(ID_WIZBACK, FALSE);
}

void CPageFWUpdate::UpdateMarkedDevices() {
  CNepInstallerApp& app = NepApp();
  const std::wstring path = m_pFirmware->m_FilePath;
  for (const auto& item : app.m_DeviceList) {
    CNepItem* device = item.get();
    if (!device->MarkedForUpdate) continue;
    m_pFirmware->Init(device, this);
    m_WarningLabel.SetWindowText(FormatText(L"Updating device with MAC: %s", device->MAC));
    m_ProgressWait.SetPos(0);
    m_ProgressFrame.SetPos(0);
    m_ProgressTotal.SetPos(0);
    // The label and the bars are shown before the download takes the thread.
    PumpMessages();
    device->UpdateResult = m_pFirmware->PerformDownload(path);
    // A failed device does not stop the walk; each device's adapter is closed after its download.
    if (m_pFirmware->m_NicOpened) CloseNdisRaw(app.m_Support, m_pFirmware->m_NicHandle);
  }
}
