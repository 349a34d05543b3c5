#include "ReachableByAll.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <system_error>

namespace nep::test {

namespace fs = std::filesystem;

ReachableByAll::ReachableByAll(const std::vector<std::string>& paths) {
  // Every folder that a lookup of a path passes through: those of the path as written and those
  // that its symbolic links lead to. Sorted, a folder comes before the folders inside it.
  std::set<std::string> folders;
  for (const auto& given : paths) {
    std::error_code error;
    fs::path prefix = fs::absolute(given, error).lexically_normal();
    if (error) {
      m_Failure = given + ": " + error.message();
      return;
    }
    for (;; prefix = prefix.parent_path()) {
      const fs::path real = fs::weakly_canonical(prefix, error);
      if (!error)
        for (fs::path p = real; !p.empty(); p = p.parent_path()) {
          folders.insert(p.string());
          if (p == p.root_path()) break;
        }
      if (prefix == prefix.root_path() || prefix.empty()) break;
    }
  }
  for (const auto& folder : folders) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & S_IXOTH) != 0) continue;
    if (folder == "/") {
      m_Failure = "the root folder lets other users through nothing";
      return;
    }
    Cover cover{folder, {}};
    std::error_code error;
    for (const auto& item : fs::directory_iterator(folder, error)) {
      Entry entry;
      entry.name = item.path().filename().string();
      entry.path = item.path().string();
      struct stat entryStat {};
      if (::lstat(entry.path.c_str(), &entryStat) != 0) continue;  // gone meanwhile
      if (S_ISLNK(entryStat.st_mode)) {
        entry.linkTarget = fs::read_symlink(item.path(), error).string();
        if (error || entry.linkTarget.empty()) continue;
      }
      entry.isDirectory = S_ISDIR(entryStat.st_mode);
      cover.entries.push_back(std::move(entry));
    }
    if (error) {
      m_Failure = folder + ": " + error.message();
      return;
    }
    m_Covers.push_back(std::move(cover));
  }
}

namespace {

// "/proc/self/fd/<fd>": the file that descriptor holds, also where a mount now covers its path.
void FdPath(int fd, char (&out)[32]) {
  static constexpr char kPrefix[] = "/proc/self/fd/";
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + fd % 10);
    fd /= 10;
  } while (fd > 0 && n < static_cast<int>(sizeof digits));
  int at = 0;
  for (const char c : kPrefix)
    if (c != 0) out[at++] = c;
  while (n > 0) out[at++] = digits[--n];
  out[at] = 0;
}

bool Close(int fd, bool ok) {
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return ok;
}

}  // namespace

bool ReachableByAll::Enter() const noexcept {
  if (!m_Failure.empty()) {
    errno = EINVAL;
    return false;
  }
  if (m_Covers.empty()) return true;
  if (::unshare(CLONE_NEWNS) != 0) return false;
  // What is mounted from here on stays in this namespace, never reaching the machine's.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  for (const Cover& cover : m_Covers) {
    // Opened before the cover hides it: lookups from this descriptor still see what the folder holds.
    const int folder = ::open(cover.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return false;
    if (::mount("nep-reachable", cover.path.c_str(), "tmpfs", 0, "mode=0755") != 0) return Close(folder, false);
    for (const Entry& entry : cover.entries) {
      if (!entry.linkTarget.empty()) {
        if (::symlink(entry.linkTarget.c_str(), entry.path.c_str()) != 0) return Close(folder, false);
        continue;
      }
      const int source = ::openat(folder, entry.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
      if (source < 0) {
        if (errno == ENOENT) continue;  // removed since the plan was made
        return Close(folder, false);
      }
      bool made;
      if (entry.isDirectory) {
        made = ::mkdir(entry.path.c_str(), 0755) == 0;
      } else {
        const int file = ::open(entry.path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
        made = file >= 0 && Close(file, true);
      }
      char sourcePath[32];
      FdPath(source, sourcePath);
      if (!made || ::mount(sourcePath, entry.path.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
        Close(source, false);
        return Close(folder, false);
      }
      ::close(source);
    }
    ::close(folder);
  }
  return true;
}

}  // namespace nep::test
