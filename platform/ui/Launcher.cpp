#include "platform/ui/Launcher.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <mutex>
#include <thread>

#include "platform/base/TextConv.h"

extern char** environ;

namespace {
std::mutex g_Lock;
FileLauncher g_Launcher;

std::wstring AbsolutePath(const std::wstring& path) {
  if (!path.empty() && path[0] == L'/') return path;
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
  return Utf8ToWide(cwd) + L"/" + path;
}

BOOL StartDesktopOpener(const std::wstring& absolutePath) {
  const std::string file = WideToUtf8(absolutePath);
  char program[] = "xdg-open";
  // "--" is not understood by xdg-open; an absolute path never starts with "-" anyway.
  char* argv[] = {program, const_cast<char*>(file.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) return FALSE;
  // Reaped in the background: the opener may run as long as the user keeps the file open.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return TRUE;
}
}  // namespace

BOOL OpenFileWithDesktop(const std::wstring& path) {
  const std::wstring absolutePath = AbsolutePath(path);
  FileLauncher launcher;
  {
    std::lock_guard<std::mutex> lock(g_Lock);
    launcher = g_Launcher;
  }
  return launcher ? launcher(absolutePath) : StartDesktopOpener(absolutePath);
}

FileLauncher SetFileLauncher(FileLauncher launcher) {
  std::lock_guard<std::mutex> lock(g_Lock);
  FileLauncher previous = std::move(g_Launcher);
  g_Launcher = std::move(launcher);
  return previous;
}
