#pragma once
// Clocks and waits: the millisecond clock, the high-resolution performance counter, Sleep and the
// local time of day.

#include "platform/base/WinTypes.h"

struct LARGE_INTEGER {
  LONGLONG QuadPart;
};

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;  // 0 = Sunday
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

// Milliseconds of a monotonic clock; wraps around at 2^32 like the Windows clock.
DWORD timeGetTime();

// Nanoseconds of a monotonic clock; the frequency is 1,000,000,000 counts per second.
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

// Suspends the calling thread for at least the given milliseconds (0 yields the processor).
void Sleep(DWORD milliseconds);

// The local date and time of the wall clock, to the millisecond.
void GetLocalTime(SYSTEMTIME* time);
