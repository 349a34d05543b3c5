/*
 * Maps POSIX locale names to Windows-style locale ids, keeps a locale per thread and answers
 * native language names. LcidFromPosixLocale reads kLanguages, and GetUserDefaultLCID feeds it
 * from the environment. GetThreadLocale caches that result in each thread until SetThreadLocale
 * replaces it. CrtSetLocale turns the run-time's language names into POSIX locales and sets the
 * process-wide C locale, while GetLocaleInfoW answers only the native language name.
 */
#include "platform/locale/Locale.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

// A country code and the sublanguage it selects; an unused slot in a Territories array is
// zero-filled, so its Code is null.
struct Territory {
  const char* Code;
  unsigned Sub;
};

// Language codes of ISO 639 with the platform's primary language id and the countries whose
// sublanguage is not the default one (1). Countries not listed take the default.
struct LanguageCode {
  const char* Code;
  unsigned Primary;
  Territory Territories[16];
};

// Several codes share a primary id: "he" and "iw", and "nb", "no" and "nn"; only "nn" with
// territory NO picks sublanguage 2.
const LanguageCode kLanguages[] = {
    {"ar", 0x01, {{"SA", 1}, {"IQ", 2}, {"EG", 3}, {"LY", 4}, {"DZ", 5}, {"MA", 6}, {"TN", 7}, {"OM", 8}}},
    {"bg", 0x02, {}},
    {"ca", 0x03, {}},
    {"zh", 0x04, {{"TW", 1}, {"CN", 2}, {"HK", 3}, {"SG", 4}, {"MO", 5}}},
    {"cs", 0x05, {}},
    {"da", 0x06, {}},
    {"de", 0x07, {{"DE", 1}, {"CH", 2}, {"AT", 3}, {"LU", 4}, {"LI", 5}}},
    {"el", 0x08, {}},
    {"en",
     0x09,
     {{"US", 1},
      {"GB", 2},
      {"AU", 3},
      {"CA", 4},
      {"NZ", 5},
      {"IE", 6},
      {"ZA", 7},
      {"JM", 8},
      {"BZ", 10},
      {"TT", 11},
      {"ZW", 12},
      {"PH", 13},
      {"HK", 15},
      {"IN", 16},
      {"MY", 17},
      {"SG", 18}}},
    {"es", 0x0A, {{"ES", 3}, {"MX", 2}, {"GT", 4}, {"CR", 5}, {"PA", 6}, {"DO", 7}, {"VE", 8}}},
    {"fi", 0x0B, {}},
    {"fr", 0x0C, {{"FR", 1}, {"BE", 2}, {"CA", 3}, {"CH", 4}, {"LU", 5}, {"MC", 6}}},
    {"he", 0x0D, {}},
    {"iw", 0x0D, {}},
    {"hu", 0x0E, {}},
    {"is", 0x0F, {}},
    {"it", 0x10, {{"IT", 1}, {"CH", 2}}},
    {"ja", 0x11, {}},
    {"ko", 0x12, {}},
    {"nl", 0x13, {{"NL", 1}, {"BE", 2}}},
    {"nb", 0x14, {}},
    {"no", 0x14, {}},
    {"nn", 0x14, {{"NO", 2}}},
    {"pl", 0x15, {}},
    {"pt", 0x16, {{"BR", 1}, {"PT", 2}}},
    {"ro", 0x18, {}},
    {"ru", 0x19, {}},
    {"hr", 0x1A, {{"HR", 1}, {"BA", 4}}},
    {"sk", 0x1B, {}},
    {"sq", 0x1C, {}},
    {"sv", 0x1D, {{"SE", 1}, {"FI", 2}}},
    {"th", 0x1E, {}},
    {"tr", 0x1F, {}},
    {"ur", 0x20, {}},
    {"id", 0x21, {}},
    {"uk", 0x22, {}},
    {"be", 0x23, {}},
    {"sl", 0x24, {}},
    {"et", 0x25, {}},
    {"lv", 0x26, {}},
    {"lt", 0x27, {}},
    {"fa", 0x29, {}},
    {"vi", 0x2A, {}},
    {"hy", 0x2B, {}},
    {"az", 0x2C, {}},
    {"eu", 0x2D, {}},
    {"mk", 0x2F, {}},
    {"af", 0x36, {}},
    {"ka", 0x37, {}},
    {"fo", 0x38, {}},
    {"hi", 0x39, {}},
    {"mt", 0x3A, {}},
    {"ga", 0x3C, {}},
    {"ms", 0x3E, {}},
    {"kk", 0x3F, {}},
    {"sw", 0x41, {}},
    {"uz", 0x43, {}},
    {"cy", 0x52, {}},
    {"gl", 0x56, {}},
};

