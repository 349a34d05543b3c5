#pragma once
// CNewWizPage: one page of a wizard (CNewWizDialog), a child dialog of the frame. The frame creates
// its window on first activation, places, shows and hides it, and asks it through the hooks below
// whether the user may move on, go back, finish or cancel. A page and its controls are painted on
// white.

#include "platform/ui/qt/Brush.h"
#include "platform/ui/qt/Dialog.h"

class CNewWizDialog;

class CNewWizPage : public CDialog {
 public:
  // A page of the template, without a window and without a frame yet.
  explicit CNewWizPage(UINT templateId);
  ~CNewWizPage() override;

  BOOL OnInitDialog() override;
  // A page never ends itself; Cancel is the frame's business.
  void OnCancel() override {}

  // The hooks. OnWizardBack and OnWizardNext give -1 to stay on this page, 0 for the neighbouring
  // page, else the template id of the page to go to.
  virtual BOOL OnCreatePage() { return TRUE; }
  virtual void OnDestroyPage() {}
  virtual BOOL OnKillActive() { return TRUE; }
  virtual void OnSetActive() {}
  virtual BOOL OnQueryCancel() { return TRUE; }
  virtual LRESULT OnWizardBack() { return 0; }
  virtual LRESULT OnWizardNext() { return 0; }
  virtual BOOL OnWizardFinish() { return TRUE; }

  CBrush m_WhiteBrush;
  CNewWizDialog* m_pWizard = nullptr;
  BOOL m_bCreated = FALSE;
  BOOL m_bActive = FALSE;
  UINT m_nTemplateID;

 protected:
  // The colours of the page and its controls (WM_CTLCOLOR): black text on the white brush.
  void OnCtlColor();
};
