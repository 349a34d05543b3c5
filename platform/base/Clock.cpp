/*
 * Provides the Windows clock and wait calls on top of POSIX clocks. The millisecond clock and the
 * performance counter both read CLOCK_MONOTONIC in nanoseconds, so they move together and ignore
 * changes to the wall clock. Only GetLocalTime reads the real-time clock, which it converts
 * through localtime_r.
 */
#include "platform/base/Clock.h"

#include <sched.h>

#include <cerrno>
#include <ctime>

namespace {
constexpr long long kNanosPerSecond = 1000000000LL;

long long MonotonicNanos() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * kNanosPerSecond + ts.tv_nsec;
}
}  // namespace

DWORD timeGetTime() {
  // Unsigned arithmetic keeps the 32-bit wrap-around that callers' differences rely on.
  return static_cast<DWORD>(static_cast<unsigned long long>(MonotonicNanos() / 1000000));
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (count == nullptr) return FALSE;
  count->QuadPart = MonotonicNanos();
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (frequency == nullptr) return FALSE;
  frequency->QuadPart = kNanosPerSecond;
  return TRUE;
}

void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  // Splits the milliseconds into seconds and nanoseconds; for example, 2500 becomes 2 s and
  // 500,000,000 ns.
  timespec rest{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  // A signal cuts nanosleep short; the remaining time is slept on.
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}

void GetLocalTime(SYSTEMTIME* time) {
  if (time == nullptr) return;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  time->wYear = static_cast<WORD>(local.tm_year + 1900);
  time->wMonth = static_cast<WORD>(local.tm_mon + 1);
  time->wDayOfWeek = static_cast<WORD>(local.tm_wday);
  time->wDay = static_cast<WORD>(local.tm_mday);
  time->wHour = static_cast<WORD>(local.tm_hour);
  time->wMinute = static_cast<WORD>(local.tm_min);
  // A leap second shows up as tm_sec 60; it is clamped to 59 so that wSecond stays within 0 to 59.
  time->wSecond = static_cast<WORD>(local.tm_sec > 59 ? 59 : local.tm_sec);
  time->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
}
