#pragma once
// CDlgDiscover: the small modal progress dialog of every discovery. It starts one worker thread
// when it opens; the worker runs discovery over the adapter pool into the application's device
// list, at most twice, while discovery moves the progress bar and shows the adapter in use, and
// then ends the dialog. Nothing else ends it: Enter, Esc and closing the window do nothing while
// the worker runs. DoModal returns once the worker is gone.

#include <atomic>
#include <thread>

#include "device/Discover.h"
#include "platform/ui/qt/Dialog.h"
#include "platform/ui/qt/ProgressBar.h"
#include "platform/ui/qt/Static.h"

class CDlgDiscover : public CDialog {
 public:
  explicit CDlgDiscover(CWnd* pParent = nullptr);
  ~CDlgDiscover() override;

  INT_PTR DoModal() override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

  // The worker: discovery, then the end of the dialog. Exit code 1.
  static UINT DiscoverThreadProc(CDlgDiscover* dialog);
  // Up to two passes of discovery (worker thread); runs once per dialog object.
  void Activate();

  CProgressBar m_Progress;
  CStatic m_Status;
  CDiscover m_Discover;
  BOOL m_bActivated = FALSE;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  // Starts the worker; FALSE when no thread can be started.
  virtual BOOL BeginWorker();

 private:
  void JoinWorker();

  std::thread m_Worker;
  std::atomic<bool> m_bWorkerEnding{false};  // the end command that comes is the worker's
  std::atomic<bool> m_bWorkerDone{false};    // the worker touches the dialog no more
};
