#pragma once
// Opening a file with the desktop's own program for its type (xdg-open), as the system opened
// its log file in the text editor. The opener is started with an argument vector and the file's
// absolute path, never through a shell, and is not waited for. Tests replace the launcher.

#include <functional>
#include <string>

#include "platform/base/WinTypes.h"

// Opens the file (a relative path counts from the current directory). TRUE when the opener was
// started; whether it could show the file is its own business.
BOOL OpenFileWithDesktop(const std::wstring& path);

// What OpenFileWithDesktop runs: it receives the absolute path. An empty function restores the
// desktop's opener. Gives the launcher installed before.
using FileLauncher = std::function<BOOL(const std::wstring& absolutePath)>;
FileLauncher SetFileLauncher(FileLauncher launcher);
