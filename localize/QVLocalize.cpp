/*
 * Finds program texts by string id and holds the language state they depend on. Construction fixes
 * the language once, sets the locales through SetLanguage, notes which table languages have a file
 * or a string-table block, and fills the menu from that. LookupString answers from a cache that
 * SetLanguage empties, and each text it returns is cut to 1023 characters.
 */
#include "localize/QVLocalize.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>

#include "platform/locale/Locale.h"
#include "platform/locale/MimeRegistration.h"
#include "platform/locale/PrivateProfile.h"
#include "platform/locale/StringResource.h"

// Row 0 is the neutral entry, so the availability array and the menu start at row 1, and
// m_Availability[i - 1] belongs to row i. MatchLanguageRow takes the first row that fits, so the
// row order decides which file a primary-language match gets.
const std::array<LanguageFileRow, kLanguageCount> LanguageFileTable = {{
    {0x0000, L"Neutral.lng"},    {0x0405, L"Czech.lng"},      {0x0406, L"Danish.lng"},     {0x0407, L"German.lng"},
    {0x0425, L"Estonian.lng"},   {0x0809, L"English.lng"},    {0x0409, L"English_US.lng"}, {0x040A, L"Spanish.lng"},
    {0x040C, L"French.lng"},     {0x041A, L"Croatian.lng"},   {0x0410, L"Italian.lng"},    {0x0426, L"Latvian.lng"},
    {0x0427, L"Lithuanian.lng"}, {0x0413, L"Dutch.lng"},      {0x040E, L"Hungarian.lng"},  {0x0414, L"Norwegian.lng"},
    {0x0415, L"Polish.lng"},     {0x0816, L"Portuguese.lng"}, {0x0418, L"Romanian.lng"},   {0x041B, L"Slovak.lng"},
    {0x0424, L"Slovenian.lng"},  {0x040B, L"Finnish.lng"},    {0x041D, L"Swedish.lng"},    {0x041F, L"Turkish.lng"},
    {0x0408, L"Greek.lng"},      {0x0419, L"Russian.lng"},    {0x0804, L"Chinese.lng"},    {0x0404, L"ChinTrad.lng"},
    {0x0401, L"Arabic.lng"},     {0x0402, L"Bulgarian.lng"},  {0x040D, L"Hebrew.lng"},     {0x0411, L"Japanese.lng"},
}};

namespace {

constexpr wchar_t kEnglishFile[] = L"English.lng";
constexpr wchar_t kStringsSection[] = L"Strings";
// Ids from here on are the framework's own texts: "prompt\ntool tip" pairs.
constexpr UINT kFrameworkIdBase = 0xE000;
// The one language the program's string table is stored under: the fallback list ends with it, so
// the program's own texts are found whatever the user's language.
constexpr LANGID kProgramTableLanguage = 0x0407;
// ReadResourceString tries these in this order when it is asked for its list, after the current
// language has failed.
constexpr LANGID kFallbackLanguages[] = {0x0809, 0x0409, 0x0000, 0x0400, 0x0800, kProgramTableLanguage};

// Copies at most 1023 characters and terminates.
void CopyText(wchar_t* buffer, const wchar_t* text) {
  // A 2000-character text keeps its first 1023 characters, and buffer[1023] gets the terminator,
  // so every buffer must hold kTextBufferChars.
  std::size_t length = std::min(std::wcslen(text), CQVLocalize::kTextBufferChars - 1);
  std::wmemcpy(buffer, text, length);
  buffer[length] = L'\0';
}

std::wstring JoinPath(const std::wstring& dir, const wchar_t* fileName) { return dir + kPathSeparator + fileName; }

// "\n", "\t" and "\\" written in a language file: the backslash becomes a blank and the letter
// the character, so the text keeps its length.
void ResolveEscapes(wchar_t* text) {
  // The four characters a, backslash, n, b become a, blank, line feed, b. A backslash before any
  // other letter, or in the last place, stays as it is.
  std::size_t n = std::wcslen(text);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (text[i] != L'\\') {
      continue;
    }
    wchar_t replacement = text[i + 1] == L'\\' ? L'\\' : text[i + 1] == L'n' ? L'\n' : text[i + 1] == L't' ? L'\t' : 0;
    if (replacement != 0) {
      text[i + 1] = replacement;
      text[i] = L' ';
    }
  }
}

