// The user's settings file: where it lives, how its integers read, and that a write changes its
// one value and keeps everything else of the file.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "TempDir.h"
#include "platform/base/TextConv.h"
#include "platform/profile/UserProfile.h"

namespace nep::test {
namespace {

class UserProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Dir = std::make_unique<ScopedTempDir>();
    const char* home = std::getenv("HOME");
    m_Home = home != nullptr ? home : "";
    setenv("XDG_CONFIG_HOME", m_Dir->path().c_str(), 1);
  }
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", m_Home.c_str(), 1);
  }

  std::string File() const { return m_Dir->path() + "/Ulvaron Electronic GmbH/NepInstaller.conf"; }
  void Write(const std::string& content) {
    const std::string dir = m_Dir->path() + "/Ulvaron Electronic GmbH";
    std::filesystem::create_directories(dir);
    std::ofstream(File(), std::ios::binary) << content;
  }
  int Read(int def = 0) {
    return GetUserProfileInt(L"Ulvaron Electronic GmbH", L"NepInstaller", L"Settings", L"EngineeringMode", def);
  }

  std::unique_ptr<ScopedTempDir> m_Dir;
  std::string m_Home;
};

TEST_F(UserProfileTest, FileLivesUnderTheConfigHomeByCompanyAndProgram) {
  EXPECT_EQ(WideToUtf8(UserProfilePath(L"Ulvaron Electronic GmbH", L"NepInstaller")), File());
  // A relative XDG_CONFIG_HOME is no base directory: ~/.config counts.
  setenv("XDG_CONFIG_HOME", "relative/dir", 1);
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(UserProfilePath(L"C", L"P"), L"/home/someone/.config/C/P.conf");
}

TEST_F(UserProfileTest, ValuesReadAsRegistryIntegers) {
  struct Case {
    const char* value;
    int expected;
  } cases[] = {{"0", 0},  {"1", 1},      {"2", 2},    {"-1", -1}, {"4294967295", -1}, {" 7 ", 7},
               {"+3", 3}, {"12abc", 12}, {"abc", 42}, {"", 42},   {"\"5\"", 5}};
  EXPECT_EQ(Read(42), 42);  // no file
  for (const Case& c : cases) {
    Write(std::string("; comment\n[settings]\nengineeringmode=") + c.value + "\n");
    EXPECT_EQ(Read(42), c.expected) << "\"" << c.value << "\"";
  }
  Write("[Other]\nEngineeringMode=3\n");
  EXPECT_EQ(Read(42), 42);  // another section's key
}

TEST_F(UserProfileTest, WriteCreatesTheFileOrChangesTheOneValueInPlace) {
  ASSERT_TRUE(WriteUserProfileInt(L"Ulvaron Electronic GmbH", L"NepInstaller", L"Settings", L"EngineeringMode", 0));
  EXPECT_EQ(ReadFileBytes(File()), "[Settings]\nEngineeringMode=0\n");

  Write("# mine\n[Other]\nA=1\n\n[Settings]\nColour=blue\nENGINEERINGMODE = 2 \n[Last]\nB=2\n");
  ASSERT_TRUE(WriteUserProfileInt(L"Ulvaron Electronic GmbH", L"NepInstaller", L"Settings", L"EngineeringMode", 0));
  EXPECT_EQ(ReadFileBytes(File()), "# mine\n[Other]\nA=1\n\n[Settings]\nColour=blue\nEngineeringMode=0\n[Last]\nB=2\n");

  Write("[Settings]\nColour=blue\n\n[Last]\nB=2\n");
  ASSERT_TRUE(WriteUserProfileInt(L"Ulvaron Electronic GmbH", L"NepInstaller", L"Settings", L"EngineeringMode", -1));
  EXPECT_EQ(ReadFileBytes(File()), "[Settings]\nColour=blue\nEngineeringMode=-1\n\n[Last]\nB=2\n");
  EXPECT_EQ(Read(), -1);
}

TEST_F(UserProfileTest, WriteFailsWhereTheDirectoryCannotBeMade) {
  Write("");
  // A file where the company's directory would have to be.
  setenv("XDG_CONFIG_HOME", File().c_str(), 1);
  EXPECT_FALSE(WriteUserProfileInt(L"Ulvaron Electronic GmbH", L"NepInstaller", L"Settings", L"EngineeringMode", 0));
}

}  // namespace
}  // namespace nep::test
