#pragma once
// What the file system says about one path, without opening the file. The path is taken exactly
// as given: no wildcard expansion (a Windows file search would expand "*" and "?").

#include <cstdint>
#include <string>

#include "platform/base/WinTypes.h"

// The size of the file at path; FALSE when nothing is there or it cannot be asked (last error set).
BOOL QueryFileSize(const std::wstring& path, std::uint64_t* size);