// Marks a thread whose locale has not been read yet; t_ThreadLocale starts there in every thread.
constexpr LCID kNoLocale = 0xFFFFFFFF;
thread_local LCID t_ThreadLocale = kNoLocale;

// The run-time's language names and the POSIX locale each stands for.
struct RuntimeName {
  const char* Name;
  const char* Posix;
};

const RuntimeName kRuntimeNames[] = {
    {"arabic", "ar_SA"},
    {"bulgarian", "bg_BG"},
    {"chinese-traditional_taiwan.950", "zh_TW"},
    {"chinese-simplified_pr-china.936", "zh_CN"},
    {"czech", "cs_CZ"},
    {"danish", "da_DK"},
    {"german", "de_DE"},
    {"greek", "el_GR"},
    {"spanish", "es_ES"},
    {"finnish", "fi_FI"},
    {"french", "fr_FR"},
    {"hebrew", "he_IL"},
    {"hungarian", "hu_HU"},
    {"italian", "it_IT"},
    {"japanese", "ja_JP"},
    {"dutch", "nl_NL"},
    {"norwegian", "nb_NO"},
    {"polish", "pl_PL"},
    {"portuguese", "pt_BR"},
    {"romanian", "ro_RO"},
    {"russian", "ru_RU"},
    {"croatian", "hr_HR"},
    {"slovak", "sk_SK"},
    {"swedish", "sv_SE"},
    {"turkish", "tr_TR"},
    {"slovenian", "sl_SI"},
    {"estonian", "et_EE"},
    {"latvian", "lv_LV"},
    {"lithuanian", "lt_LT"},
    {"english", "en_US"},
};

// Native names of the languages, by primary language (Chinese by its script: sublanguage 1 and
// 3, 5 write traditional characters).
struct NativeName {
  unsigned Primary;
  const wchar_t* Name;
};

const NativeName kNativeNames[] = {
    {0x01, L"العربية"},     {0x02, L"български"}, {0x05, L"čeština"},    {0x06, L"dansk"},     {0x07, L"Deutsch"},
    {0x08, L"Ελληνικά"},    {0x09, L"English"},   {0x0A, L"español"},    {0x0B, L"suomi"},     {0x0C, L"français"},
    {0x0D, L"עברית"},       {0x0E, L"magyar"},    {0x10, L"italiano"},   {0x11, L"日本語"},    {0x12, L"한국어"},
    {0x13, L"Nederlands"},  {0x14, L"norsk"},     {0x15, L"polski"},     {0x16, L"português"}, {0x18, L"română"},
    {0x19, L"русский"},     {0x1A, L"hrvatski"},  {0x1B, L"slovenčina"}, {0x1D, L"svenska"},   {0x1F, L"Türkçe"},
    {0x24, L"slovenščina"}, {0x25, L"eesti"},     {0x26, L"latviešu"},   {0x27, L"lietuvių"},
};

}  // namespace

