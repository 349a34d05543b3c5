/*
 * Resolves string-table blocks in the installed table and extracts single texts from them.
 * FindExact binary-searches the sorted blocks, and FindInAnyLanguage falls back to the first block
 * with the number. LoadStringW walks a block's length-prefixed entries, and CopyUtf16Units
 * converts the chosen one.
 */
#include "platform/locale/StringResource.h"

#include <algorithm>

#include "platform/locale/Locale.h"

namespace {

const StringTableResource* g_ModuleTable = &g_ProgramStringTable;

const StringTableBlock* FindExact(WORD blockId, LANGID language) {
  const StringTableResource* table = g_ModuleTable;
  if (table == nullptr || table->Blocks == nullptr) {
    return nullptr;
  }
  const StringTableBlock* begin = table->Blocks;
  const StringTableBlock* end = begin + table->Count;
  // lower_bound relies on the blocks being ordered by language, then block number, and the
  // comparator must match that order exactly.
  const StringTableBlock* found =
      std::lower_bound(begin, end, std::pair<LANGID, WORD>(language, blockId),
                       [](const StringTableBlock& block, const std::pair<LANGID, WORD>& key) {
                         return block.Language != key.first ? block.Language < key.first : block.BlockId < key.second;
                       });
  return found != end && found->Language == language && found->BlockId == blockId ? found : nullptr;
}

const StringTableBlock* FindInAnyLanguage(WORD blockId) {
  if (const StringTableBlock* neutral = FindExact(blockId, LANG_NEUTRAL_DEFAULT)) {
    return neutral;
  }
  const StringTableResource* table = g_ModuleTable;
  // Blocks are sorted by language, so this linear scan yields the block of the lowest language id
  // that has the number.
  for (std::size_t i = 0; table != nullptr && i < table->Count; ++i) {
    if (table->Blocks[i].BlockId == blockId) {
      return &table->Blocks[i];
    }
  }
  return nullptr;
}

}  // namespace

const StringTableResource* SetModuleStringTable(const StringTableResource* table) {
  const StringTableResource* previous = g_ModuleTable;
  g_ModuleTable = table;
  return previous;
}

const StringTableBlock* FindStringTableBlock(WORD blockId, LANGID language) {
  switch (language) {
    case LANG_NEUTRAL_DEFAULT:
      return FindInAnyLanguage(blockId);
    case LANG_USER_DEFAULT:
    case LANG_SYSTEM_DEFAULT:
      // The low 16 bits of the locale identifier are its language.
      return FindExact(blockId, static_cast<LANGID>(GetUserDefaultLCID() & 0xFFFF));
    default:
      return FindExact(blockId, language);
  }
}

int LoadStringW(UINT id, wchar_t* buffer, int bufferMax) {
  if (buffer == nullptr || bufferMax <= 0) {
    return 0;
  }
  buffer[0] = L'\0';
  // An id maps to block id / 16 + 1 and entry id % 16, so id 35 reads entry 3 of block 3.
  const StringTableBlock* block = FindInAnyLanguage(static_cast<WORD>(id / 16 + 1));
  if (block == nullptr) {
    return 0;
  }
  // Walk to the entry; a block that ends early holds no further texts.
  std::size_t pos = 0;
  for (unsigned index = 0; index < id % 16; ++index) {
    if (pos >= block->Units) {
      return 0;
    }
    // Each entry is its count unit plus that many units, so skipping one adds 1 + count.
    pos += 1 + block->Data[pos];
  }
  if (pos >= block->Units) {
    return 0;
  }
  // The count is clamped to the units left in the block, so the copy never reads past the block's
  // end.
  std::size_t count = std::min<std::size_t>(block->Data[pos], block->Units - pos - 1);
  return static_cast<int>(CopyUtf16Units(block->Data + pos + 1, count, buffer, static_cast<std::size_t>(bufferMax)));
}

std::size_t CopyUtf16Units(const std::uint16_t* units, std::size_t count, wchar_t* buffer, std::size_t max) {
  if (buffer == nullptr || max == 0) {
    return 0;
  }
  std::size_t written = 0;
  for (std::size_t i = 0; i < count && written < max - 1; ++i) {
    unsigned unit = units[i];
    // A high surrogate followed by a low one combines into one character: D83D DE00 gives 0x1F600.
    // An unpaired surrogate is copied as it is.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      unit = 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
      ++i;
    }
    buffer[written++] = static_cast<wchar_t>(unit);
  }
  buffer[written] = L'\0';
  return written;
}
