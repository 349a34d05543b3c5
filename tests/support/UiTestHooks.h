#pragma once
// Test doubles of the dialog layer: a backend that answers message boxes from a script and records
// them, and controls that record every call. They are thread-safe, because discovery drives them
// from its worker thread.

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/MessageBox.h"
#include "platform/ui/ProgressCtrl.h"
#include "platform/ui/StatusText.h"

// One message box as it was asked.
struct RecordedMessageBox {
  std::wstring Text;
  std::wstring Caption;
  UINT Type = 0;
  int Answer = 0;
};

// Installs itself as the backend for its lifetime (restoring the previous one afterwards).
// Boxes are answered from the script in order; when the script is used up, a box is answered with
// IDCANCEL when it offers Cancel, else IDOK.
class CTestUi : public IUiBackend {
 public:
  CTestUi();
  ~CTestUi() override;
  CTestUi(const CTestUi&) = delete;
  CTestUi& operator=(const CTestUi&) = delete;

  // Adds answers to the script (IDRETRY, IDCANCEL, IDOK, ...).
  void Answer(int result);
  void Answer(std::initializer_list<int> results);

  std::vector<RecordedMessageBox> Boxes() const;
  int PumpCount() const;

  int ShowMessageBox(const std::wstring& text, const std::wstring& caption, UINT type) override;
  void DrainMessageQueue() override;

 private:
  mutable std::mutex m_Lock;
  std::deque<int> m_Script;
  std::vector<RecordedMessageBox> m_Boxes;
  int m_Pumps = 0;
  IUiBackend* m_Previous = nullptr;
};

// One call on a recording control: the message (PBM_SETRANGE32, PBM_SETPOS, PBM_DELTAPOS,
// PBM_SETSTEP, PBM_STEPIT) and its arguments (range: lower, upper; else the value and 0).
struct ProgressCall {
  UINT Message = 0;
  int A = 0;
  int B = 0;
  bool operator==(const ProgressCall&) const = default;
};

class CRecordingProgressCtrl : public CProgressCtrl {
 public:
  void SetRange32(int lower, int upper) override;
  void GetRange(int& lower, int& upper) const override;
  int SetPos(int pos) override;
  int GetPos() const override;
  int OffsetPos(int delta) override;
  int SetStep(int step) override;
  int StepIt() override;

  std::vector<ProgressCall> Calls() const;
  // Positions in the order they were set or reached (after SetPos, OffsetPos, StepIt).
  std::vector<int> Positions() const;
  void Clear();

 private:
  mutable std::mutex m_Lock;
  ProgressState m_State;
  std::vector<ProgressCall> m_Calls;
  std::vector<int> m_Positions;
};

class CRecordingStatusText : public CStatusText {
 public:
  void SetWindowText(const std::wstring& text) override;
  std::wstring GetWindowText() const override;
  std::vector<std::wstring> Texts() const;

 private:
  mutable std::mutex m_Lock;
  std::wstring m_Text;
  std::vector<std::wstring> m_Texts;
};
