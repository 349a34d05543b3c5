// The user's settings file: where it lives, how its integers read, and that a write changes its
// one value and keeps everything else of the file.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "NetNs.h"
#include "ReachableByAll.h"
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

// A home whose name is no UTF-8 holds the settings file under the bytes of its name, where the
// file is read and written.
TEST_F(UserProfileTest, ConfigHomeThatIsNoUtf8) {
  const std::string home = m_Dir->path() + "/conf-\xFF\xE9t";
  setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  ASSERT_TRUE(WriteUserProfileInt(L"Ulvaron Electronic GmbH", L"NepInstaller", L"Settings", L"EngineeringMode", 3));
  const std::string file = home + "/Ulvaron Electronic GmbH/NepInstaller.conf";
  EXPECT_EQ(ReadFileBytes(file), "[Settings]\nEngineeringMode=3\n");
  EXPECT_EQ(Read(42), 3);
  EXPECT_EQ(FileNameToNative(UserProfilePath(L"Ulvaron Electronic GmbH", L"NepInstaller")), file);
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

int WriteValue(int value) {
  return WriteUserProfileInt(L"Ulvaron Electronic GmbH", L"NepInstaller", L"Settings", L"EngineeringMode", value);
}

// Whatever stands under the settings file's name but a regular file of at most 64 KiB is no
// settings file: reading it gives the default at once (no endless read, no wait in open, no
// fault), and a write leaves it as it is.
TEST_F(UserProfileTest, OnlyASmallRegularFileIsASettingsFile) {
  const std::string big = "[Settings]\nEngineeringMode=1\n" + std::string(64 * 1024, ';') + "\n";
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    std::function<bool(const std::string&)> unchanged;
  };
  auto isLinkTo = [](const char* target) {
    return [target](const std::string& path) {
      std::error_code error;
      return std::filesystem::is_symlink(path, error) && std::filesystem::read_symlink(path, error) == target;
    };
  };
  const Case cases[] = {
      {"symlink to /dev/zero", [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); },
       isLinkTo("/dev/zero")},
      {"fifo", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
       [](const std::string& path) {
         struct stat info {};
         return ::lstat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
       }},
      {"directory", [](const std::string& path) { std::filesystem::create_directory(path); },
       [](const std::string& path) { return std::filesystem::is_directory(path); }},
      {"over 64 KiB", [&](const std::string& path) { std::ofstream(path, std::ios::binary) << big; },
       [&](const std::string& path) { return ReadFileBytes(path) == big; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(m_Dir->path() + "/Ulvaron Electronic GmbH");
    Write("");
    std::filesystem::remove(File());
    c.make(File());
    EXPECT_EQ(Read(42), 42);
    EXPECT_FALSE(WriteValue(0));
    EXPECT_TRUE(c.unchanged(File()));
    EXPECT_FALSE(std::filesystem::exists(File() + ".new"));
  }
  // Exactly 64 KiB is still read.
  std::filesystem::remove_all(m_Dir->path() + "/Ulvaron Electronic GmbH");
  const std::string head = "[Settings]\nEngineeringMode=1\n";
  Write(head + std::string(64 * 1024 - head.size() - 1, ';') + "\n");
  EXPECT_EQ(Read(42), 1);
}

// A file that this user cannot read counts as no settings and is not replaced. Root reads every
// file, so the reading runs in a child under another user.
TEST_F(UserProfileTest, UnreadableFileIsNotWrittenOver) {
  const std::string content = "[Settings]\nEngineeringMode=1\n[Mine]\nKeep=this\n";
  Write(content);
  ASSERT_EQ(::chmod(File().c_str(), 0), 0);
  // The way to the file is open to all, also where the temporary folder lies in a private one; the
  // file itself to nobody but root.
  ASSERT_EQ(::chmod(m_Dir->path().c_str(), 0777), 0);
  ASSERT_EQ(::chmod((m_Dir->path() + "/Ulvaron Electronic GmbH").c_str(), 0777), 0);
  const ReachableByAll reachable({File()});
  ASSERT_EQ(reachable.Failure(), "");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() != 0) ::_exit(3);
    if (!reachable.Enter()) ::_exit(errno == EPERM ? 6 : 5);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    if (::access(File().c_str(), R_OK) == 0) ::_exit(4);  // still readable: no test
    if (Read(42) != 42) ::_exit(1);
    if (WriteValue(0)) ::_exit(2);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3)
    NEP_SKIP_UNLESS_CI("no other user to read as: needs root with the machine's user ids (run as root)");
  if (WEXITSTATUS(status) == 4) NEP_SKIP_UNLESS_CI("no other user to read as: the file stays readable for nobody");
  if (WEXITSTATUS(status) == 6)
    NEP_SKIP_UNLESS_CI(
        "the temporary folder lies in a private one, and this process may make no mount namespace to open the way");
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: read a value, 2: wrote over the file, 5: no way to the file";
  ::chmod(File().c_str(), 0600);
  EXPECT_EQ(ReadFileBytes(File()), content);
}

