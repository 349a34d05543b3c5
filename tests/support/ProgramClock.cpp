/*
 * Replaces the program's timeGetTime and QueryPerformanceCounter, through the linker's wrap
 * symbols, with readings made from the real counter plus an offset the test sets. The two clocks
 * share that offset but freeze apart, so Advance moves both while a freeze holds only one. The
 * scoped object's constructor and destructor both clear every freeze, the offset and the read
 * count.
 */
#include "ProgramClock.h"

#include <atomic>
#include <chrono>

#include "WaitUntil.h"

// The platform's own counter, which the wrappers below stand in for (see CMakeLists.txt).
extern "C" BOOL __real__Z23QueryPerformanceCounterP13LARGE_INTEGER(LARGE_INTEGER* count);

namespace {

constexpr LONGLONG kNanosPerMillisecond = 1000000;
// With kHangLimit at 10000 ms, this is 10,000,000,000 ns after a freeze before the frozen clock
// runs again.
constexpr LONGLONG kThawAfterNs = std::chrono::duration_cast<std::chrono::nanoseconds>(nep::test::kHangLimit).count();

struct FreezableClock {
  std::atomic<bool> frozen{false};
  std::atomic<LONGLONG> frozenAt{0};  // real reading when it stopped
};

std::atomic<LONGLONG> g_OffsetNs{0};
std::atomic<unsigned long long> g_CounterReads{0};
FreezableClock g_Counter;
FreezableClock g_Milliseconds;

LONGLONG RealNs() {
  LARGE_INTEGER now{};
  __real__Z23QueryPerformanceCounterP13LARGE_INTEGER(&now);
  return now.QuadPart;
}

LONGLONG Reading(const FreezableClock& clock) {
  const LONGLONG real = RealNs();
  if (!clock.frozen) return real + g_OffsetNs;
  // Past the thaw point the reading resumes at real speed from where it stopped: frozen at real
  // 5e9 ns and read at 16e9 ns, overdue is 1e9, so the reading is frozenAt + offset + 1e9.
  const LONGLONG overdue = real - clock.frozenAt - kThawAfterNs;
  return clock.frozenAt + g_OffsetNs + (overdue > 0 ? overdue : 0);
}

// As the platform's clock: the counter's nanoseconds in milliseconds, wrapping at 2^32.
DWORD MillisecondsReading() {
  return static_cast<DWORD>(static_cast<unsigned long long>(Reading(g_Milliseconds)) / kNanosPerMillisecond);
}

void Freeze(FreezableClock& clock) {
  // A second freeze keeps the first stopping point, so the reading does not jump forward.
  if (clock.frozen) return;
  // frozenAt is stored before frozen is raised, so a reader that sees the clock frozen also sees
  // where it stopped.
  clock.frozenAt = RealNs();
  clock.frozen = true;
}

void Reset() {
  g_Counter.frozen = false;
  g_Milliseconds.frozen = false;
  g_OffsetNs = 0;
  g_CounterReads = 0;
}

}  // namespace

extern "C" DWORD __wrap__Z11timeGetTimev() { return MillisecondsReading(); }

extern "C" BOOL __wrap__Z23QueryPerformanceCounterP13LARGE_INTEGER(LARGE_INTEGER* count) {
  if (count == nullptr) return FALSE;
  ++g_CounterReads;
  count->QuadPart = Reading(g_Counter);
  return TRUE;
}

namespace nep::test {

ScopedProgramClock::ScopedProgramClock() { Reset(); }

ScopedProgramClock::~ScopedProgramClock() { Reset(); }

void ScopedProgramClock::Advance(DWORD milliseconds) {
  AdvanceNanoseconds(static_cast<LONGLONG>(milliseconds) * kNanosPerMillisecond);
}

void ScopedProgramClock::AdvanceNanoseconds(LONGLONG nanoseconds) { g_OffsetNs += nanoseconds; }

void ScopedProgramClock::FreezeCounter() { Freeze(g_Counter); }

void ScopedProgramClock::FreezeMilliseconds() { Freeze(g_Milliseconds); }

// DWORD subtraction wraps: with the clock at 100 and value 50, the clocks advance 4294967246 ms,
// and the millisecond reading wraps round to 50.
void ScopedProgramClock::SetMilliseconds(DWORD value) { Advance(value - MillisecondsReading()); }

DWORD ScopedProgramClock::Milliseconds() const { return MillisecondsReading(); }

LONGLONG ScopedProgramClock::Counter() const { return Reading(g_Counter); }

unsigned long long ScopedProgramClock::CounterReads() const { return g_CounterReads; }

}  // namespace nep::test
