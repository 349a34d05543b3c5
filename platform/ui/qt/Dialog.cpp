/*
 * Builds dialogs on Qt widgets from the registered templates and routes their commands.
 * BuildWindow makes a host widget and one widget per control, keeping each addressable control in
 * m_Controls by id. DDX_Control binds a member CWnd to a control's widget, and GetDlgItem
 * otherwise hands out a wrapper it makes itself. DoModal runs a nested event loop that EndDialog
 * exits, while Create builds a modeless or child dialog that DestroyWindow removes. Button clicks,
 * keys and the close box all go through OnCommand, which tries the registered handlers, then OnOK
 * or OnCancel, then the application.
 */
#include "platform/ui/qt/Dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>

#include "platform/ui/qt/Button.h"
#include "platform/ui/qt/DialogUnits.h"
#include "platform/ui/qt/Fonts.h"
#include "platform/ui/qt/HostWidgets.h"
#include "platform/ui/qt/ListBox.h"
#include "platform/ui/qt/ListCtrl.h"
#include "platform/ui/qt/ProgressBar.h"
#include "platform/ui/qt/RichEditCtrl.h"
#include "platform/ui/qt/Static.h"
#include "platform/ui/qt/UiScript.h"
#include "platform/ui/qt/UiThread.h"
#include "platform/ui/qt/WinApp.h"

namespace {

// The wrapper GetDlgItem makes for a control that no member is bound to; a kind not listed gets a
// CStatic.
std::unique_ptr<CWnd> MakeControlObject(ControlKind kind) {
  switch (kind) {
    case ControlKind::Button:
      return std::make_unique<CButton>();
    case ControlKind::ListView:
      return std::make_unique<CListCtrl>();
    case ControlKind::ListBox:
      return std::make_unique<CListBox>();
    case ControlKind::ProgressBar:
      return std::make_unique<CProgressBar>();
    case ControlKind::RichEdit:
      return std::make_unique<CRichEditCtrl>();
    case ControlKind::Static:
    default:
      return std::make_unique<CStatic>();
  }
}

// WS_EX_APPWINDOW makes a top-level window, otherwise a dialog; CustomizeWindowHint turns off Qt's
// default title-bar hints, so only those added below appear, and a title needs every bit of
// WS_CAPTION.
Qt::WindowFlags FlagsOf(const DialogTemplate& dialogTemplate) {
  Qt::WindowFlags flags = (dialogTemplate.ExStyle & WS_EX_APPWINDOW) ? Qt::Window : Qt::Dialog;
  flags |= Qt::CustomizeWindowHint;
  if ((dialogTemplate.Style & WS_CAPTION) == WS_CAPTION) flags |= Qt::WindowTitleHint;
  // Without a system menu a dialog has no close box.
  if (dialogTemplate.Style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  return flags;
}

// rect is taken by reference because a picture that is not centred resizes it to the picture's
// size, and the caller applies rect afterwards. An etched frame is a sunken box; a text static
// shows its caption as plain text, so markup in it appears literally.
QWidget* MakeStatic(const DialogControl& control, QWidget* host, QRect& rect) {
  const DWORD type = control.Style & SS_TYPEMASK;
  if (type == SS_ETCHEDFRAME) {
    auto* frame = new QFrame(host);
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Sunken);
    return frame;
  }
  auto* label = new StaticWidget(host);
  label->setTextFormat(Qt::PlainText);
  if (type == SS_BITMAP) {
    const QPixmap picture = LoadBitmapResource(control.ImageId);
    label->setPixmap(picture);
    label->setAlignment((control.Style & SS_CENTERIMAGE) ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignTop));
    // A picture control takes the size of its picture.
    if (!picture.isNull() && (control.Style & SS_CENTERIMAGE) == 0) rect.setSize(picture.size());
    return label;
  }
  label->setText(QString::fromStdWString(control.Text));
  Qt::Alignment alignment = Qt::AlignLeft;
  if (type == SS_CENTER) alignment = Qt::AlignHCenter;
  // Any other type, SS_LEFT among them, stays left-aligned.
  if (type == SS_RIGHT) alignment = Qt::AlignRight;
  // A text static wraps at word boundaries; SS_CENTERIMAGE centres its line vertically.
  alignment |= (control.Style & SS_CENTERIMAGE) ? Qt::AlignVCenter : Qt::AlignTop;
  label->setAlignment(alignment);
  label->setWordWrap(true);
  // Static texts and check boxes paint their own background, as the system's controls do.
  label->setAutoFillBackground(true);
  return label;
}

