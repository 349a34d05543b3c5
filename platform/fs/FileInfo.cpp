/*
 * Reports a file's size by calling stat on the path's native form; on failure it sets a last error
 * from errno and returns FALSE.
 */
#include "platform/fs/FileInfo.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/base/LastError.h"
#include "platform/base/TextConv.h"

BOOL QueryFileSize(const std::wstring& path, std::uint64_t* size) {
  struct stat info {};
  if (::stat(FileNameToNative(path).c_str(), &info) != 0) {
    SetLastError(errno == EACCES ? ERROR_ACCESS_DENIED : 2 /* file not found */);
    return FALSE;
  }
  *size = static_cast<std::uint64_t>(info.st_size);
  return TRUE;
}
