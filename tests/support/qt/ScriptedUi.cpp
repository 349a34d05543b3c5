/*
 * Stands in for the user in dialog tests. The constructor installs the object as the UI script and
 * replaces the file launcher with one that only records paths; the destructor puts both back.
 * Setup calls queue answers and actions under one mutex. The dialog layer's callbacks take them
 * front first and record each request. A box or file dialog with nothing queued fails the test but
 * still gets a default answer. Modal-loop callbacks track open dialogs so that a posted watchdog
 * can end one left open.
 */
#include "ScriptedUi.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QTimer>
#include <algorithm>

#include "platform/ui/qt/Dialog.h"
#include "platform/ui/qt/UiThread.h"

namespace nep::test {

namespace {
// Example: MB_YESNOCANCEL gives true and MB_YESNO false, so an unanswered yes/no box falls back to
// IDOK.
bool OffersCancel(UINT type) {
  const UINT buttons = type & MB_TYPEMASK;
  return buttons == MB_OKCANCEL || buttons == MB_YESNOCANCEL || buttons == MB_RETRYCANCEL;
}
}  // namespace

CScriptedUi::CScriptedUi() {
  m_pPrevious = SetUiScript(this);
  // The lambda captures this, so the launcher must be swapped back before the object dies; the
  // destructor does that first.
  m_PreviousLauncher = SetFileLauncher([this](const std::wstring& path) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Launched.push_back(path);
    return TRUE;
  });
}

CScriptedUi::~CScriptedUi() {
  SetFileLauncher(m_PreviousLauncher);
  SetUiScript(m_pPrevious);
}

void CScriptedUi::AnswerBoxes(std::initializer_list<int> answers) {
  std::lock_guard<std::mutex> lock(m_Lock);
  m_BoxAnswers.insert(m_BoxAnswers.end(), answers.begin(), answers.end());
}

void CScriptedUi::AcceptAnyBox(bool accept) {
  std::lock_guard<std::mutex> lock(m_Lock);
  m_bAcceptAny = accept;
}

void CScriptedUi::AnswerFileDialog(int answer, const std::wstring& path) {
  std::lock_guard<std::mutex> lock(m_Lock);
  m_FileAnswers.emplace_back(answer, path);
}

void CScriptedUi::WhenModal(UINT templateId, std::function<void(CDialog&)> action) {
  std::lock_guard<std::mutex> lock(m_Lock);
  m_Actions.push_back({templateId, std::move(action)});
}

void CScriptedUi::WhenModalEnds(UINT templateId, std::function<void(CDialog&)> action) {
  std::lock_guard<std::mutex> lock(m_Lock);
  m_EndActions.push_back({templateId, std::move(action)});
}

std::vector<RecordedBox> CScriptedUi::Boxes() const {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Boxes;
}

std::vector<RecordedFileDialog> CScriptedUi::FileDialogs() const {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_FileDialogs;
}

std::vector<std::wstring> CScriptedUi::Launched() const {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Launched;
}

std::vector<UINT> CScriptedUi::ModalDialogs() const {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Modal;
}

bool CScriptedUi::AnswerMessageBox(const std::wstring& text, const std::wstring& caption, UINT type, int* answer) {
  // Scripted starts true; only the fallback branch can clear it, when AcceptAnyBox is off.
  RecordedBox box{text, caption, type, 0, IsUiThread(), true};
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!m_BoxAnswers.empty()) {
      box.Answer = m_BoxAnswers.front();
      m_BoxAnswers.pop_front();
    } else {
      box.Scripted = m_bAcceptAny;
      box.Answer = OffersCancel(type) ? IDCANCEL : IDOK;
    }
    m_Boxes.push_back(box);
  }
  // Reported after the lock is released; the caller still receives the default answer and goes on.
  if (!box.Scripted)
    ADD_FAILURE() << "message box that no script answers: \"" << std::string(text.begin(), text.end()) << "\"";
  *answer = box.Answer;
  return true;
}

bool CScriptedUi::AnswerFileDialog(const FileDialogRequest& request, int* result, std::wstring* path) {
  // With nothing queued the dialog answers IDCANCEL with an empty path.
  RecordedFileDialog dialog{request, IDCANCEL, {}};
  bool scripted = false;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!m_FileAnswers.empty()) {
      dialog.Answer = m_FileAnswers.front().first;
      dialog.Path = m_FileAnswers.front().second;
      m_FileAnswers.pop_front();
      scripted = true;
    }
    m_FileDialogs.push_back(dialog);
  }
  if (!scripted) ADD_FAILURE() << "open-file dialog that no script answers";
  *result = dialog.Answer;
  *path = dialog.Path;
  return true;
}

// Called with running true when a dialog's loop starts and false when it ends.
void CScriptedUi::OnModalLoop(CDialog& dialog, bool running) {
  if (!running) {
    std::function<void(CDialog&)> action;
    {
      std::lock_guard<std::mutex> lock(m_Lock);
      // Removing the dialog here is what tells a pending watchdog that it has already ended.
      m_Running.erase(std::remove(m_Running.begin(), m_Running.end(), &dialog), m_Running.end());
      // Only the first queued action whose template matches, or that was queued with 0, is taken,
      // so each action runs once.
      for (auto it = m_EndActions.begin(); it != m_EndActions.end(); ++it) {
        if (it->TemplateId == 0 || it->TemplateId == dialog.GetTemplateID()) {
          action = std::move(it->Action);
          m_EndActions.erase(it);
          break;
        }
      }
    }
    // Runs outside the lock: std::mutex is not recursive, so an action that calls this object's
    // methods would otherwise deadlock.
    if (action) action(dialog);
    return;
  }
  std::function<void(CDialog&)> action;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Modal.push_back(dialog.GetTemplateID());
    m_Running.push_back(&dialog);
    for (auto it = m_Actions.begin(); it != m_Actions.end(); ++it) {
      if (it->TemplateId == 0 || it->TemplateId == dialog.GetTemplateID()) {
        action = std::move(it->Action);
        m_Actions.erase(it);
        break;
      }
    }
  }
  // The timers use the window as their context, and Qt does not call a timer's functor once its
  // context object is destroyed.
  QWidget* window = dialog.GetSafeHwnd();
  CDialog* target = &dialog;
  // Posted: the actions run inside the dialog's loop, as a user's would.
  if (action) QTimer::singleShot(0, window, [target, action] { action(*target); });
  // With the default of 120 seconds this fires after 120000 ms, and only if the dialog is still
  // listed as running.
  QTimer::singleShot(m_nWatchdogSeconds * 1000, window, [this, target] {
    {
      std::lock_guard<std::mutex> lock(m_Lock);
      if (std::find(m_Running.begin(), m_Running.end(), target) == m_Running.end()) return;
    }
    ADD_FAILURE() << "modal dialog " << target->GetTemplateID() << " still open after " << m_nWatchdogSeconds
                  << " s: ended by the watchdog";
    target->EndDialog(IDCANCEL);
  });
}

}  // namespace nep::test
