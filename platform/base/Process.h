#pragma once
// Process and thread identity and the process's memory figure.

#include "platform/base/WinTypes.h"

// The calling process's id (never 0).
DWORD GetCurrentProcessId();

// A small id of the calling thread (never 0), unique among the threads of the process that are
// alive. As on Windows, the id of a thread that has ended is soon handed to a new thread: the
// lowest free id is always taken.
DWORD GetCurrentThreadId();

// Whether a process of that id is running (a process that has ended but was not yet reaped by its
// parent counts as ended).
BOOL IsProcessAlive(DWORD processId);

// The resident memory (working set) of the process in whole KB. FALSE, with the figure untouched,
// when the process cannot be asked.
BOOL GetProcessWorkingSetKB(DWORD processId, DWORD* kilobytes);
