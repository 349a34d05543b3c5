#include "platform/ui/qt/ProgressBar.h"

#include <QProgressBar>
#include <algorithm>

#include "platform/ui/qt/UiThread.h"

void CProgressBar::Show(const ProgressState& state) {
  RunOnUiThread([&] {
    auto* bar = qobject_cast<QProgressBar*>(m_hWnd.data());
    if (bar == nullptr) return;
    bar->setRange(std::min(state.Lower, state.Upper), std::max(state.Lower, state.Upper));
    bar->setValue(state.Pos);
  });
}

void CProgressBar::SetRange32(int lower, int upper) {
  ProgressState shown;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_State.SetRange32(lower, upper);
    shown = m_State;
  }
  Show(shown);
}

void CProgressBar::GetRange(int& lower, int& upper) const {
  std::lock_guard<std::mutex> lock(m_Lock);
  lower = m_State.Lower;
  upper = m_State.Upper;
}

int CProgressBar::SetPos(int pos) {
  ProgressState shown;
  int previous;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    previous = m_State.SetPos(pos);
    shown = m_State;
  }
  Show(shown);
  return previous;
}

int CProgressBar::GetPos() const {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_State.Pos;
}

int CProgressBar::OffsetPos(int delta) {
  ProgressState shown;
  int previous;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    previous = m_State.OffsetPos(delta);
    shown = m_State;
  }
  Show(shown);
  return previous;
}

int CProgressBar::SetStep(int step) {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_State.SetStep(step);
}

int CProgressBar::StepIt() {
  ProgressState shown;
  int previous;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    previous = m_State.StepIt();
    shown = m_State;
  }
  Show(shown);
  return previous;
}

void CProgressBar::OnAttached() {
  ProgressState shown;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_State = ProgressState{};
    shown = m_State;
  }
  Show(shown);
}
