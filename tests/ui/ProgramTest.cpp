// The built program as a user starts it: it finds the support library through an absolute RUNPATH,
// so it also loads when it runs in the loader's secure mode, as a program with a file capability
// does; with cap_net_raw it reaches the devices, without it it says why it cannot. The program
// runs in the test's own network namespace, on the offscreen platform, and is ended by the test.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "NetNs.h"
#include "TempDir.h"
#include "tests/devsim/DeviceSimulator.h"

extern char** environ;

namespace nep::test {
namespace {

// Runs a program with an argument vector (no shell); gives its standard output, and its exit
// status in *status.
std::string RunCapture(const std::vector<std::string>& args, int* status = nullptr) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipeFds[1], 1);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  if (status) *status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return out;
}

bool HaveTool(const char* name) {
  int status = 0;
  RunCapture({"sh", "-c", std::string("command -v ") + name + " >/dev/null"}, &status);
  return status == 0;
}

std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

// The value of an auxiliary-vector entry of a running process.
long AuxValue(pid_t pid, unsigned long type) {
  const std::string aux = ReadAll("/proc/" + std::to_string(pid) + "/auxv");
  for (std::size_t i = 0; i + 16 <= aux.size(); i += 16) {
    unsigned long key, value;
    std::memcpy(&key, aux.data() + i, 8);
    std::memcpy(&value, aux.data() + i + 8, 8);
    if (key == type) return static_cast<long>(value);
  }
  return -1;
}

