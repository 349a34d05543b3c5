/*
 * A window wrapper around a QPointer to its widget, which turns null once the widget is deleted;
 * each method then acts as if there were no window. Every widget access runs on the user-interface
 * thread through RunOnUiThread. Attach binds a widget with its id, parent and styles and lets a
 * StaticWidget paint through this object; Detach and the destructor undo that. Text goes to the
 * widget kind's own text: label, button or text edit, else the window title. The main window is
 * held by the application when one exists, and in a file-level pointer as well.
 */
#include "platform/ui/qt/Wnd.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QTextEdit>

#include "platform/ui/qt/Dialog.h"
#include "platform/ui/qt/Fonts.h"
#include "platform/ui/qt/HostWidgets.h"
#include "platform/ui/qt/UiThread.h"
#include "platform/ui/qt/WinApp.h"

namespace {
CWnd* g_MainWnd = nullptr;
}  // namespace

CWnd::CWnd() = default;

CWnd::~CWnd() {
  // A member that goes before its dialog's window (members die before their dialog's base part).
  if (m_pBoundDialog != nullptr) m_pBoundDialog->ForgetControl(this);
  Detach();
}

QWidget* CWnd::GetSafeHwnd() const { return m_hWnd.data(); }

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add) {
  // Only the stored bits change; the widget itself is not restyled. Example: style 0x3, remove
  // 0x1, add 0x4 gives 0x6.
  m_dwStyle = (m_dwStyle & ~remove) | add;
  return TRUE;
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add) {
  m_dwExStyle = (m_dwExStyle & ~remove) | add;
  return TRUE;
}

void CWnd::SetWindowText(const std::wstring& text) {
  RunOnUiThread([&] {
    QWidget* widget = m_hWnd.data();
    if (widget == nullptr) return;
    const QString value = QString::fromStdWString(text);
    // A plain child widget that is neither a window nor a child dialog keeps its text unchanged.
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      label->setText(value);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      button->setText(value);
    } else if (auto* edit = qobject_cast<QTextEdit*>(widget)) {
      edit->setPlainText(value);
    } else if (widget->isWindow() || dynamic_cast<ChildDialogWidget*>(widget) != nullptr) {
      widget->setWindowTitle(value);
    }
  });
}

std::wstring CWnd::GetWindowText() const {
  std::wstring text;
  RunOnUiThread([&] {
    QWidget* widget = m_hWnd.data();
    if (widget == nullptr) return;
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      text = label->text().toStdWString();
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      text = button->text().toStdWString();
    } else if (auto* edit = qobject_cast<QTextEdit*>(widget)) {
      text = edit->toPlainText().toStdWString();
    } else {
      text = widget->windowTitle().toStdWString();
    }
  });
  return text;
}

