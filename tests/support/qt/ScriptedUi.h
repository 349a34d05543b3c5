#pragma once
// The scripted user of the dialog layer's tests: answers message boxes and open-file dialogs from a
// script and records them, records what the desktop's file opener was asked to open, runs the
// test's actions when a modal dialog's loop has started, and keeps a test from hanging: a box or
// file dialog that the script does not answer fails the test and gets the default answer, and a
// modal dialog still running after the watchdog's time fails the test and is ended.
//
// Installed for its lifetime (the one installed before comes back afterwards). The test mains of
// tests/support/qt install one for the whole program, so nothing ever waits for a real user.

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/Launcher.h"
#include "platform/ui/qt/UiScript.h"

namespace nep::test {

struct RecordedBox {
  std::wstring Text;
  std::wstring Caption;
  UINT Type = 0;
  int Answer = 0;
  bool OnUiThread = false;  // asked on the user-interface thread (boxes of workers are brought there)
  bool Scripted = false;
};

struct RecordedFileDialog {
  FileDialogRequest Request;
  int Answer = 0;
  std::wstring Path;
};

class CScriptedUi : public IUiScript {
 public:
  CScriptedUi();
  ~CScriptedUi() override;
  CScriptedUi(const CScriptedUi&) = delete;
  CScriptedUi& operator=(const CScriptedUi&) = delete;

  // Answers for the next boxes, in order (IDOK, IDRETRY, IDCANCEL, ...).
  void AnswerBoxes(std::initializer_list<int> answers);
  // Answers every further box without failing the test: IDCANCEL where the box offers it, else IDOK.
  void AcceptAnyBox(bool accept = true);
  // The answer of the next open-file dialog: IDOK with the path, or IDCANCEL.
  void AnswerFileDialog(int answer, const std::wstring& path = std::wstring());

  // Runs action once, inside the loop of the next modal dialog whose template is templateId (0:
  // any), as soon as that loop handles events.
  void WhenModal(UINT templateId, std::function<void(CDialog&)> action);
  // Runs action once, right after the loop of the next modal dialog whose template is templateId
  // (0: any) has ended, before its window goes.
  void WhenModalEnds(UINT templateId, std::function<void(CDialog&)> action);
  // Seconds after which a modal dialog still running fails the test and is ended with IDCANCEL.
  void SetWatchdogSeconds(int seconds) { m_nWatchdogSeconds = seconds; }

  std::vector<RecordedBox> Boxes() const;
  std::vector<RecordedFileDialog> FileDialogs() const;
  std::vector<std::wstring> Launched() const;  // absolute paths given to the desktop's opener
  // Templates of the modal dialogs that ran, in the order their loops started.
  std::vector<UINT> ModalDialogs() const;

  bool AnswerMessageBox(const std::wstring& text, const std::wstring& caption, UINT type, int* answer) override;
  bool AnswerFileDialog(const FileDialogRequest& request, int* result, std::wstring* path) override;
  void OnModalLoop(CDialog& dialog, bool running) override;

 private:
  struct PendingAction {
    UINT TemplateId;
    std::function<void(CDialog&)> Action;
  };

  mutable std::mutex m_Lock;
  std::deque<int> m_BoxAnswers;
  bool m_bAcceptAny = false;
  std::deque<std::pair<int, std::wstring>> m_FileAnswers;
  std::deque<PendingAction> m_Actions;
  std::deque<PendingAction> m_EndActions;
  std::vector<RecordedBox> m_Boxes;
  std::vector<RecordedFileDialog> m_FileDialogs;
  std::vector<std::wstring> m_Launched;
  std::vector<UINT> m_Modal;
  std::vector<CDialog*> m_Running;
  int m_nWatchdogSeconds = 120;
  IUiScript* m_pPrevious = nullptr;
  FileLauncher m_PreviousLauncher;
};

}  // namespace nep::test
