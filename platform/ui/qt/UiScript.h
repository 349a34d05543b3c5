#pragma once
// The test hook of the dialog layer: a script that answers message boxes and open-file dialogs in
// place of the user, and hears of every modal dialog the layer runs. The program installs none; a
// test installs its scripted double (tests/support/qt). Every call comes on the user-interface
// thread, after the layer has brought the request there (a box asked by a worker too).

#include <string>

#include "platform/ui/WinUser.h"

class CDialog;
class CWnd;

// What an open-file dialog was asked for.
struct FileDialogRequest {
  BOOL OpenFileDialog = TRUE;
  std::wstring DefExt;    // default extension, without the dot
  std::wstring FileName;  // initial file name
  DWORD Flags = 0;        // OFN_ flags
  std::wstring Filter;    // as given: "Firmware (*.vkd)|*.vkd||"
  CWnd* Owner = nullptr;  // the owner window
};

class IUiScript {
 public:
  virtual ~IUiScript() = default;
  // True with *answer (IDOK, IDRETRY, ...) to answer the box in place of the user; false lets the
  // layer show it.
  virtual bool AnswerMessageBox(const std::wstring& text, const std::wstring& caption, UINT type, int* answer) = 0;
  // True with *result (IDOK or IDCANCEL) and, for IDOK, the full path in *path.
  virtual bool AnswerFileDialog(const FileDialogRequest& request, int* result, std::wstring* path) = 0;
  // A modal dialog's loop is about to start (running) or has ended (!running).
  virtual void OnModalLoop(CDialog& dialog, bool running) {}
};

// Installs a script (nullptr: none) and gives the one installed before. The script must outlive
// its installation.
IUiScript* SetUiScript(IUiScript* script);
IUiScript* GetUiScript();
