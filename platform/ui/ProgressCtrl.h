#pragma once
// A progress-bar control as the device code drives it: range, position and step, the operations
// of PBM_SETRANGE32, PBM_SETPOS, PBM_SETSTEP, PBM_STEPIT and PBM_DELTAPOS. The user interface
// supplies the widget behind it; tests pass a CRecordingProgressCtrl (tests/support/UiTestHooks.h).
//
// Every operation may be called from any thread: discovery drives its dialog's bar from a worker.
// An implementation that owns a widget forwards the call to the user-interface thread and keeps
// the values that the getters report itself, so a getter never waits for that thread.

#include "platform/base/WinTypes.h"

class CProgressCtrl {
 public:
  virtual ~CProgressCtrl() = default;

  // PBM_SETRANGE32: the range lower..upper. The position is kept inside it.
  virtual void SetRange32(int lower, int upper) = 0;
  // PBM_GETRANGE.
  virtual void GetRange(int& lower, int& upper) const = 0;
  // PBM_SETPOS: gives the previous position. A position outside the range is clamped to it.
  virtual int SetPos(int pos) = 0;
  // PBM_GETPOS.
  virtual int GetPos() const = 0;
  // PBM_DELTAPOS: moves the position by delta; gives the previous position.
  virtual int OffsetPos(int delta) = 0;
  // PBM_SETSTEP: the increment of StepIt (10 until set); gives the previous step.
  virtual int SetStep(int step) = 0;
  // PBM_STEPIT: advances the position by the step, wrapping to the lower bound when it passes
  // the upper one (as the Windows control does); gives the previous position.
  virtual int StepIt() = 0;
};

// The value model that every control shares: range, position and step with the control's rules.
// Implementations hold one and apply each call to it.
struct ProgressState {
  int Lower = 0;
  int Upper = 100;
  int Pos = 0;
  int Step = 10;

  void SetRange32(int lower, int upper);
  int SetPos(int pos);
  int OffsetPos(int delta);
  int SetStep(int step);
  int StepIt();
};
