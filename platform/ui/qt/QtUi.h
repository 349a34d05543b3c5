#pragma once
// The dialog layer's backend on Qt: message boxes as QMessageBox with the styles' buttons and
// icons, asked from any thread and shown on the user-interface thread, and the message pump as
// the Qt event loop's pending events. The program (and every Qt test program) makes one after its
// QApplication; it installs itself for its lifetime.

#include "platform/ui/MessageBox.h"

class CQtUi : public IUiBackend {
 public:
  CQtUi();
  ~CQtUi() override;
  CQtUi(const CQtUi&) = delete;
  CQtUi& operator=(const CQtUi&) = delete;

  // Any thread: the box is shown on the user-interface thread, the caller waits for the answer.
  // A script (UiScript.h) answers in place of the user when it will.
  int ShowMessageBox(const std::wstring& text, const std::wstring& caption, UINT type) override;
  // User-interface thread: handles the pending events until none is left (bounded, so that a
  // flood of events cannot hold a download up); elsewhere nothing.
  void DrainMessageQueue() override;

 private:
  IUiBackend* m_pPrevious = nullptr;
};

// How long one drain of the message queue may take at most.
constexpr int kDrainBudgetMs = 50;
