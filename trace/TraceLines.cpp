// Trace lines: filters, line assembly with prefix and tag, scopes and the three sinks. A written
// line needs no heap memory: every stage works in fixed buffers.

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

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

// Appends as Append does; a text that ends its line keeps its line break when the cut shortens
// it, so that a long value costs the line its last characters but never the next line its start.
std::size_t AppendLine(wchar_t* line, std::size_t used, const wchar_t* text) {
  std::size_t length = 0;
  while (text[length] != 0) ++length;
  std::size_t after = Append(line, used, text);
  if (length > 0 && text[length - 1] == L'\n' && after - used < length && after > 0) line[after - 1] = L'\n';
  return after;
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
  // Values are escaped here, where every line is formatted: no caller can forget it.
  const int used = WFormatLineV(text, kLineChars, format, args);
  std::size_t formatLength = 0;
  while (format != nullptr && format[formatLength] != 0) ++formatLength;
  if (used > 0 && static_cast<std::size_t>(used) == kLineChars - 1 && formatLength > 0 &&
      format[formatLength - 1] == L'\n')
    text[used - 1] = L'\n';
  return thread;
}

// Where this process's last write to a log file left it, to tell a line of its own that runs on
// from one cut short.
struct LastWrite {
  bool known = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t end = 0;
  bool whole = true;
};
std::mutex g_lastWriteLock;
LastWrite g_lastWrite;

std::atomic<bool> g_foreignLogNoted{false};

// Says once, on standard error, that the log of that name is another user's and gets no line.
void NoteForeignLog(const char* name, uid_t owner) {
  if (g_foreignLogNoted.exchange(true)) return;
  std::string folder = name;
  const std::size_t slash = folder.rfind('/');
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
  char resolved[PATH_MAX];
  if (realpath(folder.c_str(), resolved) != nullptr) folder = resolved;
  std::string user;
  struct passwd entry;
  struct passwd* found = nullptr;
  char strings[1024];
  if (getpwuid_r(owner, &entry, strings, sizeof strings, &found) == 0 && found != nullptr) user = found->pw_name;
  // The folder's and the user's names are shown as a log line shows values: a name of a folder
  // cannot write lines or controls to the terminal.
  const std::wstring text = WFormatLineString(
      L"%S: the trace log %S in the folder %S belongs to %S (user id %u), not to "
      L"this user; nothing is written to it.\n",
      program_invocation_short_name, name + (slash == std::string::npos ? 0 : slash + 1), folder.c_str(),
      user.empty() ? "another user" : user.c_str(), static_cast<unsigned>(owner));
  const std::string bytes = WideToUtf8(text);
  ssize_t ignored = write(STDERR_FILENO, bytes.data(), bytes.size());
  (void)ignored;
}

// Opens the log of that name for appending when it is a regular file of the user who runs the
// process (root: of root), creating it for this user alone when there is none. The name is
// relative and its folder may be writable by others: a link planted under the log's name must not
// make the program append to its target, a FIFO or device node planted there must not hold the
// writing thread in open() or take the line, and a file another user made there is theirs: no
// line goes into it. Opened for reading as well where the user may, to see how the file ends.
int OpenOwnLog(const char* name, struct stat* info) {
  const int flags = O_APPEND | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = open(name, O_RDWR | flags);
    if (fd < 0 && errno == EACCES) fd = open(name, O_WRONLY | flags);
    if (fd < 0 && errno == ENOENT) {
      fd = open(name, O_RDWR | O_CREAT | O_EXCL | flags, 0600);
      if (fd < 0 && errno == EEXIST) continue;  // another writer made it just now
    }
    if (fd < 0) {
      struct stat planted;
      if ((errno == EACCES || errno == EPERM) && lstat(name, &planted) == 0 && S_ISREG(planted.st_mode) &&
          planted.st_uid != geteuid())
        NoteForeignLog(name, planted.st_uid);
      return -1;
    }
    if (fstat(fd, info) != 0 || !S_ISREG(info->st_mode)) {
      close(fd);
      return -1;
    }
    if (info->st_uid != geteuid()) {
      close(fd);
      NoteForeignLog(name, info->st_uid);
      return -1;
    }
    return fd;
  }
  return -1;
}

