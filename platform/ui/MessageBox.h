#pragma once
// Message boxes and the message pump of the dialog layer, without any toolkit: the calls go to
// the installed backend (the user interface's, or a test's). Without a backend a box is written
// to standard error and answered with IDOK, or IDCANCEL where it offers Cancel (so a retry
// question never loops), and the pump has nothing to drain.
//
// Every entry point may be called from any thread; a box asked from a worker blocks that worker
// until it is answered.

#include <string>

#include "platform/base/WinTypes.h"
#include "platform/ui/WinUser.h"

// The application's title: the caption of AfxMessageBox. Empty until set.
void SetAppTitle(const std::wstring& title);
std::wstring GetAppTitle();

// An application box: the application's title as caption and, when the type names no icon, the
// exclamation icon (what the dialog framework gives such a box). helpId is accepted and unused.
int AfxMessageBox(const std::wstring& text, UINT type = MB_OK, UINT helpId = 0);

// A box with its own caption; the style is shown as given.
int MessageBox(const std::wstring& text, const std::wstring& caption, UINT type);

// Drains the calling thread's window-message queue once (the dialog layer's half of
// PumpMessages). Nothing to do when no user interface runs on the calling thread.
void DrainMessageQueue();

// What a user interface (or a test) plugs in.
class IUiBackend {
 public:
  virtual ~IUiBackend() = default;
  // Shows the box and gives the button the user chose (IDOK, IDRETRY, IDCANCEL, ...).
  // The type is exactly as the caller built it (AfxMessageBox has added its icon).
  virtual int ShowMessageBox(const std::wstring& text, const std::wstring& caption, UINT type) = 0;
  // Drains the calling thread's message queue until it is empty or a quit message was removed.
  virtual void DrainMessageQueue() = 0;
};

// Installs a backend (nullptr: none) and gives the one installed before. The backend must outlive
// its installation.
IUiBackend* SetUiBackend(IUiBackend* backend);
IUiBackend* GetUiBackend();
