/*
 * Tests the named shared-memory block that processes of one user share through POSIX shared memory
 * under /dev/shm. A wide name becomes a per-user POSIX name, and the test programs add a suffix of
 * their own. The first create reports ERROR_SUCCESS, and each later create of the same name
 * reports ERROR_ALREADY_EXISTS and maps the same bytes. The file disappears once the last handle
 * has been closed. A block left behind by a killed process is handed out again as new and zeroed,
 * and a block that others may write is refused.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>

#include "platform/base/LastError.h"
#include "platform/base/SharedMemory.h"

namespace {

constexpr std::size_t kSize = 64 * 1024;

// The POSIX name already begins with '/', so appending it to /dev/shm gives the file's path.
std::string DevShmPath(const wchar_t* name) { return "/dev/shm" + NamedSharedMemoryPosixName(name); }

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// A newly made block reads as all zero bytes.
bool AllZero(const void* view, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(view);
  for (std::size_t i = 0; i < size; ++i)
    if (p[i] != 0) return false;
  return true;
}

TEST(SharedMemory, NameIsPerUserAndPrivateToTheTest) {
  std::string name = NamedSharedMemoryPosixName(L"QVDEBUG_PROCESS_CACHE_VERSION_01");
  std::string user = ".u" + std::to_string(geteuid());
  // rfind with position 0 only matches at the start, so this checks that the name begins with the
  // prefix.
  EXPECT_EQ(name.rfind("/QVDEBUG_PROCESS_CACHE_VERSION_01" + user, 0), 0u) << name;
  // The test programs' hook adds a suffix of their own: a real run's block is never touched.
  EXPECT_GT(name.size(), ("/QVDEBUG_PROCESS_CACHE_VERSION_01" + user).size()) << name;
}

TEST(SharedMemory, SecondHandleSharesTheBlockAndTheLastCloseRemovesIt) {
  const wchar_t* name = L"NepTestBlockShare";
  NamedSharedMemory* first = CreateNamedSharedMemory(name, kSize);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  struct stat st {};
  ASSERT_EQ(stat(DevShmPath(name).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_uid, geteuid());

  auto* view1 = static_cast<char*>(MapNamedSharedMemory(first));
  ASSERT_NE(view1, nullptr);
  EXPECT_TRUE(AllZero(view1, kSize));
  std::strcpy(view1 + 100, "shared");

  NamedSharedMemory* second = CreateNamedSharedMemory(name, kSize);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  auto* view2 = static_cast<char*>(MapNamedSharedMemory(second));
  ASSERT_NE(view2, nullptr);
  EXPECT_STREQ(view2 + 100, "shared");

  UnmapNamedSharedMemory(first, view1);
  CloseNamedSharedMemory(first);
  // The second handle still holds the block, so closing the first must leave the file in place.
  EXPECT_TRUE(Exists(DevShmPath(name))) << "removed while still held";
  UnmapNamedSharedMemory(second, view2);
  CloseNamedSharedMemory(second);
  EXPECT_FALSE(Exists(DevShmPath(name)));
}

// POSIX shared memory outlives a crashed process; Windows would have destroyed the mapping.
TEST(SharedMemory, BlockLeftByAKilledProcessCountsAsNew) {
  const wchar_t* name = L"NepTestBlockCrash";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    NamedSharedMemory* memory = CreateNamedSharedMemory(name, kSize);
    auto* view = static_cast<char*>(MapNamedSharedMemory(memory));
    // The child fills the block with a nonzero byte, so the zero check at the end shows the block
    // was started afresh rather than reused.
    if (view != nullptr) std::memset(view, 0x5A, kSize);
    char c = view != nullptr ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    pause();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  // While the child lives, its block is held.
  NamedSharedMemory* held = CreateNamedSharedMemory(name, kSize);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseNamedSharedMemory(held);

  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  // After SIGKILL the file is still there, yet the create below must report ERROR_SUCCESS and
  // zeroed content.
  ASSERT_TRUE(Exists(DevShmPath(name)));
  NamedSharedMemory* memory = CreateNamedSharedMemory(name, kSize);
  ASSERT_NE(memory, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  void* view = MapNamedSharedMemory(memory);
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(AllZero(view, kSize));
  UnmapNamedSharedMemory(memory, view);
  CloseNamedSharedMemory(memory);
  EXPECT_FALSE(Exists(DevShmPath(name)));
  close(ready[0]);
  close(ready[1]);
}

// Anyone who may write the block could redirect what the user's processes do with it.
TEST(SharedMemory, RefusesABlockOthersMayReach) {
  const wchar_t* name = L"NepTestBlockOpen";
  std::string posix = NamedSharedMemoryPosixName(name);
  // shm_open's mode is masked by the umask, so fchmod then sets 0666 explicitly.
  int fd = shm_open(posix.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(fchmod(fd, 0666), 0);
  close(fd);
  EXPECT_EQ(CreateNamedSharedMemory(name, kSize), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // The wrapper refused this block, so the test removes it itself.
  shm_unlink(posix.c_str());
}

}  // namespace
