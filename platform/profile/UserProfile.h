#pragma once
// The program's settings of the current user, where the system kept them in the registry
// (HKEY_CURRENT_USER\Software\<company>\<program>\<section>): an INI file per program,
// $XDG_CONFIG_HOME/<company>/<program>.conf (XDG_CONFIG_HOME defaults to ~/.config), one
// [section] per registry key, integer values as decimal text.
//
// Reading follows the INI rules of the language files (names without regard to case, first
// section and key of a name count). Only a regular file of at most 64 KiB is read; anything else
// under the name (a FIFO, a device, a directory, a larger or unreadable file) counts as no settings
// and is never written over. Writing replaces the value in place and keeps every other line of the
// file byte for byte; a missing file, directory, section or key is created; a symbolic link is
// followed and its target written. Nothing here throws.

#include <string>

#include "platform/base/WinTypes.h"

// The file of a program's settings.
std::wstring UserProfilePath(const std::wstring& company, const std::wstring& program);

// The value as a registry DWORD read as int: decimal text with an optional sign; a number beyond
// 32 bits keeps its low 32 bits. def when the file, the section or the key is missing or the value
// is no number.
int GetUserProfileInt(const std::wstring& company, const std::wstring& program, const std::wstring& section,
                      const std::wstring& entry, int def);

// Writes the value as decimal text. FALSE when the file cannot be written or is no settings file
// (last error: access denied, or not found for a directory that cannot be made).
BOOL WriteUserProfileInt(const std::wstring& company, const std::wstring& program, const std::wstring& section,
                         const std::wstring& entry, int value);
