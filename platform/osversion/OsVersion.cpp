#include "platform/osversion/OsVersion.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/base/LastError.h"

// Tests report a version of their own through this hook (in the test-only fake library): it
// answers the version to report, or null for the real one.
extern "C" __attribute__((weak, visibility("default"))) const OSVERSIONINFOA* NepInstalledOsVersion();

namespace {
constexpr DWORD kInvalidParameter = 87;
}

BOOL GetVersionExA(OSVERSIONINFOA* info) {
  if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
    SetLastError(kInvalidParameter);
    return FALSE;
  }
  if (NepInstalledOsVersion) {
    if (const OSVERSIONINFOA* installed = NepInstalledOsVersion()) {
      *info = *installed;
      info->dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
      return TRUE;
    }
  }
  utsname name{};
  if (::uname(&name) != 0) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  unsigned major = 0, minor = 0, build = 0;
  std::sscanf(name.release, "%u.%u.%u", &major, &minor, &build);
  info->dwMajorVersion = major;
  info->dwMinorVersion = minor;
  info->dwBuildNumber = build;
  info->dwPlatformId = VER_PLATFORM_LINUX;
  const std::string text = std::string(name.sysname) + " " + name.release;
  const std::size_t n = std::min(text.size(), sizeof info->szCSDVersion - 1);
  std::memcpy(info->szCSDVersion, text.data(), n);
  info->szCSDVersion[n] = '\0';
  return TRUE;
}