// Every button reports its clicks to the dialog as OnCommand with the control's id. The
// connection's context is the button itself, so the connection ends with that widget.
QWidget* MakeButton(CDialog* dialog, const DialogControl& control, QWidget* host) {
  const DWORD type = control.Style & BS_TYPEMASK;
  QAbstractButton* button;
  // Only the two check-box types become a QCheckBox; every other BS_ type becomes a push button.
  if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX) {
    button = new QCheckBox(QString::fromStdWString(control.Text), host);
    // On the dialog's own background, which SetCtlColors sets for its controls (a wizard page is
    // white behind its check boxes too).
    button->setBackgroundRole(QPalette::Window);
    button->setAutoFillBackground(true);
  } else {
    auto* push = new QPushButton(QString::fromStdWString(control.Text), host);
    // Never a default button: Enter presses the focused button, or sends IDOK.
    push->setAutoDefault(false);
    push->setDefault(false);
    push->setFlat((control.Style & BS_FLAT) != 0);
    button = push;
  }
  const int id = control.Id;
  QObject::connect(button, &QAbstractButton::clicked, button, [dialog, id] { dialog->OnCommand(id); });
  return button;
}

// Rows are selected whole and never edited in place; LVS_SINGLESEL chooses single selection,
// otherwise extended selection. The list starts with no columns.
QWidget* MakeListView(const DialogControl& control, QWidget* host) {
  auto* list = new ListViewWidget(host);
  list->setRootIsDecorated(false);
  list->setItemsExpandable(false);
  list->setUniformRowHeights(true);
  list->setAllColumnsShowFocus(true);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setSelectionMode((control.Style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                                         : QAbstractItemView::ExtendedSelection);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  list->setFrameShape((control.Style & WS_BORDER) ? QFrame::StyledPanel : QFrame::NoFrame);
  list->header()->setStretchLastSection(false);
  list->header()->setSectionsMovable(false);
  list->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  list->setColumnCount(0);
  return list;
}

// A list box always has single selection; it sorts only with LBS_SORT and shows a vertical scroll
// bar only with WS_VSCROLL.
QWidget* MakeListBox(const DialogControl& control, QWidget* host) {
  auto* list = new QListWidget(host);
  list->setSortingEnabled((control.Style & LBS_SORT) != 0);
  list->setVerticalScrollBarPolicy((control.Style & WS_VSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  return list;
}

// Range 0..100 and position 0 match the defaults of ProgressState.
QWidget* MakeProgressBar(QWidget* host) {
  auto* bar = new QProgressBar(host);
  bar->setRange(0, 100);
  bar->setValue(0);
  bar->setTextVisible(false);
  return bar;
}

// Plain text only, wrapped at the widget's width, so it never needs a horizontal scroll bar.
QWidget* MakeRichEdit(const DialogControl& control, QWidget* host) {
  auto* edit = new QTextEdit(host);
  edit->setAcceptRichText(false);
  edit->setReadOnly((control.Style & ES_READONLY) != 0);
  edit->setLineWrapMode(QTextEdit::WidgetWidth);
  edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  edit->setVerticalScrollBarPolicy((control.Style & WS_VSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  edit->setFrameShape((control.Style & WS_BORDER) ? QFrame::StyledPanel : QFrame::NoFrame);
  edit->setPlainText(QString::fromStdWString(control.Text));
  return edit;
}

}  // namespace

// Binds rControl to the widget of control nIDC. Calling it again for the same member and widget
// does nothing. A wrapper that GetDlgItem made earlier is detached and dropped, so from here on
// GetDlgItem returns the member. An unknown id, or a control whose widget is gone, leaves rControl
// unbound.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
  CDialog* dialog = pDX->m_pDlgWnd;
  CDialog::ControlEntry* entry = dialog->FindControl(nIDC);
  if (entry == nullptr || !entry->Widget) return;
  if (entry->Bound == &rControl && rControl.GetSafeHwnd() == entry->Widget.data()) return;
  if (entry->Temporary) {
    entry->Temporary->Detach();
    entry->Temporary.reset();
  }
  rControl.Attach(entry->Widget.data(), nIDC, dialog, entry->Style, entry->ExStyle);
  rControl.m_pBoundDialog = dialog;
  // Lets GetDlgItem return this member and lets DestroyWidgets and BuildWindow detach it.
  entry->Bound = &rControl;
}

// Saving reads the box into value as BST_CHECKED or BST_UNCHECKED; loading checks the box when
// value is BST_CHECKED and clears it otherwise.
void DDX_Check(CDataExchange* pDX, int nIDC, int& value) {
  if (pDX->m_bSaveAndValidate) {
    value = static_cast<int>(pDX->m_pDlgWnd->IsDlgButtonChecked(nIDC));
  } else {
    pDX->m_pDlgWnd->CheckDlgButton(nIDC, static_cast<UINT>(value));
  }
}

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd) : m_nIDTemplate(nIDTemplate) { m_pParentWnd = pParentWnd; }

// A dialog that still has its widgets when it is destroyed removes them here, without calling
// OnDestroy.
CDialog::~CDialog() {
  if (m_hWnd) DestroyWidgets();
}

// Only controls with an id other than IDC_STATIC are in the map; the pointer stays valid until the
// map is cleared.
CDialog::ControlEntry* CDialog::FindControl(int id) const {
  auto it = m_Controls.find(id);
  return it == m_Controls.end() ? nullptr : &it->second;
}

// Unbinds this member from every control it was bound to, so that GetDlgItem makes a wrapper of
// its own again.
void CDialog::ForgetControl(CWnd* control) {
  for (auto& [id, entry] : m_Controls)
    if (entry.Bound == control) entry.Bound = nullptr;
}

// Gives a WS_CHILD template a child widget placed at 0,0; any other template gets a fixed-size
// window with its caption. In both cases the size is the template's, converted from dialog units
// to pixels. The host becomes this dialog's window through Attach, after its controls are built.
QWidget* CDialog::BuildWindow(const DialogTemplate& dialogTemplate, QWidget* parent, bool child) {
  // What is left of a window that went with its parent's (a child dialog never destroyed itself).
  for (auto& [id, entry] : m_Controls) {
    if (entry.Bound != nullptr) entry.Bound->Detach();
    if (entry.Temporary) entry.Temporary->Detach();
  }
  m_Controls.clear();
  m_Unnamed.clear();
  const int width = DluToPixelsX(dialogTemplate.Cx);
  const int height = DluToPixelsY(dialogTemplate.Cy);
  QWidget* host;
  if (child) {
    host = new ChildDialogWidget(this, parent);
    host->setGeometry(0, 0, width, height);
    host->setAutoFillBackground(true);
  } else {
    auto* window = new DialogHostWidget(this, parent, FlagsOf(dialogTemplate));
    window->setFixedSize(width, height);
    window->setWindowTitle(QString::fromStdWString(dialogTemplate.Caption));
    host = window;
  }
  // The controls inherit this font from the host.
  host->setFont(PointFont(dialogTemplate.FontFace, dialogTemplate.FontPoints));
  BuildControls(host, dialogTemplate);
  if (dialogTemplate.Style & WS_DISABLED) host->setEnabled(false);
  Attach(host, 0, m_pParentWnd, dialogTemplate.Style, dialogTemplate.ExStyle);
  // Colours given before this window existed are applied now, since SetCtlColors changes nothing
  // while there is no host.
  if (m_bHaveColors) SetCtlColors(m_TextColor, m_BackColor);
  return host;
}

// Builds the widgets in template order. Statics never take focus; controls with WS_TABSTOP take it
// by Tab or click; all other controls take it by click only.
void CDialog::BuildControls(QWidget* host, const DialogTemplate& dialogTemplate) {
  std::vector<QWidget*> tabOrder;
  for (const DialogControl& control : dialogTemplate.Controls) {
    QRect rect(DluToPixelsX(control.X), DluToPixelsY(control.Y), DluToPixelsX(control.Cx), DluToPixelsY(control.Cy));
    QWidget* widget = nullptr;
    switch (control.Kind) {
      case ControlKind::Static:
        widget = MakeStatic(control, host, rect);
        break;
      case ControlKind::Button:
        widget = MakeButton(this, control, host);
        break;
      case ControlKind::ListView:
        widget = MakeListView(control, host);
        break;
      case ControlKind::ListBox:
        widget = MakeListBox(control, host);
        break;
      case ControlKind::ProgressBar:
        widget = MakeProgressBar(host);
        break;
      case ControlKind::RichEdit:
        widget = MakeRichEdit(control, host);
        break;
    }
    // rect, as MakeStatic may have resized it for a picture.
    widget->setGeometry(rect);
    widget->setEnabled((control.Style & WS_DISABLED) == 0);
    widget->setVisible((control.Style & WS_VISIBLE) != 0);
    const bool focusable = control.Kind != ControlKind::Static;
    if (!focusable) {
      widget->setFocusPolicy(Qt::NoFocus);
    } else if (control.Style & WS_TABSTOP) {
      widget->setFocusPolicy(Qt::StrongFocus);
      tabOrder.push_back(widget);
    } else {
      widget->setFocusPolicy(Qt::ClickFocus);
    }
    widget->setProperty("nepControlId", control.Id);

    // Several controls may share IDC_STATIC, so they cannot be keyed by id; they are kept only in
    // m_Unnamed.
    if (control.Id == IDC_STATIC) {
      m_Unnamed.emplace_back(widget);
      continue;
    }
    // A second control with the same id takes over the entry, so lookups by that id reach the
    // later widget.
    ControlEntry& entry = m_Controls[control.Id];
    entry.Widget = widget;
    entry.Kind = control.Kind;
    entry.Style = control.Style;
    entry.ExStyle = control.ExStyle;
    // A list view tells its dialog of every change from the start, bound to a member or not.
    if (control.Kind == ControlKind::ListView) GetDlgItem(control.Id);
  }
  // Chains the tab stops pairwise in template order: stops A, B, C give A then B and B then C.
  for (std::size_t i = 1; i < tabOrder.size(); ++i) QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);
}

// Every wrapper, bound or temporary, is detached before the host is deleted. Deleting the host
// also deletes all of its control widgets as its Qt children.
void CDialog::DestroyWidgets() {
  QWidget* host = m_hWnd.data();
  for (auto& [id, entry] : m_Controls) {
    if (entry.Bound != nullptr) entry.Bound->Detach();
    if (entry.Temporary) entry.Temporary->Detach();
  }
  m_Controls.clear();
  m_Unnamed.clear();
  Detach();
  if (auto* window = dynamic_cast<DialogHostWidget*>(host)) window->Disown();
  if (auto* child = dynamic_cast<ChildDialogWidget*>(host)) child->Disown();
  delete host;
}

// Returns -1 without showing anything when there is no QApplication, when it is called off the
// user-interface thread, when a window already exists, or when no template is registered.
// Otherwise it returns what EndDialog was given, or -1 if the loop ended without it.
INT_PTR CDialog::DoModal() {
  if (QApplication::instance() == nullptr || !IsUiThread() || m_hWnd) return -1;
  const DialogTemplate* dialogTemplate = FindDialogTemplate(m_nIDTemplate);
  if (dialogTemplate == nullptr) return -1;

  // Without a parent, the main window owns the dialog, unless this dialog is the main window.
  QWidget* owner = m_pParentWnd != nullptr ? m_pParentWnd->GetSafeHwnd() : nullptr;
  if (owner == nullptr) {
    CWnd* main = AfxGetMainWnd();
    if (main != nullptr && main != this) owner = main->GetSafeHwnd();
  }
  m_bModal = true;
  m_bEndDialog = false;
  m_nModalResult = -1;
  QWidget* window = BuildWindow(*dialogTemplate, owner, false);
  window->setWindowModality(Qt::ApplicationModal);

  // OnInitDialog runs before the window is shown. If it calls EndDialog, the window is never shown
  // and DoModal returns that result.
  const BOOL setFocus = OnInitDialog();
  if (!m_bEndDialog) {
    // Over its owner when that is on the screen; else in the middle of the screen (an owner not
    // shown yet has no place to be centred on).
    if (owner == nullptr || !owner->isVisible()) {
      if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
      }
    }
    window->show();
    window->activateWindow();
    // TRUE from OnInitDialog gives focus to the first tab-stop control, in template order, that is
    // visible and enabled. FALSE leaves focus where OnInitDialog put it.
    if (setFocus) {
      for (const DialogControl& control : dialogTemplate->Controls) {
        ControlEntry* entry = FindControl(control.Id);
        if ((control.Style & WS_TABSTOP) && entry != nullptr && entry->Widget && entry->Widget->isVisible() &&
            entry->Widget->isEnabled()) {
          entry->Widget->setFocus(Qt::TabFocusReason);
          break;
        }
      }
    }
    // m_pModalLoop lets EndDialog exit this loop.
    QEventLoop loop;
    m_pModalLoop = &loop;
    IUiScript* script = GetUiScript();
    if (script != nullptr) script->OnModalLoop(*this, true);
    // A script hook that has already ended the dialog must not start a loop that no later
    // EndDialog would exit.
    if (!m_bEndDialog) loop.exec(QEventLoop::DialogExec);
    m_pModalLoop = nullptr;
    // Fetched again, because the script installed may have changed while the loop ran.
    if ((script = GetUiScript()) != nullptr) script->OnModalLoop(*this, false);
  }
  if (m_hWnd) m_hWnd->hide();
  OnDestroy();
  DestroyWidgets();
  m_bModal = false;
  return m_nModalResult;
}