// The log file takes UTF-8, the code page of the C run-time locale the program sets, with every
// "\n" written as CR LF; a character with no UTF-8 form (a lone surrogate) becomes U+FFFD.
void AppendToLogFile(const char16_t* logFile, const wchar_t* line) {
  wchar_t wideName[QVDEBUG_LOGFILE_UNITS];
  Utf16ToWide(logFile, wideName, QVDEBUG_LOGFILE_UNITS);
  char name[QVDEBUG_LOGFILE_UNITS * 4];
  WideToUtf8(wideName, name, sizeof name);
  if (name[0] == 0) return;

  // Each character takes at most 4 bytes, a "\n" 2: 1,023 characters fit, after two bytes kept
  // free for a line break in front.
  char buffer[2 + kLineChars * 4 + 8];
  char* bytes = buffer + 2;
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
    used += WideToUtf8(one, bytes + used, sizeof buffer - 2 - used);
  }

  // Opened, appended and closed for every line: the file is complete whenever the process ends,
  // and writers of other threads and processes follow one another line by line. One write per
  // line keeps a line whole among them.
  struct stat info;
  int fd = OpenOwnLog(name, &info);
  if (fd < 0) return;

  // A line that an earlier write could not finish (a full disk, of this run or an earlier one)
  // would take the start of this one: this line then starts on a line of its own. A line of this
  // process's own that the caller left without a line break runs on, as callers mean it to.
  char lead[2];
  std::size_t leadBytes = 0;
  char last = 0;
  const bool lastKnown = info.st_size > 0 && pread(fd, &last, 1, info.st_size - 1) == 1;
  {
    std::lock_guard<std::mutex> hold(g_lastWriteLock);
    const bool sameFile = g_lastWrite.known && g_lastWrite.device == info.st_dev && g_lastWrite.inode == info.st_ino;
    bool newLine;
    if (lastKnown)
      newLine = last != '\n' && !(sameFile && g_lastWrite.whole && g_lastWrite.end == info.st_size);
    else
      newLine = info.st_size > 0 && sameFile && !g_lastWrite.whole;
    if (newLine) {
      if (!lastKnown || last != '\r') lead[leadBytes++] = '\r';
      lead[leadBytes++] = '\n';
    }
  }
  if (leadBytes > 0) {
    // Room was kept in front of the line for its lead.
    bytes -= leadBytes;
    for (std::size_t i = 0; i < leadBytes; ++i) bytes[i] = lead[i];
    used += leadBytes;
  }

  std::size_t written = 0;
  while (written < used) {
    ssize_t n = write(fd, bytes + written, used - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  const off_t end = lseek(fd, 0, SEEK_CUR);
  {
    std::lock_guard<std::mutex> hold(g_lastWriteLock);
    g_lastWrite.known = true;
    g_lastWrite.device = info.st_dev;
    g_lastWrite.inode = info.st_ino;
    g_lastWrite.whole = written == used;
    g_lastWrite.end = end;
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
  AppendLine(line, used, text);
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
  AppendLine(line, used, text);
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
  AppendLine(line, used, text);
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
  AppendLine(out, used, line);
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
  // The name is an argument, never a format: a '%' in it stays a '%'.
  TraceEnterScope(TRACE_IO, contextMask, L"%s()\n", wideName);
}

CTraceScope::~CTraceScope() {
  if (!active) return;
  DWORD elapsedMs = timeGetTime() - startTime;
  double seconds = static_cast<double>(elapsedMs) / 1000;
  wchar_t wideName[512];
  Utf16ToWide(scopeName, wideName, 512);
  TraceLeaveScope(TRACE_IO, contextMask, L"%s() (%.3f sec)\n", wideName, seconds);
}
