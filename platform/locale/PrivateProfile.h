#pragma once
// Reading of INI files ("private profiles") and the shell's file-existence test.
//
// The reader follows the platform's lookup rules: section and key names are matched without
// regard to case and without surrounding blanks, the first section of a name and the first key
// in it count, a value loses its surrounding blanks and one pair of enclosing quotes, and lines
// may end in CR LF, LF or CR. A file with a UTF-16 byte-order mark (either byte order) is read as
// UTF-16, every other file as UTF-8 (a UTF-8 byte-order mark is skipped); bytes that are no valid
// UTF-8 read as U+FFFD.

#include <string>
#include <string_view>

#include "platform/base/WinTypes.h"

// Copies the value of key in section, or def when the file, the section or the key is missing,
// into buffer: at most size - 1 characters, always terminated when size > 0. Returns the number
// of characters copied without the terminator.
DWORD GetPrivateProfileStringW(const wchar_t* section, const wchar_t* key, const wchar_t* def, wchar_t* buffer,
                               DWORD size, const wchar_t* fileName);

// The lookup of the reader over a file's bytes already read: the value of key in section, false
// when the section or the key is missing.
bool FindProfileValue(std::string_view fileBytes, const wchar_t* section, const wchar_t* key, std::wstring& value);

// TRUE when a file or directory of that name exists.
BOOL PathFileExistsW(const wchar_t* path);

// The full path of the running program's executable into buffer (at most size - 1 characters,
// terminated); returns the characters copied, 0 on failure.
DWORD GetModuleFileNameW(void* module, wchar_t* buffer, DWORD size);

// Path separator of this platform, used where the system joins a directory and a file name.
constexpr wchar_t kPathSeparator = L'/';
