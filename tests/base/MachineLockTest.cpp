// The machine-wide lock: one holder at a time, across descriptors and processes; let go when the
// holder ends; and a file planted under the lock's name in the shared lock directory is never
// followed, waited on or taken for a lock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/base/TestHooks.h"
#include "platform/fs/MachineLock.h"

namespace {

using Result = CMachineLock::Result;

// Where the lock of a name lives, as the lock names it.
std::string LockPath(const std::string& name) {
  struct stat info {};
  const std::string dir = ::stat("/run/lock", &info) == 0 && S_ISDIR(info.st_mode) ? "/run/lock" : "/tmp";
  const char* suffix = NepTestMachineLockSuffix != nullptr ? NepTestMachineLockSuffix() : "";
  return dir + "/NepInstaller-" + name + suffix + ".lock";
}

TEST(MachineLock, OneHolderAtATimeAndNoFileLeftBehind) {
  CMachineLock first, second;
  ASSERT_EQ(first.TryLock(L"0200000000AA"), Result::Taken);
  EXPECT_TRUE(first.IsHeld());
  EXPECT_EQ(second.TryLock(L"0200000000AA"), Result::Busy);
  EXPECT_FALSE(second.IsHeld());
  EXPECT_EQ(second.TryLock(L"0200000000AB"), Result::Taken) << "another name is another lock";
  second.Unlock();

  // Readable by all, whatever the umask: another user's program can take it.
  struct stat info {};
  ASSERT_EQ(::stat(LockPath("0200000000AA").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);

  first.Unlock();
  EXPECT_FALSE(std::filesystem::exists(LockPath("0200000000AA")));
  EXPECT_FALSE(std::filesystem::exists(LockPath("0200000000AB")));
  EXPECT_EQ(second.TryLock(L"0200000000AA"), Result::Taken);
}

TEST(MachineLock, ANameKeepsOnlyPlainCharacters) {
  CMachineLock lock;
  ASSERT_EQ(lock.TryLock(L"../x/\x00E9"), Result::Taken);
  EXPECT_TRUE(std::filesystem::exists(LockPath(".._x__")));
}

TEST(MachineLock, HolderThatDiesLetsGo) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    CMachineLock lock;
    const char taken = lock.TryLock(L"0200000000AC") == Result::Taken ? 'y' : 'n';
    (void)!::write(ready[1], &taken, 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char taken = 0;
  ASSERT_EQ(::read(ready[0], &taken, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(taken, 'y');
  CMachineLock lock;
  EXPECT_EQ(lock.TryLock(L"0200000000AC"), Result::Busy);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(lock.TryLock(L"0200000000AC"), Result::Taken);
}

// What another user may plant under the name: a link (to a file of the victim's) is not followed,
// a FIFO is not waited on, a directory is no lock. None of them is changed.
TEST(MachineLock, PlantedFilesAreNeitherFollowedNorWaitedOn) {
  const std::string victim = std::filesystem::temp_directory_path() / ("nep-lock-victim-" + std::to_string(getpid()));
  { ASSERT_EQ(::close(::open(victim.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)), 0); }
  const std::string path = LockPath("0200000000AD");
  struct Case {
    const char* name;
    int (*plant)(const std::string& path, const std::string& victim);
  } cases[] = {
      {"link", [](const std::string& p, const std::string& v) { return ::symlink(v.c_str(), p.c_str()); }},
      {"fifo", [](const std::string& p, const std::string&) { return ::mkfifo(p.c_str(), 0666); }},
      {"directory", [](const std::string& p, const std::string&) { return ::mkdir(p.c_str(), 0777); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.plant(path, victim), 0);
    CMachineLock lock;
    EXPECT_EQ(lock.TryLock(L"0200000000AD"), Result::Unavailable);
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << "left where it was";
    std::filesystem::remove(path);
  }
  struct stat info {};
  ASSERT_EQ(::stat(victim.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "the link's target is not touched";
  std::filesystem::remove(victim);
}

}  // namespace
