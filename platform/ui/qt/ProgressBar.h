#pragma once
// CProgressBar: the progress-bar control of a dialog behind the device layer's CProgressCtrl. It
// keeps range, position and step itself (ProgressState), so a getter never waits; every change is
// carried to the widget on the user-interface thread, and a caller on another thread waits until
// it is shown.

#include <mutex>

#include "platform/ui/ProgressCtrl.h"
#include "platform/ui/qt/Wnd.h"

class CProgressBar : public CWnd, public CProgressCtrl {
 public:
  void SetRange32(int lower, int upper) override;
  void GetRange(int& lower, int& upper) const override;
  int SetPos(int pos) override;
  int GetPos() const override;
  int OffsetPos(int delta) override;
  int SetStep(int step) override;
  int StepIt() override;
  void OnAttached() override;

 private:
  void Show(const ProgressState& state);
  // Applies the change to the values under the lock, then shows them (outside the lock: showing
  // may wait for the user-interface thread); gives what the change gave.
  template <class F>
  int Change(F change) {
    ProgressState shown;
    int result;
    {
      std::lock_guard<std::mutex> lock(m_Lock);
      result = change(m_State);
      shown = m_State;
    }
    Show(shown);
    return result;
  }

  mutable std::mutex m_Lock;
  ProgressState m_State;
};