// The C run-time's name for the language of a language id.
const char* RuntimeLocaleName(LANGID language) {
  // Only primary language 0x04 looks at the full id: 0x0404 gets the traditional name and every
  // other such id the simplified one. Primaries with no case, English among them, get "english".
  switch (PRIMARYLANGID(language)) {
    case 0x01:
      return "arabic";
    case 0x02:
      return "bulgarian";
    case 0x04:
      return language == 0x0404 ? "chinese-traditional_taiwan.950" : "chinese-simplified_pr-china.936";
    case 0x05:
      return "czech";
    case 0x06:
      return "danish";
    case 0x07:
      return "german";
    case 0x08:
      return "greek";
    case 0x0A:
      return "spanish";
    case 0x0B:
      return "finnish";
    case 0x0C:
      return "french";
    case 0x0D:
      return "hebrew";
    case 0x0E:
      return "hungarian";
    case 0x10:
      return "italian";
    case 0x11:
      return "japanese";
    case 0x13:
      return "dutch";
    case 0x14:
      return "norwegian";
    case 0x15:
      return "polish";
    case 0x16:
      return "portuguese";
    case 0x18:
      return "romanian";
    case 0x19:
      return "russian";
    case 0x1A:
      return "croatian";
    case 0x1B:
      return "slovak";
    case 0x1D:
      return "swedish";
    case 0x1F:
      return "turkish";
    case 0x24:
      return "slovenian";
    case 0x25:
      return "estonian";
    case 0x26:
      return "latvian";
    case 0x27:
      return "lithuanian";
    default:
      return "english";
  }
}

// Whether the program's string table carries a language: a string-table block named by one of
// these numbers in exactly that language.
bool ResourcesCarryLanguage(LANGID language) {
  for (WORD name : {WORD{100}, WORD{101}, WORD{102}, WORD{1000}, WORD{32768}}) {
    if (FindStringTableBlock(name, language) != nullptr) {
      return true;
    }
  }
  return false;
}

}  // namespace

CQVLocalize::CQVLocalize() { Construct(LocalizeSetup{}); }

CQVLocalize::CQVLocalize(const LocalizeSetup& setup) { Construct(setup); }

void CQVLocalize::Construct(const LocalizeSetup& setup) {
  // Without a given directory, the executable's path is cut at its last separator. A path with no
  // separator leaves the directory empty.
  if (!setup.ModuleDir.empty()) {
    m_ModuleDir = setup.ModuleDir;
  } else {
    wchar_t path[4096] = {};
    GetModuleFileNameW(nullptr, path, 4096);
    m_ModuleDir = path;
    std::size_t slash = m_ModuleDir.rfind(kPathSeparator);
    m_ModuleDir.erase(slash == std::wstring::npos ? 0 : slash);
  }
  m_StringCache.rehash(kCacheBuckets);

  // Only the low 16 bits are kept. The thread locale read here is what the destructor puts back,
  // and a user default of 0 falls back to it.
  m_StartLanguage = static_cast<LANGID>(GetThreadLocale() & 0xFFFF);
  m_CurrentLanguage = static_cast<LANGID>(GetUserDefaultLCID() & 0xFFFF);
  if (m_CurrentLanguage == 0) {
    m_CurrentLanguage = m_StartLanguage;
  }
  // Snaps to the table's id. 0x0C09 equals no row, but it shares primary 0x09 with row 0x0809, so
  // English.lng's id is used. An id with no match is kept as it is.
  int row = MatchLanguageRow(m_CurrentLanguage);
  if (row >= 0) {
    m_CurrentLanguage = LanguageFileTable[row].Language;
  }
  SetLanguage(m_CurrentLanguage);

  if (setup.RegisterFileType) {
    RegisterLngFileType();
  }

  // Bit 0x01 means the language file lies in the module directory. Bit 0x02 means the string table
  // has a block in exactly that language. A row with neither bit stays 0.
  for (std::size_t i = 1; i < kLanguageCount; ++i) {
    DWORD& availability = m_Availability[i - 1];
    availability = 0;
    if (PathFileExistsW(JoinPath(m_ModuleDir, LanguageFileTable[i].FileName).c_str())) {
      availability |= 0x01;
    }
    if (ResourcesCarryLanguage(LanguageFileTable[i].Language)) {
      availability |= 0x02;
    }
  }

  m_LanguageMenu.Create();
  for (std::size_t i = 1; i < kLanguageCount; ++i) {
    // Only languages with a file or a table block get an item. The item's command id is the
    // language id, which is what CheckLanguageMenu matches on.
    if (m_Availability[i - 1] == 0) {
      continue;
    }
    wchar_t name[128] = {};
    if (GetLocaleInfoW(LanguageFileTable[i].Language, LOCALE_SNATIVELANGNAME, name, 128) == 0) {
      // No native name known: the language file's name stands for the language.
      std::wstring stem = LanguageFileTable[i].FileName;
      // "ChinTrad.lng" gives "ChinTrad". The stem is cut to 127 characters so that it fits name.
      CopyText(name, stem.substr(0, stem.find(L'.')).substr(0, 127).c_str());
    }
    // Wide characters are whole characters here: there are no lead bytes to leave alone.
    name[0] = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(name[0])));
    m_LanguageMenu.AppendString(LanguageFileTable[i].Language, name);
  }
}

