/*
 * Frame setup: the placeholder id is stored before the base OnInitDialog runs so the base can use
 * it, and then the four buttons get their string-table texts.
 */
#include "NepInstaller/WizardFW.h"

#include "device/DeviceContext.h"

CWizardFW::CWizardFW(CWnd* pParent) : CNewWizDialog(pParent) {}

CWizardFW::~CWizardFW() = default;

BOOL CWizardFW::OnInitDialog() {
  m_nPlaceholderID = IDC_WIZ_PLACEHOLDER;
  CNewWizDialog::OnInitDialog();
  SetDlgItemText(ID_WIZBACK, LoadText(IDS_WIZ_BACK));
  SetDlgItemText(ID_WIZNEXT, LoadText(IDS_WIZ_NEXT));
  SetDlgItemText(ID_WIZFINISH, LoadText(IDS_WIZ_FINISH));
  SetDlgItemText(IDCANCEL, LoadText(IDS_WIZ_CANCEL));
  return TRUE;
}
