// A child that becomes another user reaches files in folders that let no other user through, sees
// those folders hold what they hold, writes into the real files, and leaves the machine's own
// view of the folders as it was.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "NetNs.h"
#include "ReachableByAll.h"
#include "TempDir.h"

namespace nep::test {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

// Runs the step in a child that enters the way and becomes nobody; the step's result is the exit
// status (0: all held; 1: the way could not be entered; 2: it could not become that user; 7: this
// process may make no mount namespace).
int AsNobody(const ReachableByAll& reachable, const std::function<int()>& step) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (!reachable.Enter()) ::_exit(errno == EPERM ? 7 : 1);
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0)
      ::_exit(2);
    ::_exit(step());
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

std::string MountsOf(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/mountinfo");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ReachableByAllTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) NEP_SKIP_UNLESS_CI("needs root to make mount namespaces and to become another user");
    // private (0700) / open (0755) / inner (0700) / data: two folders on the way let nobody through.
    m_Private = m_Tmp.path() + "/private";
    m_Inner = m_Private + "/open/inner";
    fs::create_directories(m_Inner + "/box");
    std::ofstream(m_Inner + "/data") << "payload";
    std::ofstream(m_Private + "/beside") << "beside";
    fs::create_symlink("open/inner", m_Private + "/link");
    ::chmod(m_Private.c_str(), 0700);
    ::chmod((m_Private + "/open").c_str(), 0755);
    ::chmod(m_Inner.c_str(), 0700);
    ::chmod((m_Inner + "/box").c_str(), 0777);
    ::chmod((m_Inner + "/data").c_str(), 0644);
    ::chmod((m_Private + "/beside").c_str(), 0600);
  }
  ScopedTempDir m_Tmp{false};
  std::string m_Private;
  std::string m_Inner;
};

TEST_F(ReachableByAllTest, TheUserReachesFilesBehindPrivateFoldersAndTheMachineSeesNoChange) {
  // Without the way the user is refused: the test would prove nothing otherwise.
  const ReachableByAll none({});
  const std::string data = m_Inner + "/data";
  ASSERT_EQ(AsNobody(none, [&] { return ::access(data.c_str(), R_OK) == 0 ? 0 : 3; }), 3);

  const std::set<std::string> privateNames = Names(m_Private);
  const std::set<std::string> innerNames = Names(m_Inner);
  const ReachableByAll reachable({data});
  ASSERT_EQ(reachable.Failure(), "");
  const std::string written = m_Inner + "/box/written";
  const std::string viaLink = m_Private + "/link/data";
  const std::string mountsBefore = MountsOf("self");
  const int result = AsNobody(reachable, [&]() -> int {
    std::ifstream in(data);
    std::string content;
    in >> content;
    if (content != "payload") return 3;
    std::ifstream linked(viaLink);
    linked >> content;
    if (content != "payload") return 4;
    // The covered folders hold what they held, and writes go to the real files.
    if (Names(m_Private) != privateNames || Names(m_Inner) != innerNames) return 5;
    std::ofstream(written) << "from nobody";
    // A file that the folder's own mode keeps from others stays kept from them.
    return ::access((m_Private + "/beside").c_str(), R_OK) == 0 ? 6 : 0;
  });
  if (result == 7) NEP_SKIP_UNLESS_CI("this process may make no mount namespace (no CAP_SYS_ADMIN)");
  EXPECT_EQ(result, 0) << "1: entered no way, 3: read the file, 4: through the link, 5: the folders' entries, 6: "
                          "read a file of mode 0600";
  EXPECT_EQ(ReadFileBytes(written), "from nobody");
  struct stat st {};
  ASSERT_EQ(::stat(m_Private.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(MountsOf("self"), mountsBefore);
}

}  // namespace
}  // namespace nep::test
