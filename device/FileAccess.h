#pragma once
// Opening a container by its wide path. Paths cross to the file system as UTF-8, the system's
// 8-bit code page here.

#include <cstdio>
#include <string>

// Opens the file for reading in binary mode; nullptr when it cannot be opened or is no regular
// file (a FIFO, a device node or a directory is never read as a container). Never blocks.
std::FILE* OpenFileForReading(const std::wstring& path);
