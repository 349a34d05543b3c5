/*
 * Implements the dialog test doubles. CTestUi swaps itself in as the UI backend and answers each
 * message box from a queue of scripted results, recording it. The progress and status doubles pass
 * each call to a plain state object and keep a log of it. Every method takes its own object's
 * mutex, and the readers return copies made under that lock.
 */
#include "UiTestHooks.h"

// The previous backend is kept and put back on destruction, so nested instances must end in
// reverse order.
CTestUi::CTestUi() { m_Previous = SetUiBackend(this); }

CTestUi::~CTestUi() { SetUiBackend(m_Previous); }

void CTestUi::Answer(int result) {
  std::lock_guard<std::mutex> lock(m_Lock);
  m_Script.push_back(result);
}

void CTestUi::Answer(std::initializer_list<int> results) {
  std::lock_guard<std::mutex> lock(m_Lock);
  m_Script.insert(m_Script.end(), results.begin(), results.end());
}

std::vector<RecordedMessageBox> CTestUi::Boxes() const {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Boxes;
}

int CTestUi::PumpCount() const {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Pumps;
}

int CTestUi::ShowMessageBox(const std::wstring& text, const std::wstring& caption, UINT type) {
  std::lock_guard<std::mutex> lock(m_Lock);
  int answer;
  if (!m_Script.empty()) {
    answer = m_Script.front();
    m_Script.pop_front();
  } else {
    // MB_TYPEMASK keeps only the button set: MB_YESNOCANCEL | MB_ICONWARNING is answered with
    // IDCANCEL, MB_YESNO with IDOK.
    const UINT buttons = type & MB_TYPEMASK;
    answer = (buttons == MB_OKCANCEL || buttons == MB_YESNOCANCEL || buttons == MB_RETRYCANCEL) ? IDCANCEL : IDOK;
  }
  // Each box is recorded with the answer it got, whether scripted or default.
  m_Boxes.push_back({text, caption, type, answer});
  return answer;
}

void CTestUi::DrainMessageQueue() {
  std::lock_guard<std::mutex> lock(m_Lock);
  // Handles no messages; it only counts how often the program pumped.
  ++m_Pumps;
}

void CRecordingProgressCtrl::SetRange32(int lower, int upper) {
  std::lock_guard<std::mutex> lock(m_Lock);
  // GetRange reads back the bounds that ProgressState keeps.
  m_State.SetRange32(lower, upper);
  m_Calls.push_back({PBM_SETRANGE32, lower, upper});
}

void CRecordingProgressCtrl::GetRange(int& lower, int& upper) const {
  std::lock_guard<std::mutex> lock(m_Lock);
  lower = m_State.Lower;
  upper = m_State.Upper;
}

int CRecordingProgressCtrl::SetPos(int pos) {
  std::lock_guard<std::mutex> lock(m_Lock);
  m_Calls.push_back({PBM_SETPOS, pos, 0});
  const int previous = m_State.SetPos(pos);
  // Records the position the state ends with, not the argument passed in.
  m_Positions.push_back(m_State.Pos);
  return previous;
}

int CRecordingProgressCtrl::GetPos() const {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_State.Pos;
}

int CRecordingProgressCtrl::OffsetPos(int delta) {
  std::lock_guard<std::mutex> lock(m_Lock);
  m_Calls.push_back({PBM_DELTAPOS, delta, 0});
  const int previous = m_State.OffsetPos(delta);
  m_Positions.push_back(m_State.Pos);
  return previous;
}

int CRecordingProgressCtrl::SetStep(int step) {
  std::lock_guard<std::mutex> lock(m_Lock);
  m_Calls.push_back({PBM_SETSTEP, step, 0});
  // Changing the step moves no bar, so no position is recorded.
  return m_State.SetStep(step);
}

int CRecordingProgressCtrl::StepIt() {
  std::lock_guard<std::mutex> lock(m_Lock);
  m_Calls.push_back({PBM_STEPIT, 0, 0});
  const int previous = m_State.StepIt();
  m_Positions.push_back(m_State.Pos);
  return previous;
}

std::vector<ProgressCall> CRecordingProgressCtrl::Calls() const {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Calls;
}

std::vector<int> CRecordingProgressCtrl::Positions() const {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Positions;
}

void CRecordingProgressCtrl::Clear() {
  std::lock_guard<std::mutex> lock(m_Lock);
  // The control's state is kept; only the logs start over.
  m_Calls.clear();
  m_Positions.clear();
}

void CRecordingStatusText::SetWindowText(const std::wstring& text) {
  std::lock_guard<std::mutex> lock(m_Lock);
  m_Text = text;
  m_Texts.push_back(text);
}

std::wstring CRecordingStatusText::GetWindowText() const {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Text;
}

std::vector<std::wstring> CRecordingStatusText::Texts() const {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Texts;
}
