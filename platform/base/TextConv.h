#pragma once
// Conversions between the program's wide text (wchar_t, UTF-32 here), UTF-16 (the layout of texts
// kept in shared memory) and UTF-8, which stands in for the system's 8-bit ANSI code page.
// Malformed input becomes U+FFFD; nothing throws.

#include <cstddef>
#include <string>
#include <string_view>

std::string WideToUtf8(std::wstring_view text);
std::wstring Utf8ToWide(std::string_view text);
std::u16string WideToUtf16(std::wstring_view text);
std::wstring Utf16ToWide(std::u16string_view text);

// Fixed-buffer forms for paths that must not allocate. Each writes whole characters only, cuts at
// the buffer (count includes the terminating NUL) and always terminates when count > 0; the result
// is the number of units written without the NUL. The source ends at its NUL.
std::size_t WideToUtf8(const wchar_t* text, char* buffer, std::size_t count);
std::size_t WideToUtf16(const wchar_t* text, char16_t* buffer, std::size_t count);
std::size_t Utf16ToWide(const char16_t* text, wchar_t* buffer, std::size_t count);

// File names: a Linux name is any run of bytes, UTF-8 or not. The wide form of a name decodes its
// UTF-8 and keeps each byte that is no part of a well-formed character as U+DC80 to U+DCFF (a lone
// low surrogate, which no decoded character can be), so that FileNameToNative gives back exactly
// the bytes the name had. For a name in UTF-8 both are the same as the conversions above.
std::wstring NativeToFileName(std::string_view bytes);
std::string FileNameToNative(std::wstring_view name);

// Decodes one UTF-8 character at text[*pos] (pos advances past it, by one byte for a malformed
// sequence, which yields U+FFFD). Requires *pos < length.
char32_t DecodeUtf8(const char* text, std::size_t length, std::size_t* pos);
