#pragma once
// Thread locale, the user's default language and the C run-time locale.
//
// Linux keeps no per-thread locale identifier and no user language in Windows terms: the thread
// locale is a thread-local identifier of ours, the user's language comes from the environment
// (LC_ALL, then LC_MESSAGES, then LANG, as POSIX ranks them), and the C run-time locale is a
// UTF-8 locale of the language, or C.UTF-8 where that one is not installed.

#include <cstddef>
#include <string>

#include "platform/base/WinTypes.h"

constexpr LANGID PRIMARYLANGID(LANGID language) { return static_cast<LANGID>(language & 0x3FF); }
constexpr LANGID SUBLANGID(LANGID language) { return static_cast<LANGID>(language >> 10); }
constexpr LANGID MAKELANGID(unsigned primary, unsigned sub) { return static_cast<LANGID>((sub << 10) | primary); }
constexpr LCID MAKELCID(LANGID language, unsigned sortOrder) { return (static_cast<LCID>(sortOrder) << 16) | language; }
constexpr unsigned SORT_DEFAULT = 0;
constexpr LANGID LANG_ENGLISH_US = 0x0409;

// The user's default locale from the environment. "C", "POSIX" and an unset environment give
// English (US); a language this table does not know gives 0.
LCID GetUserDefaultLCID();
// The same for one locale text ("de_CH.UTF-8@euro"); exposed so each form can be checked.
LCID LcidFromPosixLocale(const std::string& posixLocale);

// A thread starts in the user's default locale (English (US) when that is 0).
LCID GetThreadLocale();
BOOL SetThreadLocale(LCID locale);

// Sets the C run-time locale for all categories from one of the run-time's language names
// ("german", "chinese-traditional_taiwan.950", "english"): the name's language and country in
// UTF-8, or C.UTF-8 when that locale is not installed. A name the table does not know leaves the
// locale as it was and gives nullptr; otherwise the result is the locale now in force.
const char* CrtSetLocale(const char* runtimeName);
// The POSIX locale that a run-time language name asks for ("de_DE.UTF-8"), empty when unknown.
std::string PosixLocaleForRuntimeName(const char* runtimeName);

// The native name of a language ("Deutsch", "français"), as the locale information of the
// platform gives it. Copies at most count - 1 characters and terminates; returns the characters
// written with the terminator, or 0 when the language has no entry (last error 87).
constexpr DWORD LOCALE_SNATIVELANGNAME = 0x0004;
int GetLocaleInfoW(LCID locale, DWORD type, wchar_t* buffer, int count);
