// Registration of the language-file type with the desktop, inside a temporary HOME and XDG data
// directories.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "LocalizeFixture.h"
#include "platform/locale/MimeRegistration.h"

namespace {

// Adds helpers over the base fixture's temporary root: reading a file whole, finding the package
// under a data home, and listing stray files, so each test can check what the registration wrote
// and where.
class FileTypeRegistrationTest : public loctest::LocalizeTest {
 protected:
  // A file that cannot be opened reads as an empty string, because nothing is extracted from its
  // unopened buffer.
  static std::string ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  std::string PackagePath(const std::string& dataHome) const {
    return dataHome + "/mime/packages/ulvaron-language-file.xml";
  }
  // Files below the root that are not inside dir (relative to the root).
  std::vector<std::string> FilesOutside(const std::string& dir) const {
    // The prefix is the directory's path relative to the root plus a slash, so with dir at
    // root/data a file named data2/x counts as outside, not inside.
    std::string prefix = std::filesystem::relative(dir, m_Root).string() + "/";
    std::vector<std::string> outside;
    for (const std::string& file : FilesUnderRoot()) {
      // Searching from position 0 makes rfind a starts-with test.
      if (file.rfind(prefix, 0) != 0) {
        outside.push_back(file);
      }
    }
    return outside;
  }
};

TEST_F(FileTypeRegistrationTest, TheFirstStartWritesThePackage) {
  CQVLocalize localize(MakeSetup(true));
  std::string package = ReadAll(PackagePath(m_DataHome));
  EXPECT_NE(package.find("<glob pattern=\"*.lng\"/>"), std::string::npos) << package;
  EXPECT_NE(package.find("<comment>Ulvaron Language Support</comment>"), std::string::npos);
  EXPECT_NE(package.find("<sub-class-of type=\"text/plain\"/>"), std::string::npos);
  EXPECT_NE(package.find("<mime-type type=\"text/x-ulvaron-language-file\">"), std::string::npos);
  // The registration may write only under the data home; any other file under the root fails here.
  EXPECT_TRUE(FilesOutside(m_DataHome).empty());
  // No temporary file is left beside it.
  for (const auto& entry : std::filesystem::directory_iterator(m_DataHome + "/mime/packages")) {
    EXPECT_EQ(entry.path().filename(), "ulvaron-language-file.xml");
  }
}

// The setup passed false here, so the constructor does not register and the explicit call does the
// first write.
TEST_F(FileTypeRegistrationTest, ThePackageIsWrittenOnceAndNeverRewritten) {
  EXPECT_EQ(CQVLocalize(MakeSetup(false)).RegisterLngFileType(), TRUE);
  // The user edits the registration; later starts leave it as it is.
  WriteFile(PackagePath(m_DataHome), "the user's own choice\n");
  // The package already exists, so this call returns FALSE and keeps the user's edit.
  EXPECT_EQ(CQVLocalize(MakeSetup(false)).RegisterLngFileType(), FALSE);
  { CQVLocalize again(MakeSetup(true)); }
  EXPECT_EQ(ReadAll(PackagePath(m_DataHome)), "the user's own choice\n");
}

TEST_F(FileTypeRegistrationTest, WithoutXdgDataHomeTheHomeDirectoryTakesIt) {
  // An unset and a relative XDG_DATA_HOME both fall back to HOME/.local/share.
  for (const char* value : {static_cast<const char*>(nullptr), "relative/data"}) {
    if (value == nullptr) {
      ::unsetenv("XDG_DATA_HOME");
    } else {
      ::setenv("XDG_DATA_HOME", value, 1);
    }
    // Removing the earlier pass's package keeps the exists check from passing on old output.
    std::filesystem::remove_all(m_Home + "/.local");
    CQVLocalize localize(MakeSetup(true));
    EXPECT_TRUE(std::filesystem::exists(PackagePath(m_Home + "/.local/share"))) << (value ? value : "unset");
    EXPECT_TRUE(FilesOutside(m_Home).empty());
  }
}

TEST_F(FileTypeRegistrationTest, NothingIsWrittenWithoutAHome) {
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("HOME");
  CQVLocalize localize(MakeSetup(false));
  // With neither variable set there is no data directory, so the call returns FALSE and nothing
  // appears under the root.
  EXPECT_EQ(localize.RegisterLngFileType(), FALSE);
  EXPECT_TRUE(FilesUnderRoot().empty());
}

TEST_F(FileTypeRegistrationTest, AnExtensionKnownToTheMimeDatabaseIsLeftAlone) {
  // Another program's registration of *.lng, in the system's or the user's database.
  const std::string globs = "# glob weights\n50:text/x-other-language:*.LNG\n";
  for (const std::string& dataDir : {m_DataDirs, m_DataHome}) {
    // Both databases are cleared each pass so only this pass's globs file is present.
    std::filesystem::remove_all(m_DataDirs + "/mime");
    std::filesystem::remove_all(m_DataHome);
    WriteFile(dataDir + "/mime/globs2", globs);
    CQVLocalize localize(MakeSetup(false));
    EXPECT_EQ(localize.RegisterLngFileType(), FALSE) << dataDir;
    EXPECT_FALSE(std::filesystem::exists(PackagePath(m_DataHome))) << dataDir;
  }
}

TEST_F(FileTypeRegistrationTest, AnUnwritableDataDirectoryIsSkipped) {
  // A plain file where the directory should be: the registration fails quietly.
  WriteFile(m_DataHome + "/mime", "not a directory");
  CQVLocalize localize(MakeSetup(false));
  EXPECT_EQ(localize.RegisterLngFileType(), FALSE);
  // A failed registration leaves the object usable: its strings still load.
  EXPECT_EQ(localize.LoadText(9003), L"DOWNLOAD MODE!");
}

TEST(MimeNames, FollowTheTypeName) {
  // The type name "Ulvaron.Language file" yields "ulvaron-language-file" in both the MIME type and
  // the package file name.
  MimeFileType type{L".lng", L"Ulvaron.Language file", L"Ulvaron Language Support"};
  EXPECT_EQ(MimeTypeName(type), "text/x-ulvaron-language-file");
  EXPECT_EQ(MimePackageFileName(type), "ulvaron-language-file.xml");
}

}  // namespace
