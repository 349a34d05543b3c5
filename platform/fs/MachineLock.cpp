#include "platform/fs/MachineLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/TestHooks.h"

namespace {

// Readable by all: flock needs only a descriptor open for reading, so every user's program can
// take the lock of a file that another user's program made.
constexpr mode_t kLockFileMode = 0644;
// Each pass that finds the file replaced by a holder who let go tries again; the bound only
// keeps a pathological churn of holders from spinning for good.
constexpr int kOpenAttempts = 16;

std::string LockDirectory() {
  struct stat info {};
  if (::stat("/run/lock", &info) == 0 && S_ISDIR(info.st_mode)) return "/run/lock";
  return "/tmp";
}

std::string FileNameOf(const std::wstring& name) {
  std::string file = "NepInstaller-";
  for (wchar_t c : name) {
    const bool keep = (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || c == L'.' ||
                      c == L'-' || c == L'_';
    file += keep ? static_cast<char>(c) : '_';
  }
  // Test programs take locks of their own names, so that tests running side by side with the same
  // simulated device never meet.
  if (NepTestMachineLockSuffix != nullptr) {
    const char* suffix = NepTestMachineLockSuffix();
    if (suffix != nullptr) file += suffix;
  }
  return file + ".lock";
}

}  // namespace

CMachineLock::~CMachineLock() { Unlock(); }

CMachineLock::Result CMachineLock::TryLock(const std::wstring& name) {
  Unlock();
  const std::string path = LockDirectory() + "/" + FileNameOf(name);
  // The directory is writable by everyone: the last component is never followed (a link planted
  // there would make the lock a file of the planter's choice), and opening does not block (a FIFO
  // planted there would stall the update). An existing file is opened without O_CREAT, which a
  // sticky directory refuses on another user's file where protected_regular is set.
  constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    int fd = ::open(path.c_str(), kFlags);
    if (fd < 0 && errno == ENOENT) {
      fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, kLockFileMode);
      if (fd < 0 && errno == EEXIST) continue;
      if (fd >= 0) ::fchmod(fd, kLockFileMode);  // whatever the umask left
    }
    if (fd < 0) return Result::Unavailable;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
      ::close(fd);
      return Result::Unavailable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::close(fd);
      return error == EWOULDBLOCK ? Result::Busy : Result::Unavailable;
    }
    // A holder removes the file as it lets go: a lock taken on a file that is no longer under the
    // name (or another file now is) locks nothing that others see.
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0 || named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
      ::close(fd);
      continue;
    }
    m_Fd = fd;
    m_Path = path;
    return Result::Taken;
  }
  return Result::Unavailable;
}

void CMachineLock::Unlock() {
  if (m_Fd < 0) return;
  // Removed while still held, so that nobody takes the lock on the file on its way out. In a
  // sticky directory only its owner may remove it; another user's file simply stays.
  ::unlink(m_Path.c_str());
  ::close(m_Fd);
  m_Fd = -1;
  m_Path.clear();
}
