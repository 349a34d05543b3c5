#pragma once
// CWizardFW: the firmware wizard's frame. It places its pages at its placeholder (1010), gives the
// four buttons their texts, and tells the main dialog afterwards whether an update was started.

#include "NepInstaller/NewWizDialog.h"

class CWizardFW : public CNewWizDialog {
 public:
  explicit CWizardFW(CWnd* pParent = nullptr);
  ~CWizardFW() override;

  // Set by the update page and the result page when they are shown; the main dialog runs a new
  // discovery after the wizard when it is set.
  BOOL m_bUpdateStarted = FALSE;

 protected:
  BOOL OnInitDialog() override;
};
