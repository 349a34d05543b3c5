/*
 * Gives each localisation test a private temporary tree and a clean locale environment, and puts
 * the process back as it was afterwards. SetUp first saves the variables it will change, the C
 * run-time locale and the thread locale. It then creates the tree, points HOME and the XDG
 * variables into it, clears LC_ALL, LC_MESSAGES and LANG, and sets the "C" locale and the thread
 * locale. TearDown deletes the tree and restores what was saved. The helpers write language files
 * into the module directory that MakeSetup hands to CQVLocalize, set locale variables and list
 * what ended up under the tree.
 */
#include "LocalizeFixture.h"

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/locale/Locale.h"
#include "platform/locale/TextCodec.h"

namespace loctest {

// Both conversions just pass the text to the platform's UTF-8 codec.
std::string Narrow(const std::wstring& text) { return WideToUtf8(text); }

std::wstring Widen(const std::string& text) { return Utf8ToWide(text); }

// The byte-order mark comes first: FE FF for big-endian, FF FE for little-endian. Each 16-bit unit
// is then written high byte first or low byte first to match.
std::string Utf16WithBom(const std::string& utf8, bool bigEndian) {
  std::string bytes = bigEndian ? std::string("\xFE\xFF") : std::string("\xFF\xFE");
  auto put = [&](unsigned unit) {
    char hi = static_cast<char>(unit >> 8);
    char lo = static_cast<char>(unit & 0xFF);
    bytes += bigEndian ? hi : lo;
    bytes += bigEndian ? lo : hi;
  };
  // Code points at or above 0x10000 become a surrogate pair. For example, U+1F600 gives 0xF600
  // after subtracting 0x10000; shifting right by 10 gives 0x3D, so the first unit is 0xD83D, and
  // the low ten bits 0x200 give 0xDE00.
  for (wchar_t c : Utf8ToWide(utf8)) {
    auto cp = static_cast<unsigned>(c);
    if (cp >= 0x10000) {
      put(0xD800 + ((cp - 0x10000) >> 10));
      put(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      put(cp);
    }
  }
  return bytes;
}

namespace {
// Every variable that SetUp overwrites or clears and TearDown puts back. XDG_CONFIG_HOME is
// pointed into the tree, but its directory is never created.
const char* const kChangedVariables[] = {"HOME",        "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "LC_ALL",
                                         "LC_MESSAGES", "LANG"};
}  // namespace

void LocalizeTest::SetUp() {
  for (const char* name : kChangedVariables) {
    const char* value = std::getenv(name);
    // An unset variable is saved as nullopt rather than as an empty string, so TearDown can unset
    // it again instead of leaving it set but empty.
    m_SavedEnvironment.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  // Passing nullptr only queries the locale. The result is copied into a std::string because a
  // later setlocale call may overwrite the returned buffer.
  m_SavedCrtLocale = std::setlocale(LC_ALL, nullptr);
  m_SavedThreadLocale = GetThreadLocale();

  std::string pattern = (std::filesystem::temp_directory_path() / "nep-localize-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so pattern holds the real directory name afterwards. If
  // it fails, the ASSERT ends SetUp, m_Root stays empty and TearDown deletes nothing.
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  m_Root = pattern;
  m_ModuleDir = m_Root + "/bin";
  m_Home = m_Root + "/home";
  m_DataHome = m_Root + "/data";
  m_DataDirs = m_Root + "/system-data";
  // m_DataHome and the config directory are only named, not created. Tests that need them create
  // them through WriteFile.
  for (const std::string& dir : {m_ModuleDir, m_Home, m_DataDirs}) {
    std::filesystem::create_directories(dir);
  }
  ::setenv("HOME", m_Home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", m_DataHome.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (m_Root + "/config").c_str(), 1);
  ::setenv("XDG_DATA_DIRS", m_DataDirs.c_str(), 1);
  SetLocaleEnvironment("", "", "");
  std::setlocale(LC_ALL, "C");
  // The user's default locale is read only after the locale variables have been cleared, so every
  // test starts from the same thread locale.
  SetThreadLocale(GetUserDefaultLCID());
}

void LocalizeTest::TearDown() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of TearDown.
  if (!m_Root.empty()) std::filesystem::remove_all(m_Root, ignored);
  for (const auto& [name, value] : m_SavedEnvironment) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  std::setlocale(LC_ALL, m_SavedCrtLocale.c_str());
  SetThreadLocale(m_SavedThreadLocale);
}

void LocalizeTest::WriteLanguageFile(const std::string& name, const std::string& bytes) {
  WriteFile(m_ModuleDir + "/" + name, bytes);
}

void LocalizeTest::WriteFile(const std::string& path, const std::string& bytes) {
  // Parent directories are created so that any path below the tree can be written. trunc lets a
  // test overwrite a language file it wrote earlier.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
  ASSERT_TRUE(file.good()) << path;
}

void LocalizeTest::SetLocaleEnvironment(const char* lcAll, const char* lcMessages, const char* lang) {
  const std::pair<const char*, const char*> vars[] = {{"LC_ALL", lcAll}, {"LC_MESSAGES", lcMessages}, {"LANG", lang}};
  for (const auto& [name, value] : vars) {
    // Both a null pointer and an empty string unset the variable, so ("", "", "") clears all
    // three.
    if (value == nullptr || *value == '\0') {
      ::unsetenv(name);
    } else {
      ::setenv(name, value, 1);
    }
  }
}

// ModuleDir is the same directory that WriteLanguageFile writes into, so the CQVLocalize built
// from this setup sees those files.
LocalizeSetup LocalizeTest::MakeSetup(bool registerFileType) const {
  LocalizeSetup setup;
  setup.ModuleDir = Widen(m_ModuleDir);
  setup.RegisterFileType = registerFileType;
  return setup;
}

std::vector<std::string> LocalizeTest::FilesUnderRoot() const {
  std::vector<std::string> files;
  // Only non-directory entries are collected. The order is whatever the directory iterator yields.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(m_Root)) {
    if (!entry.is_directory()) {
      files.push_back(std::filesystem::relative(entry.path(), m_Root).string());
    }
  }
  return files;
}

}  // namespace loctest