BOOL CWnd::EnableWindow(BOOL enable) {
  BOOL wasDisabled = FALSE;
  RunOnUiThread([&] {
    QWidget* widget = m_hWnd.data();
    if (widget == nullptr) return;
    // Gives the previous state, TRUE when the window was disabled.
    wasDisabled = widget->isEnabled() ? FALSE : TRUE;
    widget->setEnabled(enable != FALSE);
  });
  return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const {
  BOOL enabled = FALSE;
  RunOnUiThread([&] { enabled = m_hWnd && m_hWnd->isEnabled() ? TRUE : FALSE; });
  return enabled;
}

BOOL CWnd::ShowWindow(int cmdShow) {
  BOOL wasVisible = FALSE;
  RunOnUiThread([&] {
    QWidget* widget = m_hWnd.data();
    if (widget == nullptr) return;
    // isHidden reflects the widget's own flag, while IsWindowVisible uses isVisible, which also
    // needs the parents shown. Any command except SW_HIDE shows the widget.
    wasVisible = widget->isHidden() ? FALSE : TRUE;
    widget->setVisible(cmdShow != SW_HIDE);
  });
  return wasVisible;
}

BOOL CWnd::IsWindowVisible() const {
  BOOL visible = FALSE;
  RunOnUiThread([&] { visible = m_hWnd && m_hWnd->isVisible() ? TRUE : FALSE; });
  return visible;
}

void CWnd::Invalidate(BOOL /*erase*/) {
  RunOnUiThread([&] {
    // update only schedules a paint, whereas UpdateWindow's repaint paints at once.
    if (m_hWnd) m_hWnd->update();
  });
}

void CWnd::UpdateWindow() {
  RunOnUiThread([&] {
    if (m_hWnd) m_hWnd->repaint();
  });
}

void CWnd::SetFocus() {
  RunOnUiThread([&] {
    if (m_hWnd) m_hWnd->setFocus(Qt::OtherFocusReason);
  });
}

BOOL CWnd::HasFocus() const {
  BOOL focus = FALSE;
  RunOnUiThread([&] { focus = m_hWnd && m_hWnd->hasFocus() ? TRUE : FALSE; });
  return focus;
}

void CWnd::GetWindowRect(CRect* rect) const {
  RunOnUiThread([&] {
    *rect = CRect{};
    QWidget* widget = m_hWnd.data();
    if (widget == nullptr) return;
    // A top-level window reports its frame including decoration; a child's geometry is relative to
    // its parent, so its corner is mapped to screen coordinates.
    const QRect frame = widget->isWindow() ? widget->frameGeometry() : widget->geometry();
    const QPoint topLeft = widget->isWindow() ? frame.topLeft() : widget->parentWidget()->mapToGlobal(frame.topLeft());
    *rect = CRect{topLeft.x(), topLeft.y(), topLeft.x() + frame.width(), topLeft.y() + frame.height()};
  });
}

void CWnd::GetClientRect(CRect* rect) const {
  RunOnUiThread([&] {
    *rect = CRect{};
    if (m_hWnd) *rect = CRect{0, 0, m_hWnd->width(), m_hWnd->height()};
  });
}

void CWnd::ScreenToClient(CRect* rect) const {
  RunOnUiThread([&] {
    if (!m_hWnd) return;
    // Shifts by the widget's screen origin. Example: origin (100,50) turns rect (120,70,220,170)
    // into (20,20,120,120).
    const QPoint origin = m_hWnd->mapToGlobal(QPoint(0, 0));
    rect->left -= origin.x();
    rect->right -= origin.x();
    rect->top -= origin.y();
    rect->bottom -= origin.y();
  });
}

BOOL CWnd::SetWindowPos(const CWnd* /*insertAfter*/, int x, int y, int cx, int cy, UINT flags) {
  BOOL done = FALSE;
  RunOnUiThread([&] {
    QWidget* widget = m_hWnd.data();
    if (widget == nullptr) return;
    if ((flags & SWP_NOMOVE) == 0) widget->move(x, y);
    if ((flags & SWP_NOSIZE) == 0) widget->resize(cx, cy);
    done = TRUE;
  });
  return done;
}

// Flags 0 both move and resize.
void CWnd::MoveWindow(int x, int y, int cx, int cy, BOOL /*repaint*/) { SetWindowPos(nullptr, x, y, cx, cy, 0); }

void CWnd::SetFont(const CFont* font, BOOL /*redraw*/) {
  RunOnUiThread([&] {
    if (m_hWnd && font != nullptr && font->IsCreated()) m_hWnd->setFont(font->GetQFont());
  });
}

void CWnd::SetIcon(HICON icon, BOOL /*bigIcon*/) {
  RunOnUiThread([&] {
    if (m_hWnd && icon != nullptr) m_hWnd->setWindowIcon(icon->Icon);
  });
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  auto* dialog = dynamic_cast<CDialog*>(parent);
  // Works only with a CDialog parent and a wrapper not yet attached. The data exchange attaches
  // the dialog's control with that id, and the result says whether it did.
  if (dialog == nullptr || m_hWnd) return FALSE;
  CDataExchange exchange(dialog, FALSE);
  DDX_Control(&exchange, static_cast<int>(id), *this);
  return m_hWnd ? TRUE : FALSE;
}

BOOL CWnd::DestroyWindow() {
  QWidget* widget = m_hWnd.data();
  if (widget == nullptr) return FALSE;
  // Detached before the delete, so the wrapper never holds the widget while it is being destroyed.
  Detach();
  delete widget;
  return TRUE;
}

void CWnd::Attach(QWidget* widget, int id, CWnd* parent, DWORD style, DWORD exStyle) {
  m_dwStyle = style;
  m_dwExStyle = exStyle;
  // Runs after the styles are stored but before m_hWnd is set, so an override sees the styles and
  // no widget yet.
  PreSubclassWindow();
  m_hWnd = widget;
  m_nID = id;
  m_pParentWnd = parent;
  if (auto* label = dynamic_cast<StaticWidget*>(widget)) label->Painter = this;
  // Called last, once id, parent and widget are all in place.
  OnAttached();
}

void CWnd::Detach() {
  // Cleared only while it still points here, so another wrapper attached later keeps painting.
  if (auto* label = dynamic_cast<StaticWidget*>(m_hWnd.data()); label != nullptr && label->Painter == this)
    label->Painter = nullptr;
  m_hWnd = nullptr;
  // Once detached, the destructor no longer tells the dialog to forget this control.
  m_pBoundDialog = nullptr;
}

// A QPainter on a widget is meant for use within that widget's paint event.
CPaintDC::CPaintDC(CWnd* wnd) : m_pPainter(new QPainter(wnd->GetSafeHwnd())) {}

CPaintDC::~CPaintDC() { delete m_pPainter; }

QColor ColorFromRef(COLORREF color) { return QColor(GetRValue(color), GetGValue(color), GetBValue(color)); }

// Only three indexes are told apart; every other one, COLOR_BTNFACE included, gives the button
// colour.
COLORREF GetSysColor(int index) {
  const QPalette palette = QApplication::palette();
  QColor color;
  switch (index) {
    case COLOR_WINDOW:
      color = palette.color(QPalette::Base);
      break;
    case COLOR_WINDOWTEXT:
      color = palette.color(QPalette::WindowText);
      break;
    case COLOR_BTNFACE:
    default:
      color = palette.color(QPalette::Button);
      break;
  }
  return RGB(static_cast<BYTE>(color.red()), static_cast<BYTE>(color.green()), static_cast<BYTE>(color.blue()));
}

// The application's main window first; the file-level one when there is no application or it has
// no main window set.
CWnd* AfxGetMainWnd() {
  if (CWinApp* app = AfxGetApp(); app != nullptr && app->m_pMainWnd != nullptr) return app->m_pMainWnd;
  return g_MainWnd;
}

void AfxSetMainWnd(CWnd* wnd) {
  if (CWinApp* app = AfxGetApp()) app->m_pMainWnd = wnd;
  // Also kept at file level, so AfxGetMainWnd still finds it when there is no application object.
  g_MainWnd = wnd;
}
