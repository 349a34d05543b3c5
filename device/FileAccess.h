#pragma once
// Opening a container by its wide path, and reading one whole for an update. Paths cross to the
// file system as the bytes of the name (FileNameToNative), whatever they are.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/base/WinTypes.h"

// Opens the file for reading in binary mode; nullptr when it cannot be opened or is no regular
// file (a FIFO, a device node or a directory is never read as a container). Never blocks.
std::FILE* OpenFileForReading(const std::wstring& path);

// A container as it was read when its update began. Every attempt of the download announces and
// sends these bytes, whatever the file holds by then: a newer file saved over it, or a file on a
// share replaced while the device is being updated, changes nothing that reaches the device.
struct ContainerFile {
  std::wstring Path;           // named in trace lines only
  std::uint64_t FileSize = 0;  // the size of the file as it was read
  std::vector<BYTE> Bytes;     // the whole file, or only its first bytes when it was too large
  bool Whole() const { return Bytes.size() == FileSize; }
};

// Reads the file, opened as OpenFileForReading opens it, into *container: all of it when it holds
// at most maxBytes, otherwise only its first headBytes (such a file is refused by its reader, which
// may still want to say why from its header). FALSE when it cannot be opened or read, when it
// ends before the size it had when it was opened (it changed while it was read), or when there is
// no memory for it.
BOOL ReadContainerFile(const std::wstring& path, std::uint64_t maxBytes, std::size_t headBytes,
                       ContainerFile* container);
