#include "platform/base/Process.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/base/LastError.h"

namespace {

// Thread ids: Linux thread ids grow without bound, while the system expects the id of an ended
// thread to come back soon (each new worker then finds the trace record of its predecessor).
// Ids are handed out here, lowest free first, and returned when the thread ends.
std::mutex g_idMutex;
std::vector<bool>* g_idsInUse = nullptr;  // index = id; never freed (threads may end at exit)
pthread_key_t g_idKey;
thread_local DWORD t_threadId = 0;

void ReleaseThreadId(void* value) {
  DWORD id = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(value));
  std::lock_guard<std::mutex> hold(g_idMutex);
  if (g_idsInUse != nullptr && id < g_idsInUse->size()) (*g_idsInUse)[id] = false;
}

// The table is held across fork so that the child never inherits it half-changed. In the child
// only the forking thread exists: every other id is free again.
void LockIdsBeforeFork() { g_idMutex.lock(); }
void UnlockIdsInParent() { g_idMutex.unlock(); }
void ForgetOtherThreadsInChild() {
  g_idsInUse->assign(g_idsInUse->size(), false);
  (*g_idsInUse)[0] = true;
  if (t_threadId != 0 && t_threadId < g_idsInUse->size()) (*g_idsInUse)[t_threadId] = true;
  g_idMutex.unlock();
}

void SetUpThreadIds() {
  g_idsInUse = new std::vector<bool>(1, true);  // id 0 is never handed out
  // The key's destructor runs after the thread's C++ thread-local destructors, so lines traced
  // from those still carry the thread's own id.
  pthread_key_create(&g_idKey, ReleaseThreadId);
  pthread_atfork(LockIdsBeforeFork, UnlockIdsInParent, ForgetOtherThreadsInChild);
}

DWORD TakeThreadId() {
  static pthread_once_t once = PTHREAD_ONCE_INIT;
  pthread_once(&once, SetUpThreadIds);
  DWORD id = 0;
  {
    std::lock_guard<std::mutex> hold(g_idMutex);
    std::vector<bool>& inUse = *g_idsInUse;
    for (DWORD i = 1; i < inUse.size(); ++i) {
      if (!inUse[i]) {
        id = i;
        break;
      }
    }
    if (id == 0) {
      id = static_cast<DWORD>(inUse.size());
      inUse.push_back(false);
    }
    inUse[id] = true;
  }
  pthread_setspecific(g_idKey, reinterpret_cast<void*>(static_cast<std::uintptr_t>(id)));
  return id;
}

}  // namespace

namespace {
// getpid is a system call and every trace line asks twice; the id is kept and renewed in a
// forked child.
std::atomic<DWORD> g_processId{0};

void ForgetProcessIdInChild() { g_processId.store(0, std::memory_order_relaxed); }
}  // namespace

DWORD GetCurrentProcessId() {
  DWORD id = g_processId.load(std::memory_order_relaxed);
  if (id != 0) return id;
  static pthread_once_t once = PTHREAD_ONCE_INIT;
  pthread_once(&once, [] { pthread_atfork(nullptr, nullptr, ForgetProcessIdInChild); });
  id = static_cast<DWORD>(getpid());
  g_processId.store(id, std::memory_order_relaxed);
  return id;
}

DWORD GetCurrentThreadId() {
  if (t_threadId == 0) t_threadId = TakeThreadId();
  return t_threadId;
}

BOOL IsProcessAlive(DWORD processId) {
  if (processId == 0) return FALSE;
  if (kill(static_cast<pid_t>(processId), 0) != 0 && errno != EPERM) return FALSE;
  // A zombie has ended although its id still answers.
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%u/stat", processId);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return TRUE;
  char buf[512];
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return TRUE;
  buf[n] = 0;
  const char* close_paren = std::strrchr(buf, ')');
  if (close_paren == nullptr || close_paren[1] != ' ') return TRUE;
  char state = close_paren[2];
  return (state == 'Z' || state == 'X') ? FALSE : TRUE;
}

namespace {
// The own process's resident memory is asked for every trace line: its statm file stays open and
// is read again from the start each time, one system call in place of an open, reads and a close
// of the much costlier status file. The descriptor belongs to the process that opened it; a forked
// child closes the inherited one and opens its own.
std::mutex g_statmMutex;
int g_statmFd = -1;
DWORD g_statmPid = 0;

void LockStatmBeforeFork() { g_statmMutex.lock(); }
void UnlockStatmInParent() { g_statmMutex.unlock(); }
void ForgetStatmInChild() {
  if (g_statmFd >= 0) close(g_statmFd);
  g_statmFd = -1;
  g_statmPid = 0;
  g_statmMutex.unlock();
}

// Resident pages of the own process in KB, FALSE when the statm file cannot be read.
bool OwnResidentKB(DWORD processId, unsigned long long* kb) {
  static pthread_once_t once = PTHREAD_ONCE_INIT;
  pthread_once(&once, [] { pthread_atfork(LockStatmBeforeFork, UnlockStatmInParent, ForgetStatmInChild); });
  static const long pageKB = sysconf(_SC_PAGESIZE) / 1024;
  std::lock_guard<std::mutex> hold(g_statmMutex);
  if (g_statmFd < 0 || g_statmPid != processId) {
    if (g_statmFd >= 0) close(g_statmFd);
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%u/statm", processId);
    g_statmFd = open(path, O_RDONLY | O_CLOEXEC);
    g_statmPid = processId;
    if (g_statmFd < 0) return false;
  }
  // "size resident shared text lib data dt", in pages.
  char buf[128];
  ssize_t n = pread(g_statmFd, buf, sizeof buf - 1, 0);
  if (n <= 0) {
    close(g_statmFd);
    g_statmFd = -1;
    return false;
  }
  buf[n] = 0;
  char* end = nullptr;
  std::strtoull(buf, &end, 10);
  if (end == buf || *end != ' ') return false;
  const char* resident = end + 1;
  unsigned long long pages = std::strtoull(resident, &end, 10);
  if (end == resident) return false;
  *kb = pages * static_cast<unsigned long long>(pageKB);
  return true;
}
}  // namespace

BOOL GetProcessWorkingSetKB(DWORD processId, DWORD* kilobytes) {
  unsigned long long own = 0;
  if (processId == GetCurrentProcessId() && OwnResidentKB(processId, &own)) {
    *kilobytes = static_cast<DWORD>(own);
    return TRUE;
  }
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%u/status", processId);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // The status file is a few KB; read it into a fixed buffer (this runs for every trace line).
  char buf[8192];
  std::size_t used = 0;
  ssize_t n;
  while (used < sizeof buf - 1 && (n = read(fd, buf + used, sizeof buf - 1 - used)) > 0)
    used += static_cast<std::size_t>(n);
  close(fd);
  buf[used] = 0;
  const char* line = std::strstr(buf, "\nVmRSS:");
  if (line == nullptr) {
    // Kernel threads and zombies have no memory figures.
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  unsigned long long kb = std::strtoull(line + 7, nullptr, 10);
  *kilobytes = static_cast<DWORD>(kb);
  return TRUE;
}
