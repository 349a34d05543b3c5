#pragma once
// A private world for each localisation test: a temporary directory that stands for the
// executable's directory (language files), the user's home and the XDG directories, and a clean
// locale environment. Nothing outside the temporary directory is read for language files or
// written. Each test starts with the thread locale of a new thread in that clean environment, and
// the process's variables, run-time locale and thread locale are as before once it ends: the next
// test in the same program inherits nothing.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "localize/QVLocalize.h"

namespace loctest {

std::string Narrow(const std::wstring& text);
std::wstring Widen(const std::string& text);

// UTF-16 bytes of a UTF-8 text, little- or big-endian, with the byte-order mark first.
std::string Utf16WithBom(const std::string& utf8, bool bigEndian);

class LocalizeTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Language file name (e.g. "French.lng") in the module directory, written as these bytes.
  void WriteLanguageFile(const std::string& name, const std::string& bytes);
  void WriteFile(const std::string& path, const std::string& bytes);
  // Sets exactly these locale variables (empty value: unset).
  void SetLocaleEnvironment(const char* lcAll, const char* lcMessages, const char* lang);
  LocalizeSetup MakeSetup(bool registerFileType = false) const;

  // Every regular file below the temporary root, as paths relative to it.
  std::vector<std::string> FilesUnderRoot() const;

  // What SetUp changes, as it was before.
  std::vector<std::pair<std::string, std::optional<std::string>>> m_SavedEnvironment;
  std::string m_SavedCrtLocale;
  LCID m_SavedThreadLocale = 0;

  std::string m_Root;
  std::string m_ModuleDir;
  std::string m_Home;
  std::string m_DataHome;
  std::string m_DataDirs;
};

}  // namespace loctest