// Fails when a window already exists, when there is no QApplication, when the template is unknown,
// or when a WS_CHILD template has no parent window. The window is built hidden and shown after
// OnInitDialog only for a WS_VISIBLE template, and only if it still exists.
BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) {
  if (m_hWnd || QApplication::instance() == nullptr) return FALSE;
  const DialogTemplate* dialogTemplate = FindDialogTemplate(nIDTemplate);
  if (dialogTemplate == nullptr) return FALSE;
  m_nIDTemplate = nIDTemplate;
  // A null parent keeps the parent given to the constructor.
  if (pParentWnd != nullptr) m_pParentWnd = pParentWnd;
  const bool child = (dialogTemplate->Style & WS_CHILD) != 0;
  QWidget* parent = m_pParentWnd != nullptr ? m_pParentWnd->GetSafeHwnd() : nullptr;
  if (child && parent == nullptr) return FALSE;
  m_bModal = false;
  m_bEndDialog = false;
  QWidget* window = BuildWindow(*dialogTemplate, parent, child);
  window->setVisible(false);
  OnInitDialog();
  if (m_hWnd && (dialogTemplate->Style & WS_VISIBLE)) m_hWnd->setVisible(true);
  return TRUE;
}

BOOL CDialog::DestroyWindow() {
  if (!m_hWnd) return FALSE;
  OnDestroy();
  DestroyWidgets();
  return TRUE;
}

