#include "platform/base/SharedMemory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/base/LastError.h"
#include "platform/base/TestHooks.h"
#include "platform/base/TextConv.h"

struct NamedSharedMemory {
  int fd = -1;
  std::size_t size = 0;
  std::string posixName;
};

namespace {

constexpr int kOpenAttempts = 50;

DWORD ErrorFromErrno(int error) {
  return (error == EACCES || error == EPERM) ? ERROR_ACCESS_DENIED : ERROR_NOT_SUPPORTED;
}

// A block left behind by another user, or readable by others, is never used: whoever can write
// it could steer what this user's processes do with it.
bool OwnedPrivately(const struct stat& st) {
  return st.st_uid == geteuid() && (st.st_mode & 077) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string NamedSharedMemoryPosixName(const wchar_t* name) {
  std::string posix = "/";
  for (char c : WideToUtf8(name != nullptr ? name : L"")) posix.push_back(c == '/' ? '_' : c);
  char user[32];
  std::snprintf(user, sizeof user, ".u%u", static_cast<unsigned>(geteuid()));
  posix += user;
  if (NepTestSharedMemorySuffix != nullptr) {
    const char* suffix = NepTestSharedMemorySuffix();
    if (suffix != nullptr)
      for (const char* p = suffix; *p != 0; ++p) posix.push_back(*p == '/' ? '_' : *p);
  }
  return posix;
}

NamedSharedMemory* CreateNamedSharedMemory(const wchar_t* name, std::size_t size) {
  std::string posixName = NamedSharedMemoryPosixName(name);
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    int fd = shm_open(posixName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
      SetLastError(ErrorFromErrno(errno));
      return nullptr;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !OwnedPrivately(st)) {
      close(fd);
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    bool existed;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      // No live process holds the block: whatever it holds is left over from ended processes.
      existed = false;
      if (fstat(fd, &st) != 0 || st.st_nlink == 0) {
        close(fd);  // its last holder removed it just now: open the name afresh
        continue;
      }
      if (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
        int error = errno;
        close(fd);
        SetLastError(ErrorFromErrno(error));
        return nullptr;
      }
      // Turning the lock into a shared one may let another opener in between; the block is
      // already cleared and the opener then finds it held (or clears an untouched block again).
      while (flock(fd, LOCK_SH) != 0 && errno == EINTR) {
      }
    } else {
      existed = true;
      // Waits while a first opener clears the block.
      int rc;
      while ((rc = flock(fd, LOCK_SH)) != 0 && errno == EINTR) {
      }
      if (rc != 0 || fstat(fd, &st) != 0) {
        int error = errno;
        close(fd);
        SetLastError(ErrorFromErrno(error));
        return nullptr;
      }
      if (st.st_nlink == 0) {
        close(fd);
        continue;
      }
      if (static_cast<std::size_t>(st.st_size) < size) {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
      }
    }
    auto* memory = new NamedSharedMemory;
    memory->fd = fd;
    memory->size = size;
    memory->posixName = posixName;
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return memory;
  }
  SetLastError(ERROR_ACCESS_DENIED);
  return nullptr;
}

void* MapNamedSharedMemory(NamedSharedMemory* memory) {
  if (memory == nullptr) return nullptr;
  void* view = mmap(nullptr, memory->size, PROT_READ | PROT_WRITE, MAP_SHARED, memory->fd, 0);
  if (view == MAP_FAILED) {
    SetLastError(ErrorFromErrno(errno));
    return nullptr;
  }
  return view;
}

void UnmapNamedSharedMemory(NamedSharedMemory* memory, void* view) {
  if (memory != nullptr && view != nullptr) munmap(view, memory->size);
}

void CloseNamedSharedMemory(NamedSharedMemory* memory) {
  if (memory == nullptr) return;
  // The last holder removes the name while it holds the block alone; an opener that got the old
  // block in between sees it unlinked and opens the name afresh.
  struct stat st {};
  if (flock(memory->fd, LOCK_EX | LOCK_NB) == 0 && fstat(memory->fd, &st) == 0 && st.st_nlink > 0)
    shm_unlink(memory->posixName.c_str());
  close(memory->fd);
  delete memory;
}
