#include "device/FileAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <new>

#include "platform/base/TextConv.h"

namespace {
bool IsRegularFile(const struct stat& info) { return S_ISREG(info.st_mode); }
}  // namespace

std::FILE* OpenFileForReading(const std::wstring& path) {
  if (path.empty()) return nullptr;
  const std::string name = FileNameToNative(path);
  // Opening a FIFO for reading waits for a writer, and a device node may wait for anything or act
  // on being opened: the user-interface thread would hang in open for good. Such a file is refused
  // before it is opened, and the open does not block, in case the name has changed hands since.
  struct stat info {};
  if (::stat(name.c_str(), &info) != 0 || !IsRegularFile(info)) return nullptr;
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  if (::fstat(fd, &info) != 0 || !IsRegularFile(info)) {
    ::close(fd);
    return nullptr;
  }
  // Reads of a regular file never wait; the flag is dropped all the same, as a plain open has it.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* file = ::fdopen(fd, "rb");
  if (!file) ::close(fd);
  return file;
}

BOOL ReadContainerFile(const std::wstring& path, std::uint64_t maxBytes, std::size_t headBytes,
                       ContainerFile* container) {
  container->Path = path;
  container->FileSize = 0;
  container->Bytes.clear();
  std::FILE* file = OpenFileForReading(path);
  if (!file) return FALSE;
  struct stat info {};
  if (::fstat(::fileno(file), &info) != 0 || info.st_size < 0) {
    std::fclose(file);
    return FALSE;
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  const std::uint64_t wanted = size <= maxBytes ? size : std::min<std::uint64_t>(size, headBytes);
  try {
    container->Bytes.resize(static_cast<std::size_t>(wanted));
  } catch (const std::bad_alloc&) {
    std::fclose(file);
    container->Bytes.clear();
    return FALSE;
  }
  const std::size_t got = wanted > 0 ? std::fread(container->Bytes.data(), 1, container->Bytes.size(), file) : 0;
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  // A file that ended before the size it had when it was opened changed while it was read (or
  // never had the bytes it claimed): what was read of it is no container to send.
  if (failed || got < wanted) {
    container->Bytes.clear();
    return FALSE;
  }
  container->FileSize = size;
  return TRUE;
}
