/*
 * Helpers the trace tests share: lookups of this process's and thread's records in the shared
 * block, and a reset of the calling thread's settings. It also provides ChildProcess, which forks
 * a helper program with pipes on its standard input and output. A ChildProcess is read with
 * ReadLine or ReadToEnd, told to leave by CloseInput, and reaped once by Wait; later Wait calls
 * return the saved status. The destructor closes the input and waits if nobody has.
 */
#include "TraceTestSupport.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/base/Process.h"
#include "platform/base/TextConv.h"

namespace nep::test {

ProcInfo* OwnProcessRecord() { return QVDEBUG_GetProcInfoPtr(GetCurrentProcessId(), 1); }

ThreadInfo* OwnThreadRecord() { return QVDEBUG_GetThreadInfoPtr(1, GetCurrentThreadId(), GetCurrentProcessId()); }

int RecordIndexOf(DWORD processId) {
  ProcInfo* block = QVDEBUG_GM_GetProcessCachePtr();
  // A missing block gives -1, like an id no record carries.
  for (int i = 0; block != nullptr && i < QVDEBUG_MAX_PROCESSES; ++i)
    if (block[i].processId == processId) return i;
  return -1;
}

std::wstring Wide(const char16_t* text) { return Utf16ToWide(std::u16string_view(text)); }

std::string Hex3(DWORD value) {
  char text[16];
  // At least three uppercase digits: 0x1A gives "01A", 0x1234 gives "1234".
  std::snprintf(text, sizeof text, "%03X", value);
  return text;
}

void SetOwnSettings(int detail, int verboseLevel) {
  ThreadInfo* thread = OwnThreadRecord();
  ASSERT_NE(thread, nullptr) << "the program's global did not attach this thread";
  thread->sinks = 4;
  thread->detail = detail;
  thread->verboseLevel = verboseLevel;
  thread->contextFlags = 0xFFFFFFFF;
  thread->indent[0] = 0;
  // The log name is stored as UTF-16 units, at most QVDEBUG_LOGFILE_UNITS.
  WideToUtf16(L"NEPI.Log", thread->logFile, QVDEBUG_LOGFILE_UNITS);
}

void FreeOtherThreadRecords() {
  ThreadInfo* own = OwnThreadRecord();
  for (ThreadInfo& thread : OwnProcessRecord()->threads)
    if (&thread != own) QVDEBUG_InitThreadInfo(&thread, 0);
}

ChildProcess::ChildProcess(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                           bool mergeStderr) {
  // Close-on-exec: a helper started later must not keep this one's input open, or closing it
  // would never tell this one to leave.
  int toChild[2], fromChild[2];
  // On failure pid_ stays -1: reads return "" and Wait returns 0.
  if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    // In the child the pipe ends become standard input and output; all four originals are then
    // closed so only the duplicates remain.
    dup2(toChild[0], 0);
    dup2(fromChild[1], 1);
    if (mergeStderr) dup2(fromChild[1], 2);
    close(toChild[0]), close(toChild[1]), close(fromChild[0]), close(fromChild[1]);
    // putenv keeps the pointer itself; the strings stay in place until execv replaces the image.
    for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Exit status 127 when the program cannot be run, without running the parent's exit handlers.
    _exit(127);
  }
  close(toChild[0]);
  close(fromChild[1]);
  in_ = toChild[1];
  out_ = fromChild[0];
}

ChildProcess::~ChildProcess() {
  CloseInput();
  if (pid_ > 0 && !waited_) Wait();
  if (out_ >= 0) close(out_);
}

std::string ChildProcess::ReadLine() {
  std::string line;
  char c;
  while (out_ >= 0 && read(out_, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

std::string ChildProcess::ReadToEnd() {
  std::string all;
  char buf[512];
  ssize_t n;
  while (out_ >= 0 && (n = read(out_, buf, sizeof buf)) > 0) all.append(buf, static_cast<std::size_t>(n));
  return all;
}

void ChildProcess::CloseInput() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

void ChildProcess::Kill() {
  if (pid_ > 0 && !waited_) kill(pid_, SIGKILL);
}

int ChildProcess::Wait() {
  if (waited_ || pid_ <= 0) return status_;
  int raw = 0;
  waitpid(pid_, &raw, 0);
  waited_ = true;
  // Killed by a signal gives 128 plus its number, e.g. SIGKILL (9) gives 137.
  status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return status_;
}

}  // namespace nep::test
