/*
 * Message boxes and the event pump for the Qt backend. ShowMessageBox moves to the user-interface
 * thread through RunOnUiThread and gives an installed script the first chance to answer. Otherwise
 * it builds a QMessageBox from the style bits: the MB_ button group and icon become Qt's standard
 * buttons and icon, and the clicked button becomes an ID. The script pointer is a process-wide
 * atomic. A CQtUi object installs itself as the backend when made and puts back the one it
 * displaced when destroyed. DrainMessageQueue runs pending Qt events for a bounded time, and only
 * on the user-interface thread.
 */
#include "platform/ui/qt/QtUi.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <atomic>

#include "platform/ui/qt/Fonts.h"
#include "platform/ui/qt/UiScript.h"
#include "platform/ui/qt/UiThread.h"
#include "platform/ui/qt/Wnd.h"

namespace {
// Null unless a test installs a script; atomic, so SetUiScript and GetUiScript need no lock from
// any thread.
std::atomic<IUiScript*> g_Script{nullptr};

struct ButtonSpec {
  QMessageBox::StandardButton Button;
  int Result;
};

// Buttons in display order, and the order the answer is searched in; the first one is the default.
// Any group not listed gives OK alone. Example: MB_YESNO | MB_ICONQUESTION masks to MB_YESNO and
// gives Yes→IDYES, No→IDNO.
std::vector<ButtonSpec> ButtonsOf(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
      return {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
    case MB_YESNOCANCEL:
      return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNO:
      return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    case MB_RETRYCANCEL:
      return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    default:
      return {{QMessageBox::Ok, IDOK}};
  }
}

// Only the icon bits count; no icon bits, or an unlisted value, gives no icon.
QMessageBox::Icon IconOf(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
      return QMessageBox::Critical;
    case MB_ICONQUESTION:
      return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
      return QMessageBox::Warning;
    case MB_ICONASTERISK:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

// The window a box belongs to: the modal dialog in front, else the main window.
QWidget* BoxOwner() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  // The main window's widget, which is null while that window has none attached.
  if (CWnd* main = AfxGetMainWnd()) return main->GetSafeHwnd();
  return nullptr;
}

int ShowQtBox(const std::wstring& text, const std::wstring& caption, UINT type) {
  // The owner gives the box its parent window; with a null owner the box is top-level.
  QMessageBox box(BoxOwner());
  box.setFont(DialogFont());
  box.setWindowTitle(QString::fromStdWString(caption));
  box.setText(QString::fromStdWString(text));
  // Plain text, so markup characters in the caller's text show as they are.
  box.setTextFormat(Qt::PlainText);
  box.setIcon(IconOf(type));
  box.setWindowModality(Qt::ApplicationModal);
  const std::vector<ButtonSpec> buttons = ButtonsOf(type);
  QMessageBox::StandardButtons set;
  for (const ButtonSpec& spec : buttons) set |= spec.Button;
  box.setStandardButtons(set);
  // The first button is the default one, as in the system's boxes; Esc answers Cancel where the
  // box has it and OK in a box of OK alone.
  box.setDefaultButton(buttons.front().Button);
  // Yes/No/Cancel gets Esc on Cancel and OK alone gets Esc on OK; Yes/No gets no escape button, so
  // Esc does nothing there.
  for (const ButtonSpec& spec : buttons)
    if (spec.Result == IDCANCEL || buttons.size() == 1) box.setEscapeButton(spec.Button);
  box.exec();
  // clickedButton is null when no button was pressed; standardButton then gives NoButton, which
  // matches no spec.
  const QMessageBox::StandardButton chosen = box.standardButton(box.clickedButton());
  for (const ButtonSpec& spec : buttons)
    if (spec.Button == chosen) return spec.Result;
  // Closed without a button (only boxes with a Cancel or a single button can be): that button.
  for (const ButtonSpec& spec : buttons)
    if (spec.Result == IDCANCEL) return IDCANCEL;
  return buttons.front().Result;
}
}  // namespace

IUiScript* SetUiScript(IUiScript* script) { return g_Script.exchange(script); }

IUiScript* GetUiScript() { return g_Script.load(); }

// The previous backend is kept for the destructor, so nested instances must be destroyed in
// reverse order of making.
CQtUi::CQtUi() { m_pPrevious = SetUiBackend(this); }

CQtUi::~CQtUi() { SetUiBackend(m_pPrevious); }

int CQtUi::ShowMessageBox(const std::wstring& text, const std::wstring& caption, UINT type) {
  int answer = IDCANCEL;
  // Captures by reference, which holds because RunOnUiThread returns only after the lambda has
  // run. The script is therefore only ever called on the user-interface thread.
  RunOnUiThread([&] {
    IUiScript* script = GetUiScript();
    if (script != nullptr && script->AnswerMessageBox(text, caption, type, &answer)) return;
    answer = ShowQtBox(text, caption, type);
  });
  return answer;
}

void CQtUi::DrainMessageQueue() {
  // Without an application, or off the user-interface thread, nothing is pumped. processEvents
  // with a time limit returns after at most kDrainBudgetMs (50 ms), even while events keep
  // arriving.
  if (QCoreApplication::instance() == nullptr || !IsUiThread()) return;
  QCoreApplication::processEvents(QEventLoop::AllEvents, kDrainBudgetMs);
}
