/*
 * Fills in the wizard's result page. In engineering mode it lists one line per marked device with
 * its recorded result, writes each line to the trace log and offers the log button. Otherwise it
 * shows one bold completion label and hides the list and the button. Showing the page disables
 * Back and marks the firmware wizard's update as started.
 */
#include "NepInstaller/PageFinish.h"

#include "NepInstaller/NepInstaller.h"
#include "NepInstaller/WizardFW.h"
#include "NepInstaller/res/WizardResource.h"
#include "localize/TextFormat.h"
#include "platform/ui/Launcher.h"
#include "trace/QVDebug.h"

namespace {
constexpr const wchar_t* kResultFace = L"Arial Unicode MS";
constexpr int kResultHeight = 20;
constexpr COLORREF kResultColor = RGB(0, 0, 0);
constexpr COLORREF kLabelBackground = RGB(255, 255, 255);
}  // namespace

CPageFinish::CPageFinish() : CNewWizPage(IDD_PAGE_FINISH) {
  MapCommand(IDC_FINISH_SHOW_LOGFILE, &CPageFinish::OnBnClickedShowLogfile);
}

CPageFinish::~CPageFinish() = default;

void CPageFinish::DoDataExchange(CDataExchange* pDX) {
  CNewWizPage::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_FINISH_RESULT_LABEL, m_ResultLabel);
  DDX_Control(pDX, IDC_FINISH_RESULT_LIST, m_ResultList);
  DDX_Control(pDX, IDC_FINISH_SHOW_LOGFILE, m_ShowLogfileButton);
}

// Runs once, when the frame creates the page on its first activation, so each device's
// UpdateResult must already be recorded by then; later changes are not shown.
BOOL CPageFinish::OnInitDialog() {
  CNewWizPage::OnInitDialog();
  CNepInstallerApp& app = NepApp();
  if (app.m_bEngineeringMode) {
    m_ResultLabel.ShowWindow(SW_HIDE);
    m_ResultList.ShowWindow(SW_SHOW);
    m_ResultList.ResetContent();
    for (const auto& item : app.m_DeviceList) {
      if (!item->MarkedForUpdate) continue;
      // A non-zero UpdateResult reads as succeeded, zero as failed.
      const std::wstring line = item->UpdateResult
                                    ? FormatText(L"Update for device with MAC: %s .. succeeded", item->MAC)
                                    : FormatText(L"Update for device with MAC: %s .. failed", item->MAC);
      m_ResultList.AddString(line);
      TracePrintf(TRACE_MSG, kAllContexts, L"%s\n", line.c_str());
    }
  } else {
    m_ResultList.ShowWindow(SW_HIDE);
    m_ShowLogfileButton.ShowWindow(SW_HIDE);
    m_ResultLabel.m_BackColor = kLabelBackground;
    m_ResultLabel.m_bUseBackColor = 1;
    m_ResultLabel.SetFontStatic(kResultFace, kResultHeight, kResultColor, FS_BOLD);
    m_ResultLabel.SetWindowText(LoadText(IDS_DOWNLOAD_COMPLETED));
  }
  return TRUE;
}

void CPageFinish::OnSetActive() {
  if (m_pWizard == nullptr) return;
  if (CWnd* back = m_pWizard->GetDlgItem(ID_WIZBACK)) back->EnableWindow(FALSE);
  // When the frame is not a CWizardFW, the cast yields null and no flag is set.
  if (auto* wizard = dynamic_cast<CWizardFW*>(m_pWizard)) wizard->m_bUpdateStarted = TRUE;
}

void CPageFinish::OnBnClickedShowLogfile() {
  // The desktop's opener, started with the log's absolute path as its argument (never a shell); a
  // missing file is the opener's to report.
  OpenFileWithDesktop(kTraceLogFileName);
}
