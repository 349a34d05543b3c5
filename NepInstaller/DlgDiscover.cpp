#include "NepInstaller/DlgDiscover.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <system_error>

#include "NepInstaller/NepInstaller.h"
#include "NepInstaller/res/Resource.h"
#include "trace/QVDebug.h"

namespace {
constexpr int kPasses = 2;

// Keeps the user's input from the program's windows while it lives: mouse, keys, wheel, shortcuts
// and the window manager's close. What arrives meanwhile is dropped, as it is while the modal
// dialog runs. Only a modal window that opens meanwhile (the box of a worker still at work) gets
// its input, or nobody could ever answer it.
class UserInputBlocker : public QObject {
 public:
  UserInputBlocker() : m_pApp(QCoreApplication::instance()), m_pModalBefore(QApplication::activeModalWidget()) {
    if (m_pApp != nullptr) m_pApp->installEventFilter(this);
  }
  ~UserInputBlocker() override {
    if (m_pApp != nullptr) m_pApp->removeEventFilter(this);
  }
  UserInputBlocker(const UserInputBlocker&) = delete;
  UserInputBlocker& operator=(const UserInputBlocker&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!IsUserInput(event)) return false;
    return !InModalOpenedSince(watched);
  }

 private:
  static bool IsUserInput(const QEvent* event) {
    if (event->isInputEvent()) return true;
    switch (event->type()) {
      case QEvent::Shortcut:
      case QEvent::ShortcutOverride:
        return true;
      case QEvent::Close:
        return event->spontaneous();
      default:
        return false;
    }
  }

  bool InModalOpenedSince(QObject* watched) const {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == m_pModalBefore) return false;
    if (auto* window = qobject_cast<QWindow*>(watched)) return window == modal->windowHandle();
    auto* widget = qobject_cast<QWidget*>(watched);
    return widget != nullptr && widget->window() == modal;
  }

  QCoreApplication* m_pApp;
  QPointer<QWidget> m_pModalBefore;
};

}  // namespace

CDlgDiscover::CDlgDiscover(CWnd* pParent) : CDialog(IDD_DISCOVER, pParent) {}

CDlgDiscover::~CDlgDiscover() { JoinWorker(); }

void CDlgDiscover::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_DISCOVER_STATUS, m_Status);
  DDX_Control(pDX, IDC_DISCOVER_PROGRESS, m_Progress);
}

INT_PTR CDlgDiscover::DoModal() {
  const INT_PTR result = CDialog::DoModal();
  // The device list is read only once the worker is gone.
  JoinWorker();
  return result;
}

BOOL CDlgDiscover::OnInitDialog() {
  CDialog::OnInitDialog();
  // Looked up before the worker starts: the worker looks texts up while it runs, and the text
  // cache is not shared safely between threads.
  SetWindowText(NepApp().LoadText(IDS_DISCOVER_CAPTION));
  if (!BeginWorker()) {
    // Nobody else would ever end the dialog.
    TracePrintf(TRACE_ERR, kAllContexts, L"OnInitDialog Error: the discovery thread could not be started!\n");
    m_bWorkerEnding = true;
    m_bWorkerDone = true;
    EndDialog(IDCANCEL);
  }
  return TRUE;
}

BOOL CDlgDiscover::BeginWorker() {
  try {
    m_Worker = std::thread(&CDlgDiscover::DiscoverThreadProc, this);
  } catch (const std::system_error&) {
    return FALSE;
  }
  return TRUE;
}

void CDlgDiscover::OnOK() {
  // Enter never ends the dialog.
}

void CDlgDiscover::OnCancel() {
  // Only the worker's own end command ends the dialog; Esc and closing the window do nothing.
  if (m_bWorkerEnding) CDialog::OnCancel();
}

UINT CDlgDiscover::DiscoverThreadProc(CDlgDiscover* dialog) {
  dialog->Activate();
  dialog->m_bWorkerEnding = true;
  // Waits until the user-interface thread has handled it.
  dialog->SendCommand(IDCANCEL);
  dialog->m_bWorkerDone = true;
  return 1;
}

void CDlgDiscover::Activate() {
  if (m_bActivated) return;
  m_bActivated = TRUE;
  CDeviceList& devices = NepApp().m_DeviceList;
  // A second pass only when the first found nothing.
  for (int pass = 0; pass < kPasses; ++pass) {
    if (!m_Discover.DiscoverAllNeps(m_Progress, devices, m_Status))
      TracePrintf(TRACE_ERR, kAllContexts, L"Activate Error: m_Discover.DiscoverAllNeps indicates an error!\n");
    if (!devices.empty()) {
      TracePrintf(TRACE_VERBOSE, kAllContexts, L"Activate:  %d NEPs found.\n", static_cast<int>(devices.size()));
      return;
    }
    TracePrintf(TRACE_VERBOSE, kAllContexts, L"Activate:  no NEPs found.\n");
  }
}

void CDlgDiscover::JoinWorker() {
  if (!m_Worker.joinable()) return;
  // A worker still at work (its dialog was ended by another hand) may still wait for the
  // user-interface thread: keep serving it until it is done. The dialog's window is gone and the
  // main dialog enabled again, but this is still the discovery: a click or key now would start
  // another one inside it.
  const UserInputBlocker blocker;
  while (!m_bWorkerDone) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  m_Worker.join();
}
