#pragma once
// The trace library's interface: levelled, filtered trace lines with per-process and per-thread
// settings shared between processes in one named block of shared memory.

#include <cstdint>

#include "platform/base/WinTypes.h"

// Levels of a trace line.
constexpr int TRACE_MSG = 1;  // always logged: every frame received, per-device update results
constexpr int TRACE_ERR = 2;
constexpr int TRACE_WRN = 3;
constexpr int TRACE_USR = 4;
constexpr int TRACE_INFO = 5;
constexpr int TRACE_IO = 6;
constexpr int TRACE_VERBOSE = 7;

// Context mask of a line that belongs to every context: it passes every thread whose context flags
// are not all clear.
constexpr DWORD kAllContexts = 0xFFFFFFFF;

// The log file: every process writes it in its current directory under this name, which the user
// interface also deletes and shows (file names are case-sensitive: one spelling everywhere).
constexpr const wchar_t* kTraceLogFileName = L"NEPI.Log";

// Sinks of a thread record.
constexpr DWORD TRACE_TO_DEBUGGER = 1;
constexpr DWORD TRACE_TO_CONSOLE = 2;
constexpr DWORD TRACE_TO_FILE = 4;

// Writing lines. Formats follow the Windows wide convention ("%s" wide text, "%S" 8-bit text).
void TracePrintf(int level, DWORD contextMask, const wchar_t* format, ...);
void TraceEnterScope(int level, DWORD contextMask, const wchar_t* format, ...);
void TraceLeaveScope(int level, DWORD contextMask, const wchar_t* format, ...);

// Start and stop of the library for the calling thread and process.
int TraceInitEx();
void TraceTerminate(int freeThreadRecord);

// Setters for every thread record of the calling process.
void QVDebugSetVerboseLevel(int level);
void TraceSetTraceDetals(int detail);

// The library's own diagnostics to the debugger output, after the prefix "QV: ".
void QVDebugOut(const wchar_t* format, ...);

// Timed scope: a scope line on entry and a closing line with the elapsed seconds at the end;
// active only at verbose level 7 or more.
class CTraceScope {
 public:
  explicit CTraceScope(const wchar_t* scopeName);
  ~CTraceScope();
  CTraceScope(const CTraceScope&) = delete;
  CTraceScope& operator=(const CTraceScope&) = delete;

 private:
  int active = 0;
  DWORD contextMask = 0;
  char16_t scopeName[512] = {};
  DWORD startTime = 0;
};

// Attaches the process during static initialisation, before every other global of the program,
// and detaches it at exit after all of them.
class CQVTraceInit {
 public:
  CQVTraceInit();
  virtual ~CQVTraceInit();

 private:
  int m_freeThreadRecord;
};
