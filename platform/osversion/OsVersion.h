#pragma once
// The operating system's version in the form of the Windows version query. Linux reports itself
// as a platform of its own (neither the Windows 9x nor the NT family) with the kernel's version.

#include "platform/base/WinTypes.h"

struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;  // 148, set by the caller
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  char szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFOA) == 148);

constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
constexpr DWORD VER_PLATFORM_LINUX = 0x4C4E5800;  // "LNX"

// FALSE when the size field is not 148 or the version cannot be read.
BOOL GetVersionExA(OSVERSIONINFOA* info);
