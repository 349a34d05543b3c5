#pragma once
// The program's clocks as a test sets them. A test program that links nep_program_clock sees
// timeGetTime() (the millisecond clock) and QueryPerformanceCounter() (the counter) through this
// wrapper (-Wl,--wrap): the real monotonic clock moved by an offset that the test sets, or, once
// frozen, a fixed reading that only the test moves. Behaviour that depends on time (a window that
// ends, a bar that follows the time waited) is then tested by moving the clock at the program's
// own hooks (message pumps, progress bars) instead of by waiting and measuring.
//
// A frozen clock that the test forgets to move would keep a wait of the program going for ever:
// once kHangLimit (WaitUntil.h) has passed since it was frozen, it runs with the real time again,
// so a hung test ends (and fails) instead of hanging.

#include "platform/base/Clock.h"

namespace nep::test {

// One at a time; both clocks are the real ones again when it ends.
class ScopedProgramClock {
 public:
  ScopedProgramClock();
  ~ScopedProgramClock();
  ScopedProgramClock(const ScopedProgramClock&) = delete;
  ScopedProgramClock& operator=(const ScopedProgramClock&) = delete;

  // Moves both clocks forward.
  void Advance(DWORD milliseconds);
  void AdvanceNanoseconds(LONGLONG nanoseconds);
  // Stops one clock at its current reading; the other runs on. A read of the counter (ReadNDIS)
  // then waits for its frame however late it comes, and a wait timed by the millisecond clock
  // (the reply waits) sees exactly the time the test adds.
  void FreezeCounter();
  void FreezeMilliseconds();
  // Moves the clocks forward so that the millisecond clock reads this now (it may wrap on the way).
  void SetMilliseconds(DWORD value);

  // The clocks as the program reads them now.
  DWORD Milliseconds() const;
  LONGLONG Counter() const;
  // How often the program has read the counter since the clock was made: a read that waits on a
  // frozen counter reads it again at each poll, which tells the test that it is waiting.
  unsigned long long CounterReads() const;
};

}  // namespace nep::test