// The lines that the write does not change keep their bytes: text that is no UTF-8, CR LF ends and
// a last line without an end.
TEST_F(UserProfileTest, WriteKeepsTheBytesOfEveryOtherLine) {
  Write("[Other]\r\nName=caf\xE9 \xFF\xFE\r\n[Settings]\r\nEngineeringMode=1\r\nPath=/home/\xC3(\r\n[Last]\r\nB=\x80");
  ASSERT_TRUE(WriteValue(0));
  EXPECT_EQ(
      ReadFileBytes(File()),
      "[Other]\r\nName=caf\xE9 \xFF\xFE\r\n[Settings]\r\nEngineeringMode=0\r\nPath=/home/\xC3(\r\n[Last]\r\nB=\x80");

  // A key that is added takes the line end of the line it follows; a last line without an end
  // gets one.
  Write("[Settings]\r\nName=\xFF");
  ASSERT_TRUE(WriteValue(1));
  EXPECT_EQ(ReadFileBytes(File()), "[Settings]\r\nName=\xFF\nEngineeringMode=1\n");
  Write("[Settings]\r\nName=\xFF\r\n\r\n[Next]\r\n");
  ASSERT_TRUE(WriteValue(1));
  EXPECT_EQ(ReadFileBytes(File()), "[Settings]\r\nName=\xFF\r\nEngineeringMode=1\r\n\r\n[Next]\r\n");
  EXPECT_EQ(Read(), 1);
}

// A settings file that is a symbolic link stays one: its target is written, also one that does
// not exist yet.
TEST_F(UserProfileTest, WriteGoesToTheTargetOfALink) {
  Write("");
  std::filesystem::remove(File());
  const std::string kept = m_Dir->path() + "/kept";
  std::filesystem::create_directory(kept);
  std::ofstream(kept + "/settings.ini", std::ios::binary) << "[Settings]\nEngineeringMode=1\n";
  std::filesystem::create_symlink("../kept/settings.ini", File());
  EXPECT_EQ(Read(), 1);
  ASSERT_TRUE(WriteValue(0));
  EXPECT_TRUE(std::filesystem::is_symlink(File()));
  EXPECT_EQ(ReadFileBytes(kept + "/settings.ini"), "[Settings]\nEngineeringMode=0\n");
  EXPECT_EQ(Read(42), 0);

  std::filesystem::remove(File());
  std::filesystem::create_symlink(kept + "/new.ini", File());
  EXPECT_EQ(Read(42), 42);
  ASSERT_TRUE(WriteValue(0));
  EXPECT_TRUE(std::filesystem::is_symlink(File()));
  EXPECT_EQ(ReadFileBytes(kept + "/new.ini"), "[Settings]\nEngineeringMode=0\n");
}

}  // namespace
}  // namespace nep::test