// A modal dialog's loop exits and DoModal returns nResult; a modeless dialog is only hidden, and
// its widgets stay until DestroyWindow.
void CDialog::EndDialog(int nResult) {
  RunOnUiThread([&] {
    m_nModalResult = nResult;
    m_bEndDialog = true;
    if (m_pModalLoop != nullptr) m_pModalLoop->exit(nResult);
    if (!m_bModal && m_hWnd) m_hWnd->hide();
  });
}

// Always TRUE, so OnOK always goes on to EndDialog.
BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
  CDataExchange exchange(this, bSaveAndValidate);
  DoDataExchange(&exchange);
  return TRUE;
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

// Returns the bound member first. Otherwise it returns a wrapper made on the first call for that
// control and kept until the widgets are destroyed. The result is null for an unknown id or a
// widget that is gone.
CWnd* CDialog::GetDlgItem(int id) const {
  ControlEntry* entry = FindControl(id);
  if (entry == nullptr || !entry->Widget) return nullptr;
  if (entry->Bound != nullptr) return entry->Bound;
  if (!entry->Temporary) {
    entry->Temporary = MakeControlObject(entry->Kind);
    entry->Temporary->Attach(entry->Widget.data(), id, const_cast<CDialog*>(this), entry->Style, entry->ExStyle);
  }
  return entry->Temporary.get();
}

