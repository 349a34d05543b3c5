// Settings of the trace library: the shared block, the process and thread records, attaching and
// detaching, the setters and the library's diagnostics.

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/base/DebugOutput.h"
#include "platform/base/LastError.h"
#include "platform/base/Process.h"
#include "platform/base/SharedMemory.h"
#include "platform/base/TextConv.h"
#include "platform/base/WFormat.h"
#include "trace/QVDebug.h"
#include "trace/TraceBlock.h"

namespace {

constexpr const wchar_t* kDefaultLogFile = kTraceLogFileName;
constexpr int kDefaultVerboseLevel = 2;

// The process's handle of the block and its view. A view of the process's own (g_privateView)
// stands in for a shared block that cannot be had.
NamedSharedMemory* g_mapping = nullptr;
std::atomic<ProcInfo*> g_view{nullptr};
bool g_privateView = false;
std::mutex g_mappingLock;
std::atomic<bool> g_privateViewNoted{false};

// The process's attach lock. It guards only this process's own record, so it lives in the
// process rather than in the block.
std::mutex g_attachLock;

// The process id for which records left by an earlier process of the same id were cleared.
std::atomic<DWORD> g_sweptForProcess{0};

std::atomic_ref<DWORD> IdOf(ProcInfo& proc) { return std::atomic_ref<DWORD>(proc.processId); }
std::atomic_ref<DWORD> IdOf(ThreadInfo& thread) { return std::atomic_ref<DWORD>(thread.threadId); }

void CopyLogFileName(char16_t* target, const char16_t* source) {
  std::size_t i = 0;
  for (; i < QVDEBUG_LOGFILE_MAX_CHARS && source[i] != 0; ++i) target[i] = source[i];
  target[i] = 0;
}

void ResetProcessRecord(ProcInfo& proc) {
  proc.refCount = 0;
  for (ThreadInfo& thread : proc.threads) QVDEBUG_InitThreadInfo(&thread, 0);
}

// A record whose process has ended is free again, as Windows frees everything of a process that
// ends. A record with this process's own id that this process never took was left by an ended
// process whose id the system has handed on to us.
void SweepOwnStaleRecords(ProcInfo* block, DWORD processId) {
  if (g_sweptForProcess.load() == processId) return;
  g_sweptForProcess.store(processId);
  for (int i = 0; i < QVDEBUG_MAX_PROCESSES; ++i) {
    ProcInfo& proc = block[i];
    if (IdOf(proc).load() != processId) continue;
    ResetProcessRecord(proc);
    IdOf(proc).store(0);
  }
}

bool IsFreeProcessRecord(DWORD owner) { return owner == 0 || !IsProcessAlive(owner); }

// Where the shared block cannot be had (another user's block planted under its name, one that
// others may write, or none at all), the process keeps its settings in a block of its own: it
// then traces with the settings of a fresh attachment instead of not at all, and the user is told
// once, since other processes no longer see its settings.
// Called with g_mappingLock held.
ProcInfo* UsePrivateBlock(const wchar_t* name, DWORD error) {
  void* view = mmap(nullptr, QVDEBUG_BLOCK_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (view == MAP_FAILED) return nullptr;
  if (!g_privateViewNoted.exchange(true)) {
    const std::string path = "/dev/shm" + NamedSharedMemoryPosixName(name);
    const char* why = error == ERROR_ACCESS_DENIED ? "it is not this user's own, or other users may write it"
                                                   : "it cannot be created or opened";
    const std::string note = std::string(program_invocation_short_name) + ": the shared trace settings block " + path +
                             " is not used (" + why +
                             "); this process keeps trace settings of its own and writes its trace log with them.\n";
    ssize_t ignored = write(STDERR_FILENO, note.data(), note.size());
    (void)ignored;
  }
  g_privateView = true;
  g_sweptForProcess.store(0);
  auto* block = static_cast<ProcInfo*>(view);
  g_view.store(block, std::memory_order_release);
  return block;
}

}  // namespace

void QVDebugOut(const wchar_t* format, ...) {
  wchar_t buffer[512];
  int used = WFormat(buffer, 512, L"%s ", L"QV: ");
  va_list args;
  va_start(args, format);
  WFormatV(buffer + used, 512 - used, format, args);
  va_end(args);
  OutputDebugStringW(buffer);
}

ProcInfo* QVDEBUG_GM_GetProcessCachePtr() {
  ProcInfo* view = g_view.load(std::memory_order_acquire);
  if (view != nullptr) return view;
  std::lock_guard<std::mutex> hold(g_mappingLock);
  view = g_view.load(std::memory_order_acquire);
  if (view != nullptr) return view;

  wchar_t name[64];
  WFormat(name, 64, QVDEBUG_BLOCK_NAME_FORMAT, QVDEBUG_LAYOUT_VERSION);
  NamedSharedMemory* mapping = CreateNamedSharedMemory(name, QVDEBUG_BLOCK_SIZE);
  if (mapping == nullptr) {
    const DWORD error = GetLastError();
    OutputDebugStringW(L"QVDEBUG_GM_GetProcessCachePtr(): ERROR: Could not create file mapping object.");
    return UsePrivateBlock(name, error);
  }
  // A block that no running process held comes zeroed from CreateNamedSharedMemory, cleared while
  // no other process could reach it. Clearing it here once more could wipe the record of a process
  // that opened it in the meantime.
  view = static_cast<ProcInfo*>(MapNamedSharedMemory(mapping));
  if (view == nullptr) {
    const DWORD error = GetLastError();
    OutputDebugStringW(L"QVDEBUG_GM_GetProcessCachePtr(): ERROR: Could not map view of file.");
    CloseNamedSharedMemory(mapping);
    return UsePrivateBlock(name, error);
  }
  g_mapping = mapping;
  g_sweptForProcess.store(0);
  g_view.store(view, std::memory_order_release);
  return view;
}

ProcInfo* QVDEBUG_GetProcInfoPtr(DWORD processId, int requireAttached) {
  ProcInfo* block = QVDEBUG_GM_GetProcessCachePtr();
  if (block == nullptr) return nullptr;
  SweepOwnStaleRecords(block, processId);

  for (int i = 0; i < QVDEBUG_MAX_PROCESSES; ++i) {
    ProcInfo& proc = block[i];
    if (IdOf(proc).load() != processId) continue;
    if (requireAttached == 1 && proc.refCount <= 0) {
      QVDebugOut(L"QVDEBUG_GetProcInfoPtr() - ERROR function called before TraceInitInternal()\n");
      return nullptr;
    }
    return &proc;
  }

  // Another process may be taking a record at the same moment: the id is claimed atomically, and
  // whoever loses looks on.
  for (int i = 0; i < QVDEBUG_MAX_PROCESSES; ++i) {
    ProcInfo& proc = block[i];
    DWORD owner = IdOf(proc).load();
    if (!IsFreeProcessRecord(owner)) continue;
    if (!IdOf(proc).compare_exchange_strong(owner, processId)) continue;
    ResetProcessRecord(proc);
    return &proc;
  }
  return nullptr;
}

void QVDEBUG_InitThreadInfo(ThreadInfo* thread, DWORD threadId) {
  thread->magic = QVDEBUG_THREAD_MAGIC;
  thread->workingSetKB = 0;
  thread->indent[0] = 0;
  thread->sinks = 0;
  thread->detail = 3;
  thread->contextFlags = 0;
  thread->verboseLevel = 0;
  thread->refCount = 0;
  thread->reserved1 = 0;
  thread->reserved2 = 0;
  thread->logFile[0] = 0;
  // The id last: a record being freed is not taken before it is reset.
  IdOf(*thread).store(threadId);
}

ThreadInfo* QVDEBUG_GetThreadInfoPtr(int requireAttached, DWORD threadId, DWORD processId) {
  ProcInfo* proc = QVDEBUG_GetProcInfoPtr(processId, requireAttached);
  if (proc == nullptr) return nullptr;

  for (ThreadInfo& thread : proc->threads)
    if (IdOf(thread).load() == threadId) return &thread;

  // Threads of the process (the discovery worker beside the main thread) may take records at the
  // same moment: the id is claimed atomically.
  for (ThreadInfo& thread : proc->threads) {
    DWORD free = 0;
    if (!IdOf(thread).compare_exchange_strong(free, threadId)) continue;
    QVDEBUG_InitThreadInfo(&thread, threadId);
    ThreadInfo& first = proc->threads[0];
    if (IdOf(first).load() != 0 && &first != &thread) {
      thread.sinks = first.sinks;
      thread.detail = first.detail;
      thread.contextFlags = first.contextFlags;
      thread.verboseLevel = first.verboseLevel;
      thread.workingSetKB = first.workingSetKB;
      CopyLogFileName(thread.logFile, first.logFile);
    }
    return &thread;
  }
  return nullptr;
}

int TraceInitInternal(DWORD processId, DWORD threadId, int* alreadyAttached) {
  ProcInfo* proc = QVDEBUG_GetProcInfoPtr(processId, 0);
  if (proc == nullptr) return 0;
  std::lock_guard<std::mutex> hold(g_attachLock);
  ThreadInfo* thread = QVDEBUG_GetThreadInfoPtr(0, threadId, processId);
  if (thread == nullptr) return 0;
  bool already = proc->refCount > 0;
  if (!already && thread->refCount <= 0) {
    thread->sinks = TRACE_TO_FILE;
    char16_t name[QVDEBUG_LOGFILE_UNITS];
    WideToUtf16(kDefaultLogFile, name, QVDEBUG_LOGFILE_UNITS);
    CopyLogFileName(thread->logFile, name);
  }
  thread->refCount = static_cast<std::int8_t>(thread->refCount + 1);
  proc->refCount = static_cast<std::int8_t>(proc->refCount + 1);
  if (alreadyAttached != nullptr) *alreadyAttached = already ? 1 : 0;
  return 1;
}

int TraceInitEx() {
  DWORD processId = GetCurrentProcessId();
  DWORD threadId = GetCurrentThreadId();
  QVDebugOut(L"%03X-%03X %s\n", processId, threadId, L"TraceInitEx");
  int already = 0;
  int result = TraceInitInternal(processId, threadId, &already);
  if (result != 1) return result;

  if (already) {
    CTraceScope scope(L"TraceInitEx");
    TracePrintf(TRACE_VERBOSE, kAllContexts, L"--- QVDEBUG -----------------------------------------------\n");
    TracePrintf(TRACE_VERBOSE, kAllContexts, L"QVDEBUG: Another thread has already attached to QVDEBUG\n");
    TracePrintf(TRACE_VERBOSE, kAllContexts, L"QVDEBUG: -> Debug parameters are ignored. Current settings are kept!\n");
    TracePrintf(TRACE_VERBOSE, kAllContexts, L"-----------------------------------------------------------\n");
    return 1;
  }

  QVDebugSetVerboseLevel(kDefaultVerboseLevel);
  ThreadInfo* thread = QVDEBUG_GetThreadInfoPtr(1, threadId, processId);
  if (thread == nullptr) return 1;
  thread->contextFlags = kAllContexts;
  wchar_t logFile[QVDEBUG_LOGFILE_UNITS];
  Utf16ToWide(thread->logFile, logFile, QVDEBUG_LOGFILE_UNITS);
  TracePrintf(TRACE_VERBOSE, kAllContexts, L"--- QVDEBUG -----------------------------------------------\n");
  TracePrintf(TRACE_VERBOSE, kAllContexts, L"Logfile %s          \n", logFile);
  TracePrintf(TRACE_VERBOSE, kAllContexts, L"Verbose level %d    \n", thread->verboseLevel);
  TracePrintf(TRACE_VERBOSE, kAllContexts, L"Context flags 0x%08X\n", thread->contextFlags);
  TracePrintf(TRACE_VERBOSE, kAllContexts, L"-----------------------------------------------------------\n");
  return 1;
}

void TraceTerminate(int freeThreadRecord) {
  DWORD processId = GetCurrentProcessId();
  DWORD threadId = GetCurrentThreadId();
  wchar_t prefix[128];
  WFormat(prefix, 128, L"%03X-%03X %s()", processId, threadId, L"TraceTerminate");
  QVDebugOut(L"%s\n", prefix);

  ProcInfo* proc = QVDEBUG_GetProcInfoPtr(processId, 1);
  if (proc == nullptr) return;
  ThreadInfo* thread = QVDEBUG_GetThreadInfoPtr(0, threadId, processId);
  if (thread == nullptr) return;

  QVDebugOut(L"%s Reference count - Process %d -> %d / Thread  %d -> %d\n", prefix, proc->refCount, proc->refCount - 1,
             thread->refCount, thread->refCount - 1);
  proc->refCount = static_cast<std::int8_t>(proc->refCount - 1);
  thread->refCount = static_cast<std::int8_t>(thread->refCount - 1);

  if (thread->refCount == 0) {
    if (freeThreadRecord == 1) QVDEBUG_InitThreadInfo(thread, 0);
    QVDebugOut(L"%s Last reference for this thread was removed!\n", prefix);
  }
  if (proc->refCount != 0) return;

  ResetProcessRecord(*proc);
  IdOf(*proc).store(0);
  QVDebugOut(L"%s Last reference for this process was removed!\n", prefix);

  ProcInfo* block = g_view.load();
  for (int i = 0; i < QVDEBUG_MAX_PROCESSES; ++i) {
    // Counts left by processes that have ended hold nothing.
    if (block[i].refCount != 0 && !IsFreeProcessRecord(IdOf(block[i]).load())) return;
  }
  QVDebugOut(L"%s Last process was removed!\n", prefix);
  std::lock_guard<std::mutex> hold(g_mappingLock);
  g_view.store(nullptr, std::memory_order_release);
  if (g_privateView) {
    munmap(block, QVDEBUG_BLOCK_SIZE);
    g_privateView = false;
    return;
  }
  UnmapNamedSharedMemory(g_mapping, block);
  CloseNamedSharedMemory(g_mapping);
  g_mapping = nullptr;
}

void QVDebugSetVerboseLevel(int level) {
  QVDebugOut(L"QVDebugSetVerboseLevel(%d)\n", level);
  ProcInfo* proc = QVDEBUG_GetProcInfoPtr(GetCurrentProcessId(), 1);
  if (proc == nullptr) return;
  for (ThreadInfo& thread : proc->threads)
    if (IdOf(thread).load() != 0) thread.verboseLevel = level;
}

void TraceSetTraceDetals(int detail) {
  QVDebugOut(L"TraceSetTraceDetals(%d)\n", detail);
  ProcInfo* proc = QVDEBUG_GetProcInfoPtr(GetCurrentProcessId(), 1);
  if (proc == nullptr) return;
  for (ThreadInfo& thread : proc->threads)
    if (IdOf(thread).load() != 0) thread.detail = detail;
}
