#pragma once
// The one formatter for the system's printf formats, which follow the Windows wide convention:
// in a wide format "%s" is wide text, "%S" is 8-bit text, "%hX" a 16-bit value. The result is
// cut at the buffer's end and always NUL-terminated (count > 0).

#include <cstdarg>
#include <cstddef>
#include <string>

// Returns the number of characters written (without the NUL); a cut result returns count - 1.
int WFormatV(wchar_t* buffer, std::size_t count, const wchar_t* format, va_list args);
int WFormat(wchar_t* buffer, std::size_t count, const wchar_t* format, ...);

// Formats without a length limit of its own (for texts that are not the trace buffers).
std::wstring WFormatStringV(const wchar_t* format, va_list args);
std::wstring WFormatString(const wchar_t* format, ...);
