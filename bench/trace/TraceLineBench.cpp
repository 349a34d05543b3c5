// Cost of one trace line as the frame path pays it. Every written line is opened, appended,
// committed (fdatasync) and closed; the commit is what a disk charges for, while on tmpfs it costs
// nothing, so the same line on tmpfs shows the price without the commit.
//
// Usage: trace_line_bench [directory on disk (default: the current directory)] [lines]

#include <sys/vfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/base/Clock.h"
#include "platform/base/Process.h"
#include "platform/base/TextConv.h"
#include "trace/QVDebug.h"
#include "trace/TraceBlock.h"

namespace {

constexpr long kTmpfsMagic = 0x01021994;

double NowMicros() {
  LARGE_INTEGER count{};
  QueryPerformanceCounter(&count);
  return static_cast<double>(count.QuadPart) / 1000.0;
}

ThreadInfo* OwnRecord() { return QVDEBUG_GetThreadInfoPtr(1, GetCurrentThreadId(), GetCurrentProcessId()); }

// Average microseconds of one line written to NEPI.Log in dir at the given detail mode.
double MeasureFileLines(const std::string& dir, int detail, int lines) {
  std::string work = dir + "/nep-trace-bench-XXXXXX";
  if (mkdtemp(work.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  char previous[4096];
  if (getcwd(previous, sizeof previous) == nullptr || chdir(work.c_str()) != 0) std::exit(1);
  ThreadInfo* thread = OwnRecord();
  thread->sinks = TRACE_TO_FILE;
  thread->detail = detail;
  thread->verboseLevel = 2;
  thread->contextFlags = 0xFFFFFFFF;
  WideToUtf16(L"NEPI.Log", thread->logFile, QVDEBUG_LOGFILE_UNITS);

  double start = NowMicros();
  for (int i = 0; i < lines; ++i)
    TracePrintf(TRACE_MSG, kAllContexts, L"ReadSNAP: frame from %s, class %d, label %04X, %d bytes\n", L"0007F5123456",
                3, i & 0xFFFF, 1486);
  double elapsed = NowMicros() - start;

  unlink("NEPI.Log");
  if (chdir(previous) != 0) std::exit(1);
  rmdir(work.c_str());
  return elapsed / lines;
}

double MeasureDroppedLines(int lines) {
  ThreadInfo* thread = OwnRecord();
  thread->verboseLevel = 2;
  double start = NowMicros();
  for (int i = 0; i < lines; ++i) TracePrintf(TRACE_INFO, kAllContexts, L"retry %d of %d\n", i, lines);
  return (NowMicros() - start) / lines;
}

const char* KindOf(const std::string& dir) {
  struct statfs fs {};
  if (statfs(dir.c_str(), &fs) != 0) return "?";
  return fs.f_type == kTmpfsMagic ? "tmpfs: commit costs nothing" : "disk: commit to the device";
}

}  // namespace

int main(int argc, char** argv) {
  std::string disk = argc > 1 ? argv[1] : ".";
  int lines = argc > 2 ? std::atoi(argv[2]) : 2000;
  if (OwnRecord() == nullptr) {
    std::fprintf(stderr, "the trace library did not attach this program\n");
    return 1;
  }
  std::printf("one written trace line, file sink (open, append, fdatasync, close), %d lines each\n", lines);
  for (int detail : {1, 3}) {
    std::printf("  detail %d, %-40s %8.1f us\n", detail, (disk + " (" + KindOf(disk) + ")").c_str(),
                MeasureFileLines(disk, detail, lines));
    std::printf("  detail %d, %-40s %8.1f us\n", detail, ("/dev/shm (" + std::string(KindOf("/dev/shm")) + ")").c_str(),
                MeasureFileLines("/dev/shm", detail, lines * 5));
  }
  std::printf("  line dropped by the level filter                   %8.3f us\n", MeasureDroppedLines(1000000));
  return 0;
}
