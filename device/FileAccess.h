#pragma once
// Opening a container by its wide path. Paths cross to the file system as the bytes of the name
// (FileNameToNative), whatever they are.

#include <cstdio>
#include <string>

// Opens the file for reading in binary mode; nullptr when it cannot be opened or is no regular
// file (a FIFO, a device node or a directory is never read as a container). Never blocks.
std::FILE* OpenFileForReading(const std::wstring& path);
