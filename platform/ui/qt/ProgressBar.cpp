/*
 * CProgressBar keeps its range, position and step in m_State, which getters read under m_Lock, and
 * Show copies a ProgressState into the bound QProgressBar on the UI thread. Setters pass Change a
 * lambda that edits the state and gives the method's result.
 */
#include "platform/ui/qt/ProgressBar.h"

#include <QProgressBar>
#include <algorithm>

#include "platform/ui/qt/UiThread.h"

void CProgressBar::Show(const ProgressState& state) {
  RunOnUiThread([&] {
    auto* bar = qobject_cast<QProgressBar*>(m_hWnd.data());
    if (bar == nullptr) return;
    // The ends are ordered before Qt sees them: a range of (100, 0) is shown as 0 to 100.
    bar->setRange(std::min(state.Lower, state.Upper), std::max(state.Lower, state.Upper));
    bar->setValue(state.Pos);
  });
}

void CProgressBar::SetRange32(int lower, int upper) {
  Change([&](ProgressState& state) {
    state.SetRange32(lower, upper);
    return 0;
  });
}

void CProgressBar::GetRange(int& lower, int& upper) const {
  std::lock_guard<std::mutex> lock(m_Lock);
  lower = m_State.Lower;
  upper = m_State.Upper;
}

int CProgressBar::SetPos(int pos) {
  return Change([&](ProgressState& state) { return state.SetPos(pos); });
}

int CProgressBar::GetPos() const {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_State.Pos;
}

int CProgressBar::OffsetPos(int delta) {
  return Change([&](ProgressState& state) { return state.OffsetPos(delta); });
}

// The step goes straight into m_State under the lock, not through Change.
int CProgressBar::SetStep(int step) {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_State.SetStep(step);
}

int CProgressBar::StepIt() {
  return Change([&](ProgressState& state) { return state.StepIt(); });
}

void CProgressBar::OnAttached() {
  Change([](ProgressState& state) {
    // Binding a widget starts it from a default state, not from one left by an earlier binding.
    state = ProgressState{};
    return 0;
  });
}
