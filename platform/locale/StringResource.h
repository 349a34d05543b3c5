#pragma once
// String-table resources of the program, found by language like the platform's resource lookup.
//
// A string table is a set of blocks, one per block number and language; block n holds the texts
// of the ids (n - 1) * 16 to (n - 1) * 16 + 15 as 16 entries, each a count of UTF-16 code units
// followed by that many units (no terminator; count 0 for an empty entry). The program's table is
// generated at build time from its resource text file (nep_add_string_table).

#include <cstddef>
#include <cstdint>

#include "platform/base/WinTypes.h"

struct StringTableBlock {
  LANGID Language;
  WORD BlockId;
  const std::uint16_t* Data;
  std::size_t Units;
};

// Blocks sorted by language, then block number.
struct StringTableResource {
  const StringTableBlock* Blocks;
  std::size_t Count;
};

// The table of the program that is linked (the generated nep_strings library).
extern const StringTableResource g_ProgramStringTable;

// The table that the lookups below read; the program's own unless a test installed another.
// Returns the table in force before.
const StringTableResource* SetModuleStringTable(const StringTableResource* table);

constexpr LANGID LANG_NEUTRAL_DEFAULT = 0x0000;
constexpr LANGID LANG_USER_DEFAULT = 0x0400;
constexpr LANGID LANG_SYSTEM_DEFAULT = 0x0800;

// The block with this number in exactly this language (FindResourceExW with RT_STRING and
// LoadResource), or nullptr. The neutral values resolve as this platform's resource lookup does:
// 0x0000 takes the neutral block, else the block in the first language of the table that has it;
// 0x0400 and 0x0800 take the block in the user's default language (Linux keeps no system language
// apart from the process's environment).
const StringTableBlock* FindStringTableBlock(WORD blockId, LANGID language);

// Copies count UTF-16 units of a string-table entry into buffer, a surrogate pair as one
// character: at most max - 1 characters, terminated. Returns the characters written.
std::size_t CopyUtf16Units(const std::uint16_t* units, std::size_t count, wchar_t* buffer, std::size_t max);

// The framework's ordinary string loader (LoadStringW): the text of id in the language the
// platform chooses by default (as for 0x0000 above), at most bufferMax - 1 characters,
// terminated. Returns the characters copied; 0 when the id has no text.
int LoadStringW(UINT id, wchar_t* buffer, int bufferMax);
