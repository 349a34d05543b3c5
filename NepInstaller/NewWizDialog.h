#pragma once
// CNewWizDialog: a modal wizard frame that shows one page (CNewWizPage) at a time at the top-left
// corner of its placeholder control and runs its Back, Next, Finish and Cancel buttons through the
// pages' hooks. The frame does not own its pages: they belong to the code that builds the wizard
// and outlive it.
//
// Modal result: ID_WIZFINISH when the wizard ends by Finish (or a page ends it so), IDCANCEL when
// it ends by Cancel. Esc and the window manager's close act as Cancel while the Cancel button is
// enabled; Enter presses the focused button, and with no button focused it acts as Finish while
// Finish is enabled (the last page's way out) and does nothing otherwise.

#include <vector>

#include "NepInstaller/NewWizPage.h"
#include "NepInstaller/res/WizardResource.h"
#include "platform/ui/qt/Dialog.h"

class CNewWizDialog : public CDialog {
 public:
  explicit CNewWizDialog(CWnd* pParent = nullptr);
  ~CNewWizDialog() override;

  // Appends the page to the wizard's order; its template id becomes templateId.
  void AddPage(CNewWizPage* page, UINT templateId);
  // Shows the page after the shown one as Next would, without asking the shown page.
  void GotoNextPage();

  // The shown page, or null.
  CNewWizPage* GetActivePage() const;

  std::vector<CNewWizPage*> m_PageList;
  UINT m_nPlaceholderID = 0;

 protected:
  BOOL OnInitDialog() override;
  void OnCancel() override;
  // Enter with no push button focused. The frame has no OK button: Enter ends the wizard only as
  // Finish would, and only while Finish is enabled (never behind the pages' backs, nor in the middle
  // of an update).
  void OnOK() override;
  void OnDestroy() override;

  void OnBtnBack();
  void OnBtnNext();
  void OnBtnFinish();

  BOOL ActivatePage(CNewWizPage* page);
  BOOL DeactivatePage();
  BOOL ShowFirstPage();

  void EnableButton(int id, BOOL enable);

 private:
  // The position of a page in the list, or -1.
  int IndexOf(const CNewWizPage* page) const;
  // The first page of the list with this template id, or null.
  CNewWizPage* FindPage(UINT templateId) const;
};
