// A second program of the trace tests. Its own global attaches it to the block of the test that
// started it (the block's name comes through the environment). Modes:
//   line <text>...  write a level-2 line of each text with the settings of a fresh attachment,
//                   report, leave
//   hold            report, then stay attached until standard input closes
//   terminate       detach at once, write a line and call a setter, then report every debugger
//                   output of these steps
//   diagnostics     write a line, then report every debugger output since the start
// Reports are lines on standard output: "record <index> <pid>".

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "DebugCapture.h"
#include "platform/base/Process.h"
#include "platform/base/SharedMemory.h"
#include "platform/base/TextConv.h"
#include "platform/base/WFormat.h"
#include "trace/QVDebug.h"
#include "trace/TraceBlock.h"

namespace {

void ReportRecord() {
  ProcInfo* block = QVDEBUG_GM_GetProcessCachePtr();
  int index = -1;
  for (int i = 0; block != nullptr && i < QVDEBUG_MAX_PROCESSES; ++i)
    if (block[i].processId == GetCurrentProcessId()) index = i;
  std::printf("record %d %u\n", index, GetCurrentProcessId());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "line" && argc > 2) {
    for (int i = 2; i < argc; ++i) TracePrintf(TRACE_ERR, 0xFFFFFFFF, L"%S\n", argv[i]);
    ReportRecord();
    return 0;
  }
  if (mode == "hold") {
    ReportRecord();
    char c;
    while (read(0, &c, 1) > 0) {
    }
    return 0;
  }
  if (mode == "diagnostics") {
    TracePrintf(TRACE_ERR, 0xFFFFFFFF, L"a line\n");
    for (const std::wstring& text : nep::test::DebugOutputTexts()) std::printf("%s|", WideToUtf8(text).c_str());
    std::fflush(stdout);
    return 0;
  }
  if (mode == "terminate") {
    nep::test::ClearDebugOutput();
    TraceTerminate(1);
    wchar_t name[64];
    WFormat(name, 64, QVDEBUG_BLOCK_NAME_FORMAT, QVDEBUG_LAYOUT_VERSION);
    std::string path = "/dev/shm" + NamedSharedMemoryPosixName(name);
    bool removed = access(path.c_str(), F_OK) != 0;
    TracePrintf(TRACE_ERR, 0xFFFFFFFF, L"dropped\n");
    TraceSetTraceDetals(1);
    std::printf("removed %d\n", removed ? 1 : 0);
    for (const std::wstring& text : nep::test::DebugOutputTexts()) std::printf("%s", WideToUtf8(text).c_str());
    std::fflush(stdout);
    // The block was mapped again by the calls after detaching; no one is left to remove it.
    shm_unlink(NamedSharedMemoryPosixName(name).c_str());
    return 0;
  }
  return 2;
}
