#pragma once
// CDialog: a dialog built from its template (DialogTemplate.h), run modally with a result or
// created as a modeless window (a child dialog inside another: a wizard page).
//
// Keys and closing follow the system's dialog rules (top-level dialogs):
// - Esc, and the window manager's close (the close box, Alt+F4), send the command IDCANCEL;
// - Enter presses the focused push button; with no push button focused it sends IDOK;
// - while the dialog has a control IDCANCEL (or IDOK) that is disabled, that command is not sent
//   by a key or by closing;
// - F1 sends the help command ID_HELP (also from a child dialog's controls: the key reaches the
//   top-level dialog).
// A command goes to the handler mapped for its id (MapCommand), else IDOK to OnOK and IDCANCEL to
// OnCancel (which end the dialog with that result), else to the application's message map
// (CWinApp::OnCmdMsg). A dialog that must not end overrides them. No push button is ever a default
// button.
//
// Controls: created from the template with their styles; bound to members with DDX_Control in
// DoDataExchange (UpdateData, which CDialog::OnInitDialog runs first). Clicks of buttons and
// check boxes arrive as commands of their id; list views notify their dialog (MapNotify).
//
// Modal runs: DoModal builds the window, calls OnInitDialog, shows the dialog application-modal
// and runs until EndDialog (also when EndDialog came during OnInitDialog, before it was shown);
// then OnDestroy, and the window and its controls are destroyed. The result is what EndDialog
// was given (IDOK, IDCANCEL, or any other value such as 12325), -1 when the dialog could not be
// made.
//
// Threads: DoModal, Create and the handlers run on the user-interface thread. Another thread
// reaches the dialog with SendCommand (waits until the command was handled, as a message sent to
// the dialog does) or EndDialog (carried over to the user-interface thread, waits too).

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/ui/DialogTemplate.h"
#include "platform/ui/qt/Notify.h"
#include "platform/ui/qt/Wnd.h"

class CDialog;
class QEventLoop;
class QKeyEvent;

// The direction of a data exchange (DoDataExchange).
class CDataExchange {
 public:
  CDataExchange(CDialog* dialog, BOOL saveAndValidate) : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}
  BOOL m_bSaveAndValidate;
  CDialog* m_pDlgWnd;
};

// Binds the member to the control id (once; a later exchange keeps the binding).
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
// A check box's state to and from an int (BST_UNCHECKED / BST_CHECKED).
void DDX_Check(CDataExchange* pDX, int nIDC, int& value);

class CDialog : public CWnd {
 public:
  // The dialog of template nIDTemplate; pParentWnd is its owner (modal) or parent (child dialog).
  // A modal dialog without owner is owned by the main window, when there is one.
  explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
  ~CDialog() override;

  virtual INT_PTR DoModal();
  // A modeless dialog of the template: a child window of pParentWnd for a WS_CHILD template (shown
  // only when the template says WS_VISIBLE, disabled when it says WS_DISABLED), else a window of
  // its own. OnInitDialog runs before it is shown. FALSE when the template is not registered or
  // the dialog already has a window.
  virtual BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
  // OnDestroy, then the window and its controls go (a modal dialog: DoModal does this itself).
  BOOL DestroyWindow() override;
  // Ends a modal dialog with the result (its loop ends); hides a modeless one.
  void EndDialog(int nResult);
  // Runs DoDataExchange in the direction given.
  BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  // The window is about to be destroyed (WM_DESTROY); its controls still exist.
  virtual void OnDestroy() {}
  virtual void DoDataExchange(CDataExchange* pDX) {}

  CWnd* GetDlgItem(int id) const override;
  void SetDlgItemText(int id, const std::wstring& text);
  std::wstring GetDlgItemText(int id) const;
  UINT IsDlgButtonChecked(int id) const;
  void CheckDlgButton(int id, UINT check);

  // The command of a control id, as the system's SendMessage(WM_COMMAND) would deliver it.
  void SendCommand(int id);
  // The command of a control id, queued (PostMessage); returns at once.
  void PostCommand(int id);
  // Dispatches a command: the mapped handler, else IDOK to OnOK, IDCANCEL to OnCancel, else the
  // application's message map. TRUE when something handled it.
  virtual BOOL OnCommand(int id);
  // Dispatches a notification of a control to its mapped handler; TRUE when one handled it.
  virtual BOOL OnNotify(int id, NMHDR* nmhdr, LRESULT* result);

  // The colours the dialog gives itself and its controls (WM_CTLCOLOR): the text colour of
  // static texts, buttons, check boxes and list boxes, and the background of the dialog and of
  // those controls.
  void SetCtlColors(COLORREF textColor, COLORREF backColor);

  UINT GetTemplateID() const { return m_nIDTemplate; }
  // Inside DoModal, between the start of its loop and EndDialog.
  BOOL IsModalLoopRunning() const { return m_pModalLoop != nullptr && !m_bEndDialog; }
  BOOL IsModal() const { return m_bModal; }

  // The message map: a handler for the command (button click) of an id, and for a notification
  // code of a control id. Later entries for the same id replace earlier ones.
  template <class T>
  void MapCommand(int id, void (T::*handler)()) {
    m_Commands[id] = [this, handler] { (static_cast<T*>(this)->*handler)(); };
  }
  template <class T>
  void MapNotify(UINT code, int id, void (T::*handler)(NMHDR*, LRESULT*)) {
    m_Notifies[{id, code}] = [this, handler](NMHDR* nmhdr, LRESULT* result) {
      (static_cast<T*>(this)->*handler)(nmhdr, result);
    };
  }

  // The layer's own: a key of the dialog's window (true when the dialog rules took it) and the
  // window manager's request to close it.
  bool HandleDialogKey(QKeyEvent* event);
  void HandleCloseRequest();
  // A bound member is going away.
  void ForgetControl(CWnd* control);

 protected:
  UINT m_nIDTemplate;

 private:
  QWidget* BuildWindow(const DialogTemplate& dialogTemplate, QWidget* parent, bool child);
  void BuildControls(QWidget* host, const DialogTemplate& dialogTemplate);
  void DestroyWidgets();
  bool CommandBlocked(int id) const;

  struct ControlEntry {
    QPointer<QWidget> Widget;
    ControlKind Kind = ControlKind::Static;
    DWORD Style = 0;
    DWORD ExStyle = 0;
    CWnd* Bound = nullptr;            // the member bound to it, if any
    std::unique_ptr<CWnd> Temporary;  // the object GetDlgItem gives while none is bound
  };
  friend void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
  ControlEntry* FindControl(int id) const;

  mutable std::map<int, ControlEntry> m_Controls;
  std::vector<QPointer<QWidget>> m_Unnamed;  // controls of id IDC_STATIC
  std::map<int, std::function<void()>> m_Commands;
  std::map<std::pair<int, UINT>, std::function<void(NMHDR*, LRESULT*)>> m_Notifies;

  bool m_bModal = false;
  bool m_bEndDialog = false;
  int m_nModalResult = -1;
  QEventLoop* m_pModalLoop = nullptr;
  bool m_bHaveColors = false;
  COLORREF m_TextColor = 0;
  COLORREF m_BackColor = 0;
};
