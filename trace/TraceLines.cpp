// Trace lines: filters, line assembly with prefix and tag, scopes and the three sinks. A written
// line needs no heap memory: every stage works in fixed buffers.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "platform/base/Clock.h"
#include "platform/base/DebugOutput.h"
#include "platform/base/Process.h"
#include "platform/base/TextConv.h"
#include "platform/base/WFormat.h"
#include "trace/QVDebug.h"
#include "trace/TraceBlock.h"

namespace {

constexpr std::size_t kLineChars = 1024;  // at most 1,023 characters and the NUL
constexpr std::size_t kTimeChars = 16;

const wchar_t* TagOf(int level) {
  switch (level) {
    case TRACE_MSG:
      return L"MSG ";
    case TRACE_ERR:
      return L"ERR ";
    case TRACE_WRN:
      return L"WRN ";
    case TRACE_USR:
      return L"USR ";
    case TRACE_IO:
      return L"I_O ";
    default:
      return L"    ";
  }
}

// Appends text to a line of kLineChars, cutting at 1,023 characters; returns the new length.
std::size_t Append(wchar_t* line, std::size_t used, const wchar_t* text) {
  while (*text != 0 && used < kLineChars - 1) line[used++] = *text++;
  line[used] = 0;
  return used;
}

std::size_t AppendIndent(wchar_t* line, std::size_t used, const char16_t* indent) {
  wchar_t wide[QVDEBUG_INDENT_UNITS];
  Utf16ToWide(indent, wide, QVDEBUG_INDENT_UNITS);
  return Append(line, used, wide);
}

std::size_t IndentLength(const char16_t* indent) {
  std::size_t n = 0;
  while (n < QVDEBUG_INDENT_UNITS - 1 && indent[n] != 0) ++n;
  return n;
}

ThreadInfo* LookUpThread() { return QVDEBUG_GetThreadInfoPtr(1, GetCurrentThreadId(), GetCurrentProcessId()); }

// Steps shared by the line and scope functions: the record (looked up a second time when the
// first lookup yields none, for the scopes), the filters and the formatted text.
ThreadInfo* PrepareText(int level, DWORD contextMask, bool secondLookup, wchar_t* text, const wchar_t* format,
                        va_list args) {
  ThreadInfo* thread = LookUpThread();
  if (thread == nullptr && secondLookup) thread = LookUpThread();
  if (thread == nullptr || !TracePassesFilters(thread, level, contextMask)) return nullptr;
  for (std::size_t i = 0; i < kLineChars; ++i) text[i] = 0;
  WFormatV(text, kLineChars, format, args);
  return thread;
}

// The log file takes UTF-8, the code page of the C run-time locale the program sets, with every
// "\n" written as CR LF; a character with no UTF-8 form (a lone surrogate) becomes U+FFFD.
void AppendToLogFile(const char16_t* logFile, const wchar_t* line) {
  wchar_t wideName[QVDEBUG_LOGFILE_UNITS];
  Utf16ToWide(logFile, wideName, QVDEBUG_LOGFILE_UNITS);
  char name[QVDEBUG_LOGFILE_UNITS * 4];
  WideToUtf8(wideName, name, sizeof name);
  if (name[0] == 0) return;

  // Each character takes at most 4 bytes, a "\n" 2: 1,023 characters fit.
  char bytes[kLineChars * 4 + 8];
  std::size_t used = 0;
  wchar_t one[2] = {0, 0};
  for (const wchar_t* p = line; *p != 0; ++p) {
    if (*p == L'\n') {
      bytes[used++] = '\r';
      bytes[used++] = '\n';
      continue;
    }
    if (*p > 0 && *p < 0x80) {  // ASCII is its own UTF-8 form
      bytes[used++] = static_cast<char>(*p);
      continue;
    }
    one[0] = *p;
    used += WideToUtf8(one, bytes + used, sizeof bytes - used);
  }

  // Opened, appended and closed for every line: the file is complete whenever the process ends,
  // and writers of other threads and processes follow one another line by line. One write per
  // line keeps a line whole among them. The name is relative and the directory may be writable by
  // others: a link planted under the log's name must not make the program append to its target,
  // and a FIFO or device node planted there must not hold the writing thread in open() or take the
  // line. Only a regular file is a log.
  int fd = open(name, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return;
  }
  std::size_t written = 0;
  while (written < used) {
    ssize_t n = write(fd, bytes + written, used - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  fdatasync(fd);
  close(fd);
}

void WriteToConsole(const wchar_t* line) {
  // Narrow output: a wide write would fix the orientation of stdout for the whole process.
  char bytes[kLineChars * 4 + 8];
  std::size_t used = WideToUtf8(line, bytes, sizeof bytes);
  std::fwrite(bytes, 1, used, stdout);
  std::fflush(stdout);
}

}  // namespace

bool TracePassesFilters(const ThreadInfo* thread, int level, DWORD contextMask) {
  return level <= thread->verboseLevel && (contextMask & thread->contextFlags) != 0 && thread->sinks != 0 &&
         thread->detail != 0;
}

void TracePrintf(int level, DWORD contextMask, const wchar_t* format, ...) {
  wchar_t text[kLineChars];
  va_list args;
  va_start(args, format);
  ThreadInfo* thread = PrepareText(level, contextMask, false, text, format, args);
  va_end(args);
  if (thread == nullptr) return;
  wchar_t line[kLineChars] = {};
  std::size_t used = AppendIndent(line, 0, thread->indent);
  used = Append(line, used, L" ");
  Append(line, used, text);
  TraceWriteLine(GetCurrentThreadId(), GetCurrentProcessId(), level, contextMask, line);
}

void TraceEnterScope(int level, DWORD contextMask, const wchar_t* format, ...) {
  wchar_t text[kLineChars];
  va_list args;
  va_start(args, format);
  ThreadInfo* thread = PrepareText(level, contextMask, true, text, format, args);
  va_end(args);
  if (thread == nullptr) return;
  wchar_t line[kLineChars] = {};
  std::size_t used = AppendIndent(line, 0, thread->indent);
  used = Append(line, used, L"\\ ");
  Append(line, used, text);
  std::size_t depth = IndentLength(thread->indent);
  if (depth < QVDEBUG_INDENT_UNITS - 1) {
    thread->indent[depth] = u'|';
    thread->indent[depth + 1] = 0;
  }
  TraceWriteLine(GetCurrentThreadId(), GetCurrentProcessId(), level, contextMask, line);
}

void TraceLeaveScope(int level, DWORD contextMask, const wchar_t* format, ...) {
  wchar_t text[kLineChars];
  va_list args;
  va_start(args, format);
  ThreadInfo* thread = PrepareText(level, contextMask, true, text, format, args);
  va_end(args);
  if (thread == nullptr) return;
  std::size_t depth = IndentLength(thread->indent);
  if (depth > 0) thread->indent[depth - 1] = 0;
  wchar_t line[kLineChars] = {};
  std::size_t used = AppendIndent(line, 0, thread->indent);
  used = Append(line, used, L"/ ");
  Append(line, used, text);
  TraceWriteLine(GetCurrentThreadId(), GetCurrentProcessId(), level, contextMask, line);
}

void TraceWriteLine(DWORD threadId, DWORD processId, int level, DWORD contextMask, const wchar_t* line) {
  ThreadInfo* thread = QVDEBUG_GetThreadInfoPtr(1, threadId, processId);
  if (thread == nullptr) thread = QVDEBUG_GetThreadInfoPtr(1, threadId, processId);
  if (thread == nullptr) return;
  ProcInfo* proc = QVDEBUG_GetProcInfoPtr(processId, 1);
  if (proc == nullptr || !TracePassesFilters(thread, level, contextMask)) return;

  wchar_t out[kLineChars] = {};
  SYSTEMTIME now;
  GetLocalTime(&now);
  wchar_t time[kTimeChars];
  WFormat(time, kTimeChars, L"%d:%02d:%02d.%03d", now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);

  // Measured for every line that passes, whatever the detail mode: the figure is the reference
  // for the next line's change.
  DWORD figure = 0;
  int change = 0;
  if (GetProcessWorkingSetKB(proc->processId, &figure)) {
    change = static_cast<int>(figure - thread->workingSetKB);
    thread->workingSetKB = figure;
  } else {
    figure = 0;
  }

  if (thread->detail == 1) {
    // no prefix
  } else if (thread->detail == 2) {
    WFormat(out, kLineChars, L"%s 0x???: ", time);
  } else if (change != 0) {
    WFormat(out, kLineChars, L"%s %7dK(%+9d) %03X-%03X: ", time, static_cast<int>(figure), change, proc->processId,
            thread->threadId);
  } else {
    WFormat(out, kLineChars, L"%s                     %03X-%03X: ", time, proc->processId, thread->threadId);
  }
  std::size_t used = 0;
  while (out[used] != 0) ++used;
  used = Append(out, used, TagOf(level));
  Append(out, used, line);
  TraceOutput(thread, out);
}

void TraceOutput(ThreadInfo* thread, const wchar_t* line) {
  DWORD sinks = thread->sinks;
  if (sinks & TRACE_TO_DEBUGGER) OutputDebugStringW(line);
  if (sinks & TRACE_TO_CONSOLE) WriteToConsole(line);
  if (sinks & TRACE_TO_FILE) AppendToLogFile(thread->logFile, line);
}

CTraceScope::CTraceScope(const wchar_t* name) {
  ThreadInfo* thread = LookUpThread();
  if (thread == nullptr || thread->verboseLevel < TRACE_VERBOSE || thread->contextFlags == 0 || thread->sinks == 0 ||
      thread->detail == 0)
    return;
  active = 1;
  contextMask = kAllContexts;
  startTime = timeGetTime();
  WideToUtf16(name != nullptr ? name : L"", scopeName, 512);
  wchar_t wideName[512];
  Utf16ToWide(scopeName, wideName, 512);
  wchar_t text[1026];
  WFormat(text, 1026, L"%s()\n", wideName);
  // The name is an argument, never a format: a '%' in it stays a '%'.
  TraceEnterScope(TRACE_IO, contextMask, L"%s", text);
}

CTraceScope::~CTraceScope() {
  if (!active) return;
  DWORD elapsedMs = timeGetTime() - startTime;
  double seconds = static_cast<double>(elapsedMs) / 1000;
  wchar_t wideName[512];
  Utf16ToWide(scopeName, wideName, 512);
  wchar_t text[kLineChars];
  WFormat(text, kLineChars, L"%s() (%.3f sec)\n", wideName, seconds);
  TraceLeaveScope(TRACE_IO, contextMask, L"%s", text);
}