std::string CapEff(pid_t pid) {
  std::istringstream status(ReadAll("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);)
    if (line.rfind("CapEff:", 0) == 0) return line.substr(line.find_first_not_of(" \t", 7));
  return {};
}

constexpr unsigned long kAtSecure = 23;
constexpr const char* kNogroup = "65534";

TEST(ProgramTest, ProgramsFindTheSupportLibraryThroughAnAbsoluteRunpath) {
  for (const char* program : {NEP_PROGRAM, NEP_PROGRAM_QV}) {
    const std::string dynamic = RunCapture({"readelf", "-d", program});
    ASSERT_NE(dynamic.find("libNEPISUPP.so"), std::string::npos) << program;
    const std::size_t at = dynamic.find("Library runpath: [");
    ASSERT_NE(at, std::string::npos) << "no RUNPATH in " << program;
    const std::size_t begin = at + 18;
    const std::string runpath = dynamic.substr(begin, dynamic.find(']', begin) - begin);
    EXPECT_EQ(runpath.find("$ORIGIN"), std::string::npos) << runpath;
    std::istringstream dirs(runpath);
    bool found = false;
    for (std::string dir; std::getline(dirs, dir, ':');) {
      EXPECT_EQ(dir.front(), '/') << "relative RUNPATH entry " << dir;
      if (dir == NEP_SUPPORT_LIBRARY_DIR) found = true;
    }
    EXPECT_TRUE(found) << runpath;
  }
}

// A copy of the program that the loader runs in secure mode (set-group-id to another group), with
// or without the file capability, started as root that keeps no capability of its own.
class ProgramRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NEP_REQUIRE_NETNS();
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to set file capabilities";
    for (const char* tool : {"setcap", "setpriv", "chgrp"})
      if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
    // In the build tree, not in a temporary directory: that may be mounted without set-id rights.
    char pattern[] = NEP_SCRATCH_DIR "/program-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    struct statvfs fs {};
    if (::statvfs(pattern, &fs) == 0 && (fs.f_flag & ST_NOSUID) != 0) {
      ::rmdir(pattern);
      GTEST_SKIP() << "the build folder is mounted without set-id rights: no secure mode to try";
    }
    m_Dir = pattern;
    ::chmod(m_Dir.c_str(), 0755);
    m_Program = m_Dir + "/NepInstaller";
    std::filesystem::copy_file(NEP_PROGRAM, m_Program);
    ASSERT_TRUE(AddVethPair("nep0", "sim0"));
  }
  void TearDown() override {
    if (m_Pid > 0) {
      ::kill(m_Pid, SIGKILL);
      ::waitpid(m_Pid, nullptr, 0);
    }
    m_Sim.Stop();
    if (InPrivateNetNamespace()) RunIp({"link", "del", "nep0"});
    if (!m_Dir.empty()) std::filesystem::remove_all(m_Dir);
  }

  void Prepare(bool withCapability) {
    int status = 0;
    RunCapture({"chgrp", kNogroup, m_Program}, &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(::chmod(m_Program.c_str(), 02755), 0);
    if (withCapability) {
      RunCapture({"setcap", "cap_net_raw+ep", m_Program}, &status);
      if (status != 0) GTEST_SKIP() << "the build folder's file system keeps no file capabilities";
    }
  }

  void Start() {
    // Everything the child needs is made before the fork: the test process has threads.
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('='));
      if (name != "QT_QPA_PLATFORM" && name != "XDG_CONFIG_HOME" && name != "ASAN_OPTIONS" && name != "LD_LIBRARY_PATH")
        environment.push_back(entry);
    }
    environment.push_back("QT_QPA_PLATFORM=offscreen");
    environment.push_back("XDG_CONFIG_HOME=" + m_Dir + "/config");
    environment.push_back("ASAN_OPTIONS=detect_leaks=0");
    // Ignored in secure mode: the library must be found without it.
    environment.push_back("LD_LIBRARY_PATH=/nonexistent");
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string setpriv = RunCapture({"sh", "-c", "command -v setpriv"});
    setpriv.erase(setpriv.find_last_not_of("\n") + 1);
    // Root without root's capabilities: only the file's capability counts.
    std::vector<std::string> args = {setpriv, "--securebits=+noroot,+noroot_locked", "--inh-caps=-all", m_Program};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    m_Pid = ::fork();
    if (m_Pid == 0) {
      if (::chdir(m_Dir.c_str()) != 0) ::_exit(126);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ASSERT_GT(m_Pid, 0);
  }

  bool Running() { return m_Pid > 0 && ::waitpid(m_Pid, nullptr, WNOHANG) == 0; }

  // Waits until the log holds text (true), the program ended, or the time is up.
  bool WaitForLog(const std::string& text, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (Log().find(text) != std::string::npos) return true;
      if (!Running()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  std::string Log() { return ReadAll(m_Dir + "/NEPI.Log"); }

  std::string m_Dir;
  std::string m_Program;
  pid_t m_Pid = -1;
  devsim::DeviceSimulator m_Sim;
};

TEST_F(ProgramRunTest, WithTheFileCapabilityItRunsInSecureModeAndReachesTheDevices) {
  ASSERT_NO_FATAL_FAILURE(Prepare(true));
  if (IsSkipped()) return;
  devsim::DeviceConfig device;
  device.mac = devsim::Mac::Parse("02:00:00:00:00:0A");
  device.interfaces = {"sim0"};
  ASSERT_TRUE(m_Sim.AddDevice(device));
  std::string why;
  ASSERT_TRUE(m_Sim.Start(&why)) << why;

  Start();
  ASSERT_TRUE(WaitForLog("ReadNDIS: packet received (src MAC=02000000000A", std::chrono::seconds(60))) << Log();
  EXPECT_EQ(AuxValue(m_Pid, kAtSecure), 1);
  EXPECT_EQ(CapEff(m_Pid), "0000000000002000");  // cap_net_raw alone
  EXPECT_EQ(Count(Log(), "raw network access was denied"), 0);
}

TEST_F(ProgramRunTest, WithoutTheCapabilityItSaysWhyNoAdapterCanBeUsed) {
  ASSERT_NO_FATAL_FAILURE(Prepare(false));
  Start();
  ASSERT_TRUE(WaitForLog("BuildNicPool: the number of network adapters is reported to be -1", std::chrono::seconds(60)))
      << Log();
  EXPECT_EQ(AuxValue(m_Pid, kAtSecure), 1);
  EXPECT_EQ(Count(Log(), "raw network access was denied"), 3);
  // The box that explains the refusal waits for the user: the main dialog, which would at once
  // say that no adapter can be used, does not come.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_TRUE(Running());
  EXPECT_EQ(Count(Log(), "Discover:"), 0) << Log();
}

}  // namespace
}  // namespace nep::test