CQVLocalize::~CQVLocalize() {
  // Puts the start locale back while the menu is still valid, so SetLanguage also updates the
  // check marks before the menu is destroyed.
  SetLanguage(m_StartLanguage);
  m_LanguageMenu.Destroy();
}

int CQVLocalize::MatchLanguageRow(LANGID language) {
  for (std::size_t i = 0; i < kLanguageCount; ++i) {
    if (LanguageFileTable[i].Language == language) {
      return static_cast<int>(i);
    }
  }
  for (std::size_t i = 0; i < kLanguageCount; ++i) {
    if (PRIMARYLANGID(LanguageFileTable[i].Language) == PRIMARYLANGID(language)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

std::wstring CQVLocalize::LoadText(UINT id) {
  wchar_t buffer[kTextBufferChars] = {};
  // An empty result stands both for no source and for a found empty text, such as a framework text
  // whose second line is empty.
  if (!LookupString(id, buffer)) {
    return std::wstring();
  }
  return buffer;
}

int CQVLocalize::LookupString(UINT id, wchar_t* buffer) {
  if (buffer == nullptr) {
    return 0;
  }
  // Only found texts are cached, so an id that no source has is searched again on each call.
  auto cached = m_StringCache.find(id);
  if (cached != m_StringCache.end()) {
    CopyText(buffer, cached->second.c_str());
    return 1;
  }
  wchar_t work[kTextBufferChars] = {};

  // Framework ids come from LoadStringW alone, and a text with no line feed counts as missing.
  // Other ids try four sources in turn: the current language's file, the string table in the
  // current language, the files with English added, and the string table with the fallback list.
  // The first hit wins.
  if (id >= kFrameworkIdBase) {
    if (LoadStringW(id, work, static_cast<int>(kTextBufferChars)) <= 0 || work[0] == L'\0') {
      return 0;
    }
    const wchar_t* lineFeed = std::wcschr(work, L'\n');
    if (lineFeed == nullptr) {
      return 0;
    }
    // Keeps the part between the first and second line feed: "Open a file\nOpen" yields "Open".
    std::wstring second(lineFeed + 1);
    second.erase(std::min(second.find(L'\n'), second.size()));
    CopyText(work, second.c_str());
  } else if (!ReadLngString(FALSE, id, work) && !ReadResourceString(id, work, FALSE) &&
             !ReadLngString(TRUE, id, work) && !ReadResourceString(id, work, TRUE)) {
    return 0;
  }

  CopyText(buffer, work);
  m_StringCache[id] = work;
  return 1;
}

int CQVLocalize::ReadLngString(BOOL withEnglish, UINT id, wchar_t* buffer) {
  // No matching row means the English file. With withEnglish set, the English file is tried
  // second, even when it is the same file.
  int row = MatchLanguageRow(m_CurrentLanguage);
  const wchar_t* fileName = row >= 0 ? LanguageFileTable[row].FileName : kEnglishFile;
  const std::wstring candidates[] = {JoinPath(m_ModuleDir, fileName), JoinPath(m_ModuleDir, kEnglishFile)};

  wchar_t decimalKey[16];
  wchar_t hexKey[16];
  // Each id is looked for under two keys: 1506 is tried as "1506" and then as "0x5e2".
  std::swprintf(decimalKey, 16, L"%d", static_cast<int>(id));
  std::swprintf(hexKey, 16, L"0x%x", id);

  for (int i = 0; i < (withEnglish ? 2 : 1); ++i) {
    const wchar_t* path = candidates[i].c_str();
    if (!PathFileExistsW(path)) {
      buffer[0] = L'\0';
      continue;
    }
    // An empty value reads as 0 characters and counts as missing, so the search moves on.
    if (GetPrivateProfileStringW(kStringsSection, decimalKey, L"", buffer, kTextBufferChars, path) == 0 &&
        GetPrivateProfileStringW(kStringsSection, hexKey, L"", buffer, kTextBufferChars, path) == 0) {
      continue;
    }
    ResolveEscapes(buffer);
    return 1;
  }
  return 0;
}

int CQVLocalize::ReadResourceString(UINT id, wchar_t* buffer, BOOL useList) {
  if (buffer == nullptr) {
    return 0;
  }
  if (ReadStringTableEntry(id, m_CurrentLanguage, buffer)) {
    return 1;
  }
  if (useList) {
    for (LANGID language : kFallbackLanguages) {
      if (ReadStringTableEntry(id, language, buffer)) {
        return 1;
      }
    }
  }
  buffer[0] = L'\0';
  return 0;
}

int CQVLocalize::ReadStringTableEntry(UINT id, LANGID language, wchar_t* buffer) {
  // A block holds 16 entries. Id 1506 lies in block 95 (1506 / 16 + 1) at index 2 (1506 % 16).
  const StringTableBlock* block = FindStringTableBlock(static_cast<WORD>(id / 16 + 1), language);
  if (block == nullptr) {
    return 0;
  }
  std::size_t pos = 0;
  // Each entry is a count followed by that many units, and the walk skips earlier entries by their
  // counts. Each count is cut to the units left, so the walk stays inside Units.
  for (unsigned index = 0; index < 16 && pos < block->Units; ++index) {
    std::size_t count = std::min<std::size_t>(block->Data[pos], block->Units - pos - 1);
    if (index == id % 16) {
      // A zero count is an entry with no text, so the caller goes on to its next source.
      if (count == 0) {
        return 0;
      }
      CopyUtf16Units(block->Data + pos + 1, count, buffer, kTextBufferChars);
      return 1;
    }
    pos += 1 + count;
  }
  return 0;
}

void CQVLocalize::SetLanguage(LANGID language) {
  // The cache is emptied because its texts belong to the previous language.
  m_CurrentLanguage = language;
  m_StringCache.clear();
  SetThreadLocale(MAKELCID(language, SORT_DEFAULT));
  CrtSetLocale(RuntimeLocaleName(language));
  if (m_LanguageMenu.IsMenu()) {
    CheckLanguageMenu();
  }
}

CLanguageMenu& CQVLocalize::CheckLanguageMenu() {
  for (std::size_t i = 1; i < kLanguageCount; ++i) {
    // An item is checked exactly when its command id equals the current language. The table's ids
    // are distinct, so at most one item is checked.
    m_LanguageMenu.CheckItem(LanguageFileTable[i].Language, LanguageFileTable[i].Language == m_CurrentLanguage);
  }
  return m_LanguageMenu;
}

BOOL CQVLocalize::RegisterLngFileType() {
  wchar_t extension[16];
  // Builds ".lng". The loop then collapses any doubled dot before the text is used as the
  // extension.
  std::swprintf(extension, 16, L".%ls", L"lng");
  std::wstring key = extension;
  for (std::size_t dots; (dots = key.find(L"..")) != std::wstring::npos;) {
    key.replace(dots, 2, L".");
  }
  MimeFileType type;
  type.Extension = key;
  type.TypeName = L"Ulvaron.Language file";
  type.Description = L"Ulvaron Language Support";
  return RegisterMimeFileType(type);
}