void CDialog::SetDlgItemText(int id, const std::wstring& text) {
  if (CWnd* control = GetDlgItem(id)) control->SetWindowText(text);
}

std::wstring CDialog::GetDlgItemText(int id) const {
  CWnd* control = GetDlgItem(id);
  return control != nullptr ? control->GetWindowText() : std::wstring();
}

// An unknown id, or a control that is not a button, reads as BST_UNCHECKED.
UINT CDialog::IsDlgButtonChecked(int id) const {
  UINT checked = BST_UNCHECKED;
  RunOnUiThread([&] {
    ControlEntry* entry = FindControl(id);
    if (entry == nullptr) return;
    if (auto* button = qobject_cast<QAbstractButton*>(entry->Widget.data()))
      checked = button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
  });
  return checked;
}

void CDialog::CheckDlgButton(int id, UINT check) {
  RunOnUiThread([&] {
    ControlEntry* entry = FindControl(id);
    if (entry == nullptr) return;
    if (auto* button = qobject_cast<QAbstractButton*>(entry->Widget.data())) button->setChecked(check == BST_CHECKED);
  });
}

void CDialog::SendCommand(int id) {
  RunOnUiThread([&] { OnCommand(id); });
}

// Queues OnCommand on the host's event loop, or the application's when there is no window. If the
// host is deleted first, the queued call does not run; with no application, nothing is queued.
void CDialog::PostCommand(int id) {
  QObject* context = m_hWnd ? static_cast<QObject*>(m_hWnd.data()) : QCoreApplication::instance();
  if (context == nullptr) return;
  QMetaObject::invokeMethod(
      context, [this, id] { OnCommand(id); }, Qt::QueuedConnection);
}

