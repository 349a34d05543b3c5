#pragma once
// Link-time hooks for the test programs. The product defines neither function, so both stay null
// and the product behaves as described at each use. Every test program links one definition of
// each (tests/support), which keeps tests off the names of a real run and lets them read what went
// to the debugger output.

extern "C" {
// Appended to the name of every named shared-memory block of the process.
const char* NepTestSharedMemorySuffix() __attribute__((weak));

// Sees every debugger-output text before the system log; returns true to keep it from the log.
bool NepTestDebugOutput(const wchar_t* text) __attribute__((weak));
}
