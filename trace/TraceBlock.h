#pragma once
// The trace library's shared block and its records, and the library's internal operations. Every
// process that traces maps the same block, so its layout binds them all: offsets and sizes are
// checked at compile time. Texts are UTF-16 (char16_t), as every process reads them.

#include <cstddef>
#include <cstdint>

#include "platform/base/WinTypes.h"

constexpr int QVDEBUG_LAYOUT_VERSION = 1;
constexpr int QVDEBUG_MAX_PROCESSES = 20;
constexpr int QVDEBUG_MAX_THREADS = 20;
constexpr DWORD QVDEBUG_THREAD_MAGIC = 0xDEADBEEF;
constexpr std::size_t QVDEBUG_INDENT_UNITS = 1024;
constexpr std::size_t QVDEBUG_LOGFILE_UNITS = 256;
constexpr std::size_t QVDEBUG_LOGFILE_MAX_CHARS = 254;  // every copy into logFile stops here

struct ThreadInfo {
  DWORD magic;
  DWORD threadId;  // 0: free
  DWORD workingSetKB;
  char16_t indent[QVDEBUG_INDENT_UNITS];
  DWORD sinks;
  std::int32_t detail;
  DWORD contextFlags;
  std::int32_t verboseLevel;
  std::int8_t refCount;
  std::uint8_t reserved1;
  std::uint16_t reserved2;
  char16_t logFile[QVDEBUG_LOGFILE_UNITS];
};

struct ProcInfo {
  std::int8_t refCount;
  std::uint8_t reserved[3];
  DWORD processId;  // 0: free
  // The owner's lock was kept here; a lock means something only inside its own process, so each
  // process keeps it locally and these bytes stay as they are.
  std::uint8_t lockReserved[24];
  ThreadInfo threads[QVDEBUG_MAX_THREADS];
};

static_assert(offsetof(ThreadInfo, magic) == 0);
static_assert(offsetof(ThreadInfo, threadId) == 4);
static_assert(offsetof(ThreadInfo, workingSetKB) == 8);
static_assert(offsetof(ThreadInfo, indent) == 12);
static_assert(offsetof(ThreadInfo, sinks) == 0x80C);
static_assert(offsetof(ThreadInfo, detail) == 0x810);
static_assert(offsetof(ThreadInfo, contextFlags) == 0x814);
static_assert(offsetof(ThreadInfo, verboseLevel) == 0x818);
static_assert(offsetof(ThreadInfo, refCount) == 0x81C);
static_assert(offsetof(ThreadInfo, reserved1) == 2077);
static_assert(offsetof(ThreadInfo, reserved2) == 2078);
static_assert(offsetof(ThreadInfo, logFile) == 0x820);
static_assert(sizeof(ThreadInfo) == 2592);
static_assert(offsetof(ProcInfo, refCount) == 0);
static_assert(offsetof(ProcInfo, reserved) == 1);
static_assert(offsetof(ProcInfo, processId) == 4);
static_assert(offsetof(ProcInfo, lockReserved) == 8);
static_assert(offsetof(ProcInfo, threads) == 32);
static_assert(sizeof(ProcInfo) == 51872);

constexpr std::size_t QVDEBUG_BLOCK_SIZE = QVDEBUG_MAX_PROCESSES * sizeof(ProcInfo);
static_assert(QVDEBUG_BLOCK_SIZE == 1037440);

// Name of the block: this format applied to the layout version.
constexpr const wchar_t* QVDEBUG_BLOCK_NAME_FORMAT = L"QVDEBUG_PROCESS_CACHE_VERSION_%02d";

// The first ProcInfo of the block, mapping it on first use; null when it cannot be had.
ProcInfo* QVDEBUG_GM_GetProcessCachePtr();
ProcInfo* QVDEBUG_GetProcInfoPtr(DWORD processId, int requireAttached);
ThreadInfo* QVDEBUG_GetThreadInfoPtr(int requireAttached, DWORD threadId, DWORD processId);
void QVDEBUG_InitThreadInfo(ThreadInfo* thread, DWORD threadId);
int TraceInitInternal(DWORD processId, DWORD threadId, int* alreadyAttached);

// Line assembly and output (called only by the line and scope functions).
void TraceWriteLine(DWORD threadId, DWORD processId, int level, DWORD contextMask, const wchar_t* line);
void TraceOutput(ThreadInfo* thread, const wchar_t* line);

// The four filters a line must pass, in their order.
bool TracePassesFilters(const ThreadInfo* thread, int level, DWORD contextMask);
