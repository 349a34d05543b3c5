/*
 * Runs a wizard frame over an ordered list of page pointers. AddPage appends pages, OnInitDialog
 * shows the first one, and Back, Next, Finish and Cancel each consult the pages' hooks before
 * anything changes. At most one page carries m_bActive: ActivatePage deactivates the shown page
 * before marking the new one, and GetActivePage finds it by scanning the list. Page windows are
 * created on their first activation and destroyed in OnDestroy. The frame sets the button states
 * after each move, and a page may change them again from its OnSetActive.
 */
#include "NepInstaller/NewWizDialog.h"

CNewWizDialog::CNewWizDialog(CWnd* pParent) : CDialog(IDD_NEWWIZ_DIALOG, pParent) {
  MapCommand(ID_WIZFINISH, &CNewWizDialog::OnBtnFinish);
  MapCommand(ID_WIZBACK, &CNewWizDialog::OnBtnBack);
  MapCommand(ID_WIZNEXT, &CNewWizDialog::OnBtnNext);
  // IDCANCEL reaches the virtual OnCancel through the dialog's own dispatch.
}

// Only the pointers are dropped; the pages themselves are not deleted here.
CNewWizDialog::~CNewWizDialog() { m_PageList.clear(); }

// Neither the page nor the template id is checked for duplicates; with a repeated id, FindPage
// returns the earlier page.
void CNewWizDialog::AddPage(CNewWizPage* page, UINT templateId) {
  m_PageList.push_back(page);
  page->m_nTemplateID = templateId;
}

int CNewWizDialog::IndexOf(const CNewWizPage* page) const {
  for (std::size_t i = 0; i < m_PageList.size(); ++i)
    if (m_PageList[i] == page) return static_cast<int>(i);
  return -1;
}

CNewWizPage* CNewWizDialog::FindPage(UINT templateId) const {
  for (CNewWizPage* page : m_PageList)
    if (page->m_nTemplateID == templateId) return page;
  return nullptr;
}

CNewWizPage* CNewWizDialog::GetActivePage() const {
  for (CNewWizPage* page : m_PageList)
    if (page->m_bActive) return page;
  return nullptr;
}

void CNewWizDialog::EnableButton(int id, BOOL enable) {
  if (CWnd* button = GetDlgItem(id)) button->EnableWindow(enable);
}