LCID LcidFromPosixLocale(const std::string& posixLocale) {
  // An empty name, C, POSIX and any C.<codeset> all count as US English.
  if (posixLocale.empty() || posixLocale == "C" || posixLocale == "POSIX" || posixLocale.rfind("C.", 0) == 0) {
    return LANG_ENGLISH_US;
  }
  // language[_territory][.codeset][@modifier]
  std::string text = posixLocale.substr(0, posixLocale.find_first_of(".@"));
  std::string language = text.substr(0, text.find('_'));
  std::string territory = text.find('_') == std::string::npos ? "" : text.substr(text.find('_') + 1);
  for (const LanguageCode& entry : kLanguages) {
    if (language != entry.Code) {
      continue;
    }
    // A territory missing from the entry, or no territory at all, keeps sublanguage 1; the null
    // check skips the zero-filled slots.
    unsigned sub = 1;
    for (const Territory& t : entry.Territories) {
      if (t.Code != nullptr && territory == t.Code) {
        sub = t.Sub;
        break;
      }
    }
    return MAKELCID(MAKELANGID(entry.Primary, sub), SORT_DEFAULT);
  }
  // 0 for a language not in the table; GetThreadLocale replaces it with US English.
  return 0;
}

LCID GetUserDefaultLCID() {
  // The first of these variables that is set and non-empty decides alone, even when its language
  // is unknown and yields 0.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') {
      return LcidFromPosixLocale(value);
    }
  }
  return LANG_ENGLISH_US;
}

LCID GetThreadLocale() {
  // Read from the environment once per thread on first use; a later change of the variables does
  // not reach a thread that already holds a value.
  if (t_ThreadLocale == kNoLocale) {
    LCID user = GetUserDefaultLCID();
    t_ThreadLocale = user != 0 ? user : LANG_ENGLISH_US;
  }
  return t_ThreadLocale;
}

BOOL SetThreadLocale(LCID locale) {
  // Any value is stored unchecked; storing kNoLocale makes the next GetThreadLocale read the
  // environment again.
  t_ThreadLocale = locale;
  return TRUE;
}

std::string PosixLocaleForRuntimeName(const char* runtimeName) {
  if (runtimeName == nullptr) {
    return {};
  }
  // Names must match exactly, case included: "german" gives "de_DE.UTF-8", while "German" gives an
  // empty string.
  for (const RuntimeName& entry : kRuntimeNames) {
    if (std::strcmp(entry.Name, runtimeName) == 0) {
      return std::string(entry.Posix) + ".UTF-8";
    }
  }
  return {};
}

const char* CrtSetLocale(const char* runtimeName) {
  std::string posix = PosixLocaleForRuntimeName(runtimeName);
  // An unknown or null name leaves the process locale untouched and returns null.
  if (posix.empty()) {
    return nullptr;
  }
  // setlocale with LC_ALL changes the locale of the whole process, not just the calling thread.
  if (const char* set = std::setlocale(LC_ALL, posix.c_str())) {
    return set;
  }
  // The language's own locale is not installed: keep the UTF-8 code page at least.
  return std::setlocale(LC_ALL, "C.UTF-8");
}

int GetLocaleInfoW(LCID locale, DWORD type, wchar_t* buffer, int count) {
  if (type != LOCALE_SNATIVELANGNAME || buffer == nullptr || count <= 0) {
    return 0;
  }
  LANGID language = static_cast<LANGID>(locale & 0xFFFF);
  const wchar_t* name = nullptr;
  // Chinese is resolved before the table, by its sublanguage, because kNativeNames has no entry
  // for primary 0x04.
  if (PRIMARYLANGID(language) == 0x04) {
    unsigned sub = SUBLANGID(language);
    name = (sub == 1 || sub == 3 || sub == 5) ? L"中文(繁體)" : L"中文(简体)";
  }
  // The null check keeps the first match, and it keeps a name already chosen for Chinese.
  for (const NativeName& entry : kNativeNames) {
    if (name == nullptr && entry.Primary == PRIMARYLANGID(language)) {
      name = entry.Name;
    }
  }
  if (name == nullptr) {
    return 0;
  }
  std::size_t length = std::wcslen(name);
  // The name is cut to count - 1 characters and the result counts the NUL: with count 4, "English"
  // becomes "Eng" and 4 is returned.
  if (length > static_cast<std::size_t>(count - 1)) {
    length = static_cast<std::size_t>(count - 1);
  }
  std::wmemcpy(buffer, name, length);
  buffer[length] = L'\0';
  return static_cast<int>(length + 1);
}
