#pragma once
// Link-time hooks for the test programs. The product defines none of them, so all stay null
// and the product behaves as described at each use. Every test program links one definition of
// each (tests/support), which keeps tests off the names of a real run and lets them read what went
// to the debugger output.
//
// Hidden: a hook is answered only by a definition linked into the same program or library, never
// through the dynamic symbol table, so no shared library of the product exports one or can be
// handed one by another module.

extern "C" {
// Appended to the name of every named shared-memory block of the process.
const char* NepTestSharedMemorySuffix() __attribute__((weak, visibility("hidden")));

// Appended to the name of every machine-wide lock of the process (CMachineLock).
const char* NepTestMachineLockSuffix() __attribute__((weak, visibility("hidden")));

// Sees every debugger-output text before the system log; returns true to keep it from the log.
bool NepTestDebugOutput(const wchar_t* text) __attribute__((weak, visibility("hidden")));
}