// Creation comes before deactivation, so a page that fails Create or OnCreatePage leaves the shown
// page in place. m_pWizard is set before OnCreatePage so the hook can already reach the frame.
BOOL CNewWizDialog::ActivatePage(CNewWizPage* page) {
  if (!page->m_bCreated) {
    if (!page->Create(page->m_nTemplateID, this)) return FALSE;
    page->m_bCreated = TRUE;
    page->m_pWizard = this;
    // A page that refuses stays created and hidden.
    if (!page->OnCreatePage()) return FALSE;
  }
  if (!DeactivatePage()) return FALSE;

  // With no such control (for example m_nPlaceholderID left at 0), the page keeps the position it
  // was created at; otherwise only its position changes, not its size.
  CWnd* placeholder = GetDlgItem(static_cast<int>(m_nPlaceholderID));
  if (placeholder != nullptr) {
    CRect rect;
    placeholder->GetWindowRect(&rect);
    ScreenToClient(&rect);
    page->SetWindowPos(nullptr, rect.left, rect.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  page->EnableWindow(TRUE);
  page->ShowWindow(SW_SHOW);
  page->Invalidate(TRUE);
  page->UpdateWindow();

  // Set before OnSetActive, so GetActivePage returns this page while the hook runs.
  page->m_bActive = TRUE;
  page->OnSetActive();
  return TRUE;
}

// Returns TRUE when no page is shown. A veto from OnKillActive returns FALSE and leaves that page
// shown and active.
BOOL CNewWizDialog::DeactivatePage() {
  CNewWizPage* page = GetActivePage();
  if (page == nullptr) return TRUE;
  if (!page->OnKillActive()) return FALSE;
  // Hidden, but left enabled: the next activation enables it anyway.
  page->ShowWindow(SW_HIDE);
  page->m_bActive = FALSE;
  return TRUE;
}

BOOL CNewWizDialog::ShowFirstPage() {
  if (m_PageList.empty()) return FALSE;
  CNewWizPage* first = m_PageList.front();
  if (!DeactivatePage()) return FALSE;
  // Set before the page's OnSetActive, which may change them.
  EnableButton(ID_WIZBACK, FALSE);
  // With one page, Finish is enabled and Next disabled; with three pages, Next is enabled and
  // Finish disabled.
  const BOOL several = m_PageList.size() > 1 ? TRUE : FALSE;
  EnableButton(ID_WIZFINISH, several ? FALSE : TRUE);
  EnableButton(ID_WIZNEXT, several);
  return ActivatePage(first);
}

BOOL CNewWizDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  // Keyboard navigation passes into the pages.
  ModifyStyleEx(0, WS_EX_CONTROLPARENT);
  // The result is ignored: with no pages the frame opens empty.
  ShowFirstPage();
  return TRUE;
}

void CNewWizDialog::OnBtnBack() {
  CNewWizPage* shown = GetActivePage();
  if (shown == nullptr) return;
  const LRESULT answer = shown->OnWizardBack();
  // -1 keeps the shown page, 0 means the previous page in list order, and any other value is a
  // template id looked up with FindPage. An index of 0 has no previous page, so nothing happens.
  if (answer == -1) return;
  CNewWizPage* target = nullptr;
  if (answer == 0) {
    const int index = IndexOf(shown);
    if (index <= 0) return;
    target = m_PageList[static_cast<std::size_t>(index) - 1];
  } else {
    target = FindPage(static_cast<UINT>(answer));
    if (target == nullptr) return;
  }
  if (!ActivatePage(target)) return;
  if (target == m_PageList.front()) {
    EnableButton(ID_WIZBACK, FALSE);
    EnableButton(ID_WIZFINISH, FALSE);
  }
  EnableButton(ID_WIZNEXT, TRUE);
}

void CNewWizDialog::OnBtnNext() {
  CNewWizPage* shown = GetActivePage();
  if (shown == nullptr) return;
  const LRESULT answer = shown->OnWizardNext();
  if (answer == -1) return;
  CNewWizPage* target = nullptr;
  if (answer == 0) {
    const int index = IndexOf(shown);
    // With 3 pages and index 2 shown, 2 + 1 >= 3, so nothing happens.
    if (index < 0 || static_cast<std::size_t>(index) + 1 >= m_PageList.size()) return;
    target = m_PageList[static_cast<std::size_t>(index) + 1];
  } else {
    target = FindPage(static_cast<UINT>(answer));
    if (target == nullptr) return;
  }
  if (!ActivatePage(target)) return;
  // Back keeps its state: a page that wants it enabled does so when it is shown.
  if (target == m_PageList.back()) {
    EnableButton(ID_WIZNEXT, FALSE);
    EnableButton(ID_WIZFINISH, TRUE);
  }
}

// Unlike OnBtnNext, this does not ask OnWizardNext and always enables Back after the move.
void CNewWizDialog::GotoNextPage() {
  const int index = IndexOf(GetActivePage());
  // Nothing follows the last page (or no page is shown): the wizard stays as it is.
  if (index < 0 || static_cast<std::size_t>(index) + 1 >= m_PageList.size()) return;
  CNewWizPage* target = m_PageList[static_cast<std::size_t>(index) + 1];
  if (!ActivatePage(target)) return;
  if (target == m_PageList.back()) {
    EnableButton(ID_WIZNEXT, FALSE);
    EnableButton(ID_WIZFINISH, TRUE);
  }
  EnableButton(ID_WIZBACK, TRUE);
}

void CNewWizDialog::OnBtnFinish() {
  CNewWizPage* shown = GetActivePage();
  // The shown page is asked first, then each created page's OnWizardFinish in list order. The
  // first refusal keeps the wizard open, and pages never shown are not asked.
  if (shown != nullptr && !shown->OnKillActive()) return;
  for (CNewWizPage* page : m_PageList)
    if (page->m_bCreated && !page->OnWizardFinish()) return;
  UpdateData(TRUE);
  EndDialog(ID_WIZFINISH);
}

// Acts only while the Finish control exists and is both enabled and visible.
void CNewWizDialog::OnOK() {
  CWnd* finish = GetDlgItem(ID_WIZFINISH);
  if (finish != nullptr && finish->IsWindowEnabled() && finish->IsWindowVisible()) OnBtnFinish();
}

void CNewWizDialog::OnCancel() {
  // Only created pages are asked; any single refusal cancels nothing.
  for (CNewWizPage* page : m_PageList)
    if (page->m_bCreated && !page->OnQueryCancel()) return;
  CDialog::OnCancel();
}

void CNewWizDialog::OnDestroy() {
  for (CNewWizPage* page : m_PageList) {
    // A page that vetoes keeps its window until the frame's own goes.
    if (!page->m_bCreated || !page->OnKillActive()) continue;
    page->OnDestroyPage();
    page->DestroyWindow();
    page->m_bCreated = FALSE;
  }
  CDialog::OnDestroy();
}
