#pragma once
// The program's settings of the current user, where the system kept them in the registry
// (HKEY_CURRENT_USER\Software\<company>\<program>\<section>): an INI file per program,
// $XDG_CONFIG_HOME/<company>/<program>.conf (XDG_CONFIG_HOME defaults to ~/.config), one
// [section] per registry key, integer values as decimal text.
//
// Reading follows the INI rules of the language files (names without regard to case, first
// section and key of a name count). Writing replaces the value in place and keeps every other
// line of the file as it was; a missing file, directory, section or key is created.

#include <string>

#include "platform/base/WinTypes.h"

// The file of a program's settings.
std::wstring UserProfilePath(const std::wstring& company, const std::wstring& program);

// The value as a registry DWORD read as int: decimal text with an optional sign; a number beyond
// 32 bits keeps its low 32 bits. def when the file, the section or the key is missing or the value
// is no number.
int GetUserProfileInt(const std::wstring& company, const std::wstring& program, const std::wstring& section,
                      const std::wstring& entry, int def);

// Writes the value as decimal text. FALSE when the file cannot be written (errno in last-error
// terms: access denied or not found).
BOOL WriteUserProfileInt(const std::wstring& company, const std::wstring& program, const std::wstring& section,
                         const std::wstring& entry, int value);
