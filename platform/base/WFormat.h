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

// The same for one line of a log: the format's own text, its line breaks included, stands as it
// is, while every character of a text or character argument for which IsEscapedInLine holds is
// written escaped ("\n", "\r", "\x1b", "\u2028"). A value, whatever it holds, so never starts a
// line of its own, nor reaches a terminal that shows the log as a control.
int WFormatLineV(wchar_t* buffer, std::size_t count, const wchar_t* format, va_list args);
int WFormatLine(wchar_t* buffer, std::size_t count, const wchar_t* format, ...);
std::wstring WFormatLineString(const wchar_t* format, ...);

// The control characters a value may not bring into a line: C0 but the tab, DEL, C1, the line and
// paragraph separators, and the bidirectional embeddings, overrides and isolates.
bool IsEscapedInLine(wchar_t c);

// Formats without a length limit of its own (for texts that are not the trace buffers).
std::wstring WFormatStringV(const wchar_t* format, va_list args);
std::wstring WFormatString(const wchar_t* format, ...);
