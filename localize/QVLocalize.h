#pragma once
// CQVLocalize: the program's language. It picks the user's language once at start, looks texts up
// by string id in the language files next to the executable and in the program's string table,
// with fallbacks and a cache, sets the thread and C run-time locale, registers the language-file
// type with the desktop and builds the menu of the available languages.
//
// A looked-up text is never a format: where it goes into a formatted text or a trace line it is
// an argument of a fixed format (FormatText in localize/TextFormat.h takes literal formats only).

#include <array>
#include <string>
#include <unordered_map>

#include "localize/LanguageMenu.h"
#include "platform/base/WinTypes.h"

// What the set-up takes from its surroundings. The program uses the defaults; tests point the
// language files at a directory of their own and may leave the desktop alone.
struct LocalizeSetup {
  std::wstring ModuleDir;        // empty: the directory of the running executable
  bool RegisterFileType = true;  // register the language-file type with the desktop
};

struct LanguageFileRow {
  LANGID Language;
  const wchar_t* FileName;
};

constexpr std::size_t kLanguageCount = 32;
extern const std::array<LanguageFileRow, kLanguageCount> LanguageFileTable;

class CQVLocalize {
 public:
  // Text buffers of the lookup: at most 1023 characters and the terminator.
  static constexpr std::size_t kTextBufferChars = 1024;
  static constexpr std::size_t kCacheBuckets = 1009;

  CQVLocalize();
  explicit CQVLocalize(const LocalizeSetup& setup);
  virtual ~CQVLocalize();
  CQVLocalize(const CQVLocalize&) = delete;
  CQVLocalize& operator=(const CQVLocalize&) = delete;

  // The text of id, or an empty text when no source has it.
  std::wstring LoadText(UINT id);

  // The lookup's steps; buffers hold kTextBufferChars characters. Each gives 1 or 0.
  int LookupString(UINT id, wchar_t* buffer);
  int ReadLngString(BOOL withEnglish, UINT id, wchar_t* buffer);
  int ReadResourceString(UINT id, wchar_t* buffer, BOOL useList);
  int ReadStringTableEntry(UINT id, LANGID language, wchar_t* buffer);

  // Makes language the language in force: empties the cache, sets the thread locale and the C
  // run-time locale. Only construction and destruction call it.
  void SetLanguage(LANGID language);
  BOOL RegisterLngFileType();
  CLanguageMenu& CheckLanguageMenu();

  // The row of LanguageFileTable for a language: equal id first, else equal primary language;
  // -1 when none.
  static int MatchLanguageRow(LANGID language);

  LANGID m_CurrentLanguage = 0;
  LANGID m_StartLanguage = 0;
  std::wstring m_ModuleDir;
  std::unordered_map<UINT, std::wstring> m_StringCache;
  std::array<DWORD, kLanguageCount - 1> m_Availability{};  // rows 1 to 31
  CLanguageMenu m_LanguageMenu;

 private:
  void Construct(const LocalizeSetup& setup);
};