// Returns TRUE when a handler registered for the id, OnOK or OnCancel took the command. A handler
// registered for IDOK therefore replaces OnOK. Anything else goes to the application, and the
// result is FALSE when there is none.
BOOL CDialog::OnCommand(int id) {
  auto it = m_Commands.find(id);
  if (it != m_Commands.end()) {
    // A copy: the handler may replace its own entry.
    const std::function<void()> handler = it->second;
    handler();
    return TRUE;
  }
  if (id == IDOK) {
    OnOK();
    return TRUE;
  }
  if (id == IDCANCEL) {
    OnCancel();
    return TRUE;
  }
  // What the dialog leaves goes on to the application's message map (the help command).
  CWinApp* app = AfxGetApp();
  return app != nullptr ? app->OnCmdMsg(id) : FALSE;
}

// Handlers are keyed by control id and notification code; a pair with no handler gives FALSE.
BOOL CDialog::OnNotify(int id, NMHDR* nmhdr, LRESULT* result) {
  auto it = m_Notifies.find({id, nmhdr->code});
  if (it == m_Notifies.end()) return FALSE;
  const std::function<void(NMHDR*, LRESULT*)> handler = it->second;
  handler(nmhdr, result);
  return TRUE;
}

// The colours are stored first, so BuildWindow can apply them to a window built later. Window and
// Base take the background colour, and WindowText and Text take the text colour. Statics and check
// boxes fill their backgrounds, so they show the dialog's colour.
void CDialog::SetCtlColors(COLORREF textColor, COLORREF backColor) {
  m_bHaveColors = true;
  m_TextColor = textColor;
  m_BackColor = backColor;
  RunOnUiThread([&] {
    QWidget* host = m_hWnd.data();
    if (host == nullptr) return;
    QPalette palette = host->palette();
    const QColor text = ColorFromRef(textColor);
    const QColor back = ColorFromRef(backColor);
    palette.setColor(QPalette::Window, back);
    palette.setColor(QPalette::Base, back);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Text, text);
    host->setPalette(palette);
    host->setAutoFillBackground(true);
  });
}

// True only for a known control whose widget is disabled. An id with no control is never blocked,
// so Esc still cancels a dialog that has no Cancel button.
bool CDialog::CommandBlocked(int id) const {
  ControlEntry* entry = FindControl(id);
  return entry != nullptr && entry->Widget && !entry->Widget->isEnabled();
}

bool CDialog::HandleDialogKey(QKeyEvent* event) {
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  // The keypad flag is ignored, so Enter on the keypad counts; any other modifier leaves the key
  // to the widget.
  if (modifiers != Qt::NoModifier) return false;
  switch (event->key()) {
    case Qt::Key_Escape:
      if (!CommandBlocked(IDCANCEL)) OnCommand(IDCANCEL);
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
      // The window's focused control (also while another application has the keyboard).
      QWidget* focus = m_hWnd ? m_hWnd->focusWidget() : nullptr;
      auto* button = qobject_cast<QPushButton*>(focus);
      // A focused push button takes Enter itself; otherwise Enter means IDOK, unless the OK button
      // is disabled.
      if (button != nullptr && button->isEnabled() && button->isVisible()) {
        button->click();
        return true;
      }
      if (!CommandBlocked(IDOK)) OnCommand(IDOK);
      return true;
    }
    // Escape, Enter and F1 are consumed even when their command is blocked.
    case Qt::Key_F1:
      OnCommand(ID_HELP);
      return true;
    default:
      return false;
  }
}

// The close box acts as Esc does.
void CDialog::HandleCloseRequest() {
  if (!CommandBlocked(IDCANCEL)) OnCommand(IDCANCEL);
}
