// The built program as a user starts it: it finds the support library through an absolute RUNPATH,
// holds no capability of its own and reaches the devices through the raw-access helper of its
// build once that is granted as the README says; without the grant it says why it cannot. A plugin
// that the user's environment names gets no raw access inside it. The program runs as an
// unprivileged user in the test's own network namespace, on the offscreen platform, and is ended by
// the test.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "NetNs.h"
#include "ReachableByAll.h"
#include "TempDir.h"
#include "WaitUntil.h"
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

// The grant script takes a run under sudo (root, with SUDO_USER and its kin set) for a grant on
// behalf of the user who called sudo. A test that means root's own grant, or one on behalf of a
// user it names, must not inherit the sudo of whoever runs the tests: this command clears them.
const std::vector<std::string> kWithoutSudo = {"env", "-u",       "SUDO_USER", "-u",          "SUDO_UID",
                                               "-u",  "SUDO_GID", "-u",        "SUDO_COMMAND"};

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

constexpr unsigned long kAtSecure = 23;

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

TEST(ProgramTest, TheHelperLinksLibcAloneAndTheLibraryNamesItByAnAbsolutePath) {
  const std::string dynamic = RunCapture({"readelf", "-d", NEP_RAW_HELPER});
  EXPECT_EQ(Count(dynamic, "(NEEDED)"), 1) << dynamic;
  EXPECT_NE(dynamic.find("Shared library: [libc.so.6]"), std::string::npos) << dynamic;
  EXPECT_EQ(dynamic.find("RUNPATH"), std::string::npos) << dynamic;
  EXPECT_EQ(dynamic.find("RPATH"), std::string::npos) << dynamic;
  const std::string path = NEP_RAW_HELPER;
  ASSERT_EQ(path.front(), '/');
  EXPECT_NE(ReadAll(NEP_SUPPORT_LIBRARY).find(path + '\0'), std::string::npos);
}

constexpr uid_t kNobody = 65534;
// The trace log's shared block of that user (named per user).
constexpr const char* kNobodysTraceBlock = "/dev/shm/QVDEBUG_PROCESS_CACHE_VERSION_01.u65534";

std::string StatusOf(pid_t pid, const std::string& field) {
  std::istringstream status(ReadAll("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field + ":", 0) == 0) return line.substr(line.find_first_not_of(" \t", field.size() + 1));
  return {};
}

// The child process of that program that runs the given executable, or -1.
pid_t ChildRunning(pid_t parent, const std::string& executable) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    if (StatusOf(pid, "PPid") != std::to_string(parent)) continue;
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path() / "exe", ec) == executable) return pid;
  }
  return -1;
}

// The built program started as the unprivileged user nobody, with no capability of its own, and
// the build's raw-access helper granted by the script the README names, or not granted.
class ProgramRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NEP_REQUIRE_NETNS();
    if (!MachineRoot())
      NEP_SKIP_UNLESS_CI(
          "needs root with the machine's user ids (run as root) to grant file capabilities and to "
          "start another user's program");
    for (const char* tool : {"setcap", "getcap", "setpriv"})
      if (!HaveTool(tool)) NEP_SKIP_UNLESS_CI(tool << " is not installed");
    // In the build tree, not in a temporary directory: that may be mounted without set-id rights,
    // and so without file capabilities.
    char pattern[] = NEP_SCRATCH_DIR "/program-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_Dir = pattern;
    struct statvfs fs {};
    if (::statvfs(pattern, &fs) == 0 && (fs.f_flag & ST_NOSUID) != 0)
      NEP_SKIP_UNLESS_CI("the build folder is mounted without set-id rights: no file capabilities");
    ASSERT_EQ(::chmod(m_Dir.c_str(), 0755), 0);
    ASSERT_EQ(::chown(m_Dir.c_str(), kNobody, kNobody), 0);
    m_TraceBlockExisted = std::filesystem::exists(kNobodysTraceBlock);
    ASSERT_EQ(::stat(NEP_RAW_HELPER, &m_HelperStat), 0);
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
    // The killed program could not take its trace settings' shared block away with it.
    if (!m_TraceBlockExisted) std::filesystem::remove(kNobodysTraceBlock);
    // The build is left as it was: no file of it holds a capability, also where a test ended
    // before the grant took back what it gave a program.
    if (m_Granted) {
      for (const char* file : {NEP_RAW_HELPER, NEP_PROGRAM, NEP_PROGRAM_QV})
        if (!RunCapture({"getcap", file}).empty()) RunCapture({"setcap", "-r", file});
      // The group and mode the grant gave the helper are the build's again.
      if (::chown(NEP_RAW_HELPER, m_HelperStat.st_uid, m_HelperStat.st_gid) != 0 ||
          ::chmod(NEP_RAW_HELPER, m_HelperStat.st_mode & 07777) != 0)
        ADD_FAILURE() << "the helper's owner and mode could not be restored";
    }
  }

  // The name of the group of the user the program runs as.
  static std::string NobodysGroup() {
    const group* entry = ::getgrgid(static_cast<gid_t>(kNobody));
    return entry ? entry->gr_name : std::to_string(kNobody);
  }

  // Grants the helper for the given group, by default the group of the user the program runs as.
  // The grant is made as the README has it made, by the build's owner through sudo: whoever runs
  // the tests, and however, a build in a user's folder is granted on behalf of that user.
  void GrantHelper(const std::string& group = NobodysGroup()) {
    int status = 0;
    std::vector<std::string> command = kWithoutSudo;
    if (const passwd* owner = ::getpwuid(m_HelperStat.st_uid); owner != nullptr && m_HelperStat.st_uid != 0) {
      command.insert(command.end(),
                     {std::string("SUDO_USER=") + owner->pw_name, "SUDO_UID=" + std::to_string(owner->pw_uid),
                      "SUDO_GID=" + std::to_string(owner->pw_gid)});
    }
    command.insert(command.end(), {"sh", "-c", "\"$@\" 2>&1", "sh", NEP_GRANT_SCRIPT, NEP_BUILD_DIR, group});
    const std::string said = RunCapture(command, &status);
    m_Granted = true;
    // Where the script refuses this build (a folder above it that another user owns or may write
    // to), or its file system keeps no capabilities, nothing here can be tried: say which. CI
    // builds in root's own folders, where a refusal is the script's fault.
    if (status != 0 || RunCapture({"getcap", NEP_RAW_HELPER}).find("cap_net_raw") == std::string::npos)
      NEP_SKIP_UNLESS_CI("the grant script gave the build's helper no raw access (exit status " << status
                                                                                                << "): " << said);
  }

  void StartDevice() {
    devsim::DeviceConfig device;
    device.mac = devsim::Mac::Parse("02:00:00:00:00:0A");
    device.interfaces = {"sim0"};
    ASSERT_TRUE(m_Sim.AddDevice(device));
    std::string why;
    ASSERT_TRUE(m_Sim.Start(&why)) << why;
  }

  void Start(const std::vector<std::string>& extraEnvironment = {}) {
    // Everything the child needs is made before the fork: the test process has threads.
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('='));
      if (name != "QT_QPA_PLATFORM" && name != "XDG_CONFIG_HOME" && name != "ASAN_OPTIONS" && name != "HOME" &&
          name != "XDG_RUNTIME_DIR" && name.rfind("QT_", 0) != 0)
        environment.push_back(entry);
    }
    environment.push_back("QT_QPA_PLATFORM=offscreen");
    environment.push_back("HOME=" + m_Dir);
    environment.push_back("XDG_CONFIG_HOME=" + m_Dir + "/config");
    environment.push_back("ASAN_OPTIONS=detect_leaks=0");
    for (const auto& e : extraEnvironment) environment.push_back(e);
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string setpriv = RunCapture({"sh", "-c", "command -v setpriv"});
    setpriv.erase(setpriv.find_last_not_of("\n") + 1);
    // An ordinary user: no capability of any kind, none to inherit.
    std::vector<std::string> args = {setpriv,          "--reuid=65534",   "--regid=65534",
                                     "--clear-groups", "--inh-caps=-all", NEP_PROGRAM};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The program, its library, its helper and its folder lie in the build, which the user reaches
    // also where the checkout lies in a private folder.
    const ReachableByAll reachable({NEP_BUILD_DIR, m_Dir});
    ASSERT_EQ(reachable.Failure(), "");

    m_Pid = ::fork();
    if (m_Pid == 0) {
      if (!reachable.Enter()) {
        static constexpr char kWhy[] = "the build could not be made reachable for the user\n";
        [[maybe_unused]] const ssize_t written = ::write(2, kWhy, sizeof kWhy - 1);
        ::_exit(125);
      }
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
  pid_t m_Pid = -1;
  bool m_Granted = false;
  bool m_TraceBlockExisted = true;
  struct stat m_HelperStat {};
  devsim::DeviceSimulator m_Sim;
};

TEST_F(ProgramRunTest, AsAnUnprivilegedUserItHoldsNoCapabilityAndReachesTheDevicesThroughTheHelper) {
  // What an older build's set-up left on a program is taken off by the grant.
  int status = 0;
  m_Granted = true;
  RunCapture({"setcap", "cap_net_raw+ep", NEP_PROGRAM_QV}, &status);
  ASSERT_NO_FATAL_FAILURE(GrantHelper());
  if (IsSkipped()) return;
  EXPECT_EQ(RunCapture({"getcap", NEP_PROGRAM, NEP_PROGRAM_QV, NEP_SUPPORT_LIBRARY}), "");
  EXPECT_NE(RunCapture({"getcap", NEP_RAW_HELPER}).find("cap_net_raw=ep"), std::string::npos);

  ASSERT_NO_FATAL_FAILURE(StartDevice());
  Start();
  ASSERT_TRUE(WaitForLog("ReadNDIS: packet received (src MAC=02000000000A", std::chrono::seconds(60))) << Log();
  EXPECT_EQ(StatusOf(m_Pid, "Uid").substr(0, 5), "65534");
  EXPECT_EQ(StatusOf(m_Pid, "CapEff"), "0000000000000000");
  EXPECT_EQ(StatusOf(m_Pid, "CapPrm"), "0000000000000000");
  EXPECT_EQ(Count(Log(), "raw network access was denied"), 0);

  // The helper: the program's child, in the loader's secure mode, raw access permitted but not in
  // effect while it waits.
  const pid_t helper = ChildRunning(m_Pid, NEP_RAW_HELPER);
  ASSERT_GT(helper, 0);
  EXPECT_EQ(AuxValue(helper, kAtSecure), 1);
  EXPECT_EQ(StatusOf(helper, "CapPrm"), "0000000000002000");
  EXPECT_EQ(StatusOf(helper, "NoNewPrivs"), "1");
  // Its effective set is raised only around the opening of a socket.
  EXPECT_TRUE(WaitUntil([&] { return StatusOf(helper, "CapEff") == "0000000000000000"; }));

  // It ends with the program.
  ::kill(m_Pid, SIGKILL);
  ::waitpid(m_Pid, nullptr, 0);
  m_Pid = -1;
  EXPECT_TRUE(WaitUntil([&] { return !std::filesystem::exists("/proc/" + std::to_string(helper) + "/exe"); }));
}

TEST_F(ProgramRunTest, APluginTheEnvironmentNamesGetsNoRawSocket) {
  ASSERT_NO_FATAL_FAILURE(GrantHelper());
  if (IsSkipped()) return;
  ASSERT_NO_FATAL_FAILURE(StartDevice());
  const std::string report = m_Dir + "/probe.txt";
  Start({"QT_PLUGIN_PATH=" NEP_PROBE_PLUGIN_DIR, "QT_QPA_GENERIC_PLUGINS=nepprobe", "NEP_PROBE_REPORT=" + report});
  ASSERT_TRUE(WaitUntil([&] { return ReadAll(report).find("CapAmb") != std::string::npos; }, std::chrono::seconds(60)))
      << Log();
  const std::string probe = ReadAll(report);
  EXPECT_NE(probe.find("packet socket: errno " + std::to_string(EPERM)), std::string::npos) << probe;
  EXPECT_NE(probe.find("CapEff:\t0000000000000000"), std::string::npos) << probe;
  EXPECT_NE(probe.find("CapPrm:\t0000000000000000"), std::string::npos) << probe;
  // The program itself still reaches the device, through its helper.
  EXPECT_TRUE(WaitForLog("ReadNDIS: packet received (src MAC=02000000000A", std::chrono::seconds(60))) << Log();
}

TEST_F(ProgramRunTest, WithoutTheGrantItSaysWhyNoAdapterCanBeUsedAndHowToGrantIt) {
  RunCapture({"setcap", "-r", NEP_RAW_HELPER});
  Start();
  ASSERT_TRUE(WaitForLog("BuildNicPool: the number of network adapters is reported to be -1", std::chrono::seconds(60)))
      << Log();
  EXPECT_EQ(Count(Log(),
                  "raw network access was denied: the raw-access helper lacks it, or this user may not run it "
                  "(only its group may).\r\n"),
            3)
      << Log();
  // Anyone may run the helper, which lacks the grant: the user is told whom to ask, and offered no
  // grant, which the script would refuse him.
  ASSERT_TRUE(WaitForLog(" | Ask the helper's owner to grant it raw network access again", std::chrono::seconds(60)))
      << Log();
  EXPECT_EQ(Count(Log(), " | Helper's group: "), 1) << Log();
  EXPECT_EQ(Count(Log(), "grant-raw-access.sh"), 0) << Log();
  // The box that explains the refusal waits for the user: the main dialog, which would at once
  // say that no adapter can be used, does not come.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_TRUE(Running());
  EXPECT_EQ(Count(Log(), "Discover:"), 0) << Log();
}

// A user without root rights, as on a machine without sudo, or with a sudo that refuses this user:
// the process becomes the user nobody (in a user namespace of its own, so that the test needs no
// root of the machine; outside one where the tests run as an ordinary user already) and runs a
// command with a PATH that holds only the tools the scripts use, and a sudo that refuses where
// asked for. What the command wrote to its standard output and error, and its exit status.
struct WithoutRootRights {
  int status = -1;
  std::string out;
  std::string err;
  std::string failure;  // why the user could not be had (empty when the command ran)
};

enum class Sudo { Missing, Refusing };

WithoutRootRights RunWithoutRootRights(const std::vector<std::string>& command, Sudo sudo,
                                       const std::vector<std::string>& environment = {},
                                       const std::vector<std::string>& reach = {}) {
  WithoutRootRights result;
  const ScopedTempDir tools(false);
  const std::string bin = tools.path() + "/bin";
  std::filesystem::create_directory(bin);
  for (const char* tool : {"env", "bash", "sh", "id", "dirname", "basename"}) {
    std::string path = RunCapture({"sh", "-c", std::string("command -v ") + tool});
    path.erase(path.find_last_not_of('\n') + 1);
    if (path.empty() || path.front() != '/') {
      result.failure = std::string(tool) + " is not installed";
      return result;
    }
    std::filesystem::create_symlink(path, bin + "/" + tool);
  }
  if (sudo == Sudo::Refusing) {
    std::ofstream(bin + "/sudo") << "#!/bin/sh\necho 'Sorry, you may not run sudo here.' >&2\nexit 1\n";
    ::chmod((bin + "/sudo").c_str(), 0755);
  }
  // Everything the child needs is made before the fork: the test process has threads.
  std::vector<std::string> envStrings = {"PATH=" + bin, "HOME=" + tools.path(), "LANG=C.UTF-8"};
  envStrings.insert(envStrings.end(), environment.begin(), environment.end());
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = command;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string outFile = tools.path() + "/out";
  const std::string errFile = tools.path() + "/err";
  const std::string uidMap = "65534 " + std::to_string(::geteuid()) + " 1\n";
  const std::string gidMap = "65534 " + std::to_string(::getegid()) + " 1\n";
  const bool asRoot = ::geteuid() == 0;
  // The machine's root gives up its rights over other users' files with its own: the script and
  // the folders the command names are made reachable for every user, also where the checkout
  // lies in another user's home. Root of a namespace of one user owns all it may reach anyway.
  std::vector<std::string> paths = {command.front(), tools.path()};
  paths.insert(paths.end(), reach.begin(), reach.end());
  const ReachableByAll reachable(MachineRoot() ? paths : std::vector<std::string>{});
  if (!reachable.Failure().empty()) {
    result.failure = "the script could not be made reachable for another user: " + reachable.Failure();
    return result;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    // The files are opened before the way is entered: files made in a covered folder would stay
    // in the cover.
    const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || err < 0 || in < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(122);
    if (!reachable.Enter()) ::_exit(119);
    if (asRoot) {
      // Root of a namespace of its own no more: nobody there, whose id stands for this process's.
      if (::unshare(CLONE_NEWUSER) != 0) ::_exit(120);
      auto write = [](const char* file, const std::string& text) {
        const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
        const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        if (fd >= 0) ::close(fd);
        return ok;
      };
      if (!write("/proc/self/setgroups", "deny") || !write("/proc/self/uid_map", uidMap) ||
          !write("/proc/self/gid_map", gidMap))
        ::_exit(121);
    }
    // No terminal: a sudo that would ask for a password cannot.
    ::setsid();
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
    result.failure = "the command did not end normally";
    return result;
  }
  result.status = WEXITSTATUS(status);
  if (result.status == 119) {
    result.failure = "the script could not be made reachable for another user";
    return result;
  }
  if (result.status == 120 || result.status == 121) {
    result.failure = "no user namespace could be made to run as another user than root";
    return result;
  }
  result.out = ReadAll(outFile);
  result.err = ReadAll(errFile);
  return result;
}

// The real path of a file or folder, as the scripts print it.
std::string RealPath(const std::string& path) {
  std::error_code error;
  return std::filesystem::canonical(path, error).string();
}

// The grant script on build folders of the test's own, each holding a copy of the helper: what it
// grants, to which group, and what it refuses to grant. The folders lie in the build tree, whose
// file system keeps file capabilities.
class GrantScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!MachineRoot())
      NEP_SKIP_UNLESS_CI(
          "needs root with the machine's user ids (run as root) to grant file capabilities and to "
          "give files to another user");
    for (const char* tool : {"setcap", "getcap"})
      if (!HaveTool(tool)) NEP_SKIP_UNLESS_CI(tool << " is not installed");
    // A folder of root's own, wherever the checkout lies: the folders above a build in a user's
    // home are that user's, and the script would rightly refuse every grant there. /var/tmp is
    // root's and sticky, and unlike /tmp seldom mounted without set-id rights.
    char pattern[] = "/var/tmp/nep-grant-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr) << std::strerror(errno);
    m_Dir = pattern;
    ASSERT_EQ(::chmod(m_Dir.c_str(), 0755), 0);
    struct statvfs fs {};
    if (::statvfs(pattern, &fs) == 0 && (fs.f_flag & ST_NOSUID) != 0)
      NEP_SKIP_UNLESS_CI("/var/tmp is mounted without set-id rights: no file capabilities");
    MakeBuild(m_Dir + "/build");
    if (Run({NEP_GRANT_SCRIPT, "--check", m_Dir + "/build"}) != 0)
      NEP_SKIP_UNLESS_CI("the grant script refuses a build in root's own folder " << m_Dir << ": " << m_Output);
  }
  void TearDown() override {
    if (!m_Dir.empty()) std::filesystem::remove_all(m_Dir);
  }

  // A build folder with the helper and a program, both mode 0755, root's.
  static void MakeBuild(const std::string& build) {
    std::filesystem::create_directories(build + "/NepInstaller");
    for (const std::string& dir : {build, build + "/NepInstaller"}) ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    for (const char* name : {"/NepInstaller/NepRawHelper", "/NepInstaller/NepInstaller"}) {
      std::filesystem::copy_file(NEP_RAW_HELPER, build + name, std::filesystem::copy_options::overwrite_existing);
      ASSERT_EQ(::chmod((build + name).c_str(), 0755), 0);
    }
  }

  // Runs a command with its standard error in m_Output too; its exit status.
  int Run(const std::vector<std::string>& command, const std::vector<std::string>& environment = {}) {
    std::vector<std::string> args = kWithoutSudo;
    args.insert(args.end(), environment.begin(), environment.end());
    args.insert(args.end(), {"sh", "-c", "\"$@\" 2>&1", "sh"});
    args.insert(args.end(), command.begin(), command.end());
    int status = -1;
    m_Output = RunCapture(args, &status);
    return status;
  }

  std::string Helper(const std::string& build = {}) const {
    return (build.empty() ? m_Dir + "/build" : build) + "/NepInstaller/NepRawHelper";
  }
  static bool HasCapability(const std::string& file) {
    return RunCapture({"getcap", file}).find("cap_net_raw=ep") != std::string::npos;
  }
  static struct stat StatOf(const std::string& file) {
    struct stat info {};
    ::lstat(file.c_str(), &info);
    return info;
  }

  std::string m_Dir;
  std::string m_Output;
};

TEST_F(GrantScriptTest, TheHelperGetsTheGroupAndMode0750AndThenRawAccess) {
  const std::string build = m_Dir + "/build";
  const std::string program = build + "/NepInstaller/NepInstaller";
  ASSERT_EQ(Run({"setcap", "cap_net_raw+ep", program}), 0);
  // By default the group of the user who runs it: root's here.
  ASSERT_EQ(Run({NEP_GRANT_SCRIPT, build}), 0) << m_Output;
  EXPECT_TRUE(HasCapability(Helper())) << m_Output;
  EXPECT_EQ(StatOf(Helper()).st_gid, 0u);
  EXPECT_EQ(StatOf(Helper()).st_mode & 07777, 0750u);
  EXPECT_FALSE(HasCapability(program));  // an older build's capability is taken off

  // A group given by name.
  ASSERT_EQ(Run({NEP_GRANT_SCRIPT, build, "nogroup"}), 0) << m_Output;
  EXPECT_TRUE(HasCapability(Helper()));
  EXPECT_EQ(StatOf(Helper()).st_gid, static_cast<gid_t>(kNobody));
  EXPECT_EQ(StatOf(Helper()).st_mode & 07777, 0750u);

  // Through sudo, the calling user's group, and the calling user's folders are trusted as root's.
  ASSERT_EQ(::chown(build.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chown(Helper().c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(Run({NEP_GRANT_SCRIPT, build}, {"SUDO_USER=nobody", "SUDO_UID=65534", "SUDO_GID=65534"}), 0) << m_Output;
  EXPECT_TRUE(HasCapability(Helper()));
  EXPECT_EQ(StatOf(Helper()).st_gid, static_cast<gid_t>(kNobody));
  EXPECT_EQ(StatOf(Helper()).st_mode & 07777, 0750u);

  // A sticky folder that anyone may write to, as /tmp, is on the way.
  ASSERT_EQ(::chmod(m_Dir.c_str(), 01777), 0);
  ASSERT_EQ(Run({NEP_GRANT_SCRIPT, build, "nogroup"}, {"SUDO_USER=nobody", "SUDO_UID=65534", "SUDO_GID=65534"}), 0)
      << m_Output;
  EXPECT_TRUE(HasCapability(Helper()));
}

// A user without root rights is given a command for root: run by root as it stands, it makes the
// grant this user asked for, as the user's own run through sudo would.
TEST_F(GrantScriptTest, TheCommandGivenWithoutRootRightsMakesTheGrantWhenRootRunsIt) {
  const std::string build = m_Dir + "/build";
  const WithoutRootRights asked = RunWithoutRootRights({NEP_GRANT_SCRIPT, build}, Sudo::Missing, {}, {build});
  if (!asked.failure.empty()) NEP_SKIP_UNLESS_CI(asked.failure);
  ASSERT_EQ(asked.status, 1) << asked.err;
  EXPECT_FALSE(HasCapability(Helper()));
  const std::string lead = "ask an administrator to run it: ";
  const std::size_t at = asked.err.find(lead);
  ASSERT_NE(at, std::string::npos) << asked.err;
  std::string command = asked.err.substr(at + lead.size());
  command.erase(command.find_last_not_of('\n') + 1);
  ASSERT_EQ(Run({"sh", "-c", command}), 0) << command << "\n" << m_Output;
  EXPECT_TRUE(HasCapability(Helper())) << m_Output;
  // For the user who asked (nobody here): that user's group.
  EXPECT_EQ(StatOf(Helper()).st_gid, static_cast<gid_t>(kNobody));
  EXPECT_EQ(StatOf(Helper()).st_mode & 07777, 0750u);
}

TEST_F(GrantScriptTest, AHelperAnotherUserCouldHavePutThereIsNotGranted) {
  struct Case {
    const char* what;
    std::function<void(const std::string& build)> arrange;
  };
  std::vector<Case> cases = {
      {"the helper's folder is another user's",
       [](const std::string& build) { ASSERT_EQ(::chown((build + "/NepInstaller").c_str(), kNobody, kNobody), 0); }},
      {"a folder further up is another user's",
       [](const std::string& build) { ASSERT_EQ(::chown(build.c_str(), kNobody, kNobody), 0); }},
      {"the helper is another user's",
       [](const std::string& build) {
         ASSERT_EQ(::chown((build + "/NepInstaller/NepRawHelper").c_str(), kNobody, kNobody), 0);
       }},
      {"a folder its group may write to",
       [](const std::string& build) { ASSERT_EQ(::chmod((build + "/NepInstaller").c_str(), 0775), 0); }},
      {"a folder anyone may write to, not sticky",
       [](const std::string& build) { ASSERT_EQ(::chmod(build.c_str(), 0757), 0); }},
      {"the helper's group may write to it",
       [](const std::string& build) { ASSERT_EQ(::chmod((build + "/NepInstaller/NepRawHelper").c_str(), 0775), 0); }},
      {"anyone may write to the helper",
       [](const std::string& build) { ASSERT_EQ(::chmod((build + "/NepInstaller/NepRawHelper").c_str(), 0757), 0); }},
      {"the helper is a symbolic link",
       [](const std::string& build) {
         const std::string helper = build + "/NepInstaller/NepRawHelper";
         std::filesystem::rename(helper, build + "/real");
         std::filesystem::create_symlink(build + "/real", helper);
       }},
      {"the helper has another name elsewhere",
       [](const std::string& build) {
         std::filesystem::create_hard_link(build + "/NepInstaller/NepRawHelper", build + "/other");
       }},
      {"the build folder named leads by a symbolic link into another user's",
       [](const std::string& build) {
         std::filesystem::rename(build, build + "-theirs");
         ASSERT_EQ(::chown((build + "-theirs").c_str(), kNobody, kNobody), 0);
         std::filesystem::create_directory_symlink(build + "-theirs", build);
       }},
  };
  // Named as a root-owned folder beside it but for a trailing newline, which a walk by command
  // substitution drops: the grant must neither check that sibling in its place nor print it.
  const auto newlineFolderAbove = [](const std::string& build, mode_t mode, uid_t owner) {
    const std::string lookalike = build + "-above";
    const std::string real = lookalike + "\n";
    for (const std::string& dir : {lookalike, real}) {
      std::filesystem::remove_all(dir);
      std::filesystem::create_directory(dir);
      ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    }
    std::filesystem::rename(build, real + "/build");
    ASSERT_EQ(::chown(real.c_str(), owner, owner), 0);
    ASSERT_EQ(::chmod(real.c_str(), mode), 0);
    std::filesystem::create_directory_symlink(real + "/build", build);
  };
  cases.push_back({"a folder on the way, root's own, whose name ends in a newline",
                   [&](const std::string& build) { newlineFolderAbove(build, 0755, 0); }});
  cases.push_back({"a folder anyone may write to, named as a root-owned sibling but for a trailing newline",
                   [&](const std::string& build) { newlineFolderAbove(build, 0777, kNobody); }});
  cases.push_back({"the build folder's name holds a tab", [](const std::string& build) {
                     std::filesystem::remove_all(build + "\tx");
                     std::filesystem::rename(build, build + "\tx");
                     std::filesystem::create_directory_symlink(build + "\tx", build);
                   }});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string build = m_Dir + "/case";
    std::filesystem::remove_all(build);
    ASSERT_NO_FATAL_FAILURE(MakeBuild(build));
    ASSERT_NO_FATAL_FAILURE(c.arrange(build));
    const struct stat before = StatOf(Helper(build));
    EXPECT_EQ(Run({NEP_GRANT_SCRIPT, build, "nogroup"}), 1) << m_Output;
    EXPECT_FALSE(HasCapability(Helper(build)));
    EXPECT_EQ(StatOf(Helper(build)).st_mode, before.st_mode);
    EXPECT_EQ(StatOf(Helper(build)).st_gid, before.st_gid);
    EXPECT_NE(m_Output.find("Nothing was granted"), std::string::npos) << m_Output;
    EXPECT_EQ(Run({NEP_GRANT_SCRIPT, "--check", build}), 1) << m_Output;
    // A name with a control character is refused for it, before it could print as another's.
    const std::string what = c.what;
    if (what.find("newline") != std::string::npos || what.find("tab") != std::string::npos) {
      EXPECT_NE(m_Output.find("this path holds a newline or another control character"), std::string::npos) << m_Output;
    }
  }
}

// The grant script's checks alone (--check), which need no root rights: run by whoever runs the
// tests, on folders of their own below /var/tmp (root's, and sticky).
class GrantScriptCheckTest : public GrantScriptTest {
 protected:
  void SetUp() override {
    char pattern[] = "/var/tmp/nep-grant-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr) << std::strerror(errno);
    m_Dir = pattern;
    ASSERT_EQ(::chmod(m_Dir.c_str(), 0755), 0);
    // In a user namespace of its own (an ordinary user's test run) the folders above are nobody's
    // to the script, which refuses every build below them: there only the byte check is seen.
    ASSERT_NO_FATAL_FAILURE(MakeBuild(m_Dir + "/plain"));
    m_WalkPasses = Run({NEP_GRANT_SCRIPT, "--check", m_Dir + "/plain"}) == 0;
    if (!m_WalkPasses && MachineRoot()) FAIL() << "a plain build is refused: " << m_Output;
  }
  bool m_WalkPasses = false;
};

// The refusal of control characters reads a path's bytes the same in every locale: a C1 control
// in UTF-8 and a lone byte 80 to 9F (a C1 control to a terminal) are refused under C and C.UTF-8
// alike, and the refusal prints neither; a folder named in UTF-8 is accepted under both.
TEST_F(GrantScriptCheckTest, APathIsReadAsBytesInEveryLocale) {
  struct Case {
    const char* what;
    std::string name;
    bool accepted;
  } cases[] = {
      {"a C1 control in UTF-8 (C2 9B)",
       "\xc2\x9b"
       "2J",
       false},
      {"a lone byte 9B",
       "\x9b"
       "2J",
       false},
      {"a lone byte 85", "x\x85", false},
      {"an escape", "\x1b[2J", false},
      {"DEL", "x\x7f", false},
      {"a byte that is no part of UTF-8", "\xc3(", false},
      {"e acute in UTF-8", "caf\xc3\xa9", true},
      {"o double acute in UTF-8", "t\xc5\x91", true},
  };
  for (const Case& c : cases) {
    for (const char* locale : {"LC_ALL=C", "LC_ALL=C.UTF-8"}) {
      SCOPED_TRACE(std::string(c.what) + ", " + locale);
      const std::string build = m_Dir + "/case";
      const std::string real = build + c.name;
      std::filesystem::remove_all(build);
      std::filesystem::remove_all(real);
      ASSERT_NO_FATAL_FAILURE(MakeBuild(real));
      std::filesystem::create_directory_symlink(real, build);
      const int status = Run({NEP_GRANT_SCRIPT, "--check", build}, {locale});
      const bool refusedForItsBytes =
          m_Output.find("this path holds a newline or another control character") != std::string::npos;
      if (c.accepted) {
        EXPECT_FALSE(refusedForItsBytes) << m_Output;
        if (m_WalkPasses) {
          EXPECT_EQ(status, 0) << m_Output;
        }
        continue;
      }
      EXPECT_EQ(status, 1) << m_Output;
      EXPECT_TRUE(refusedForItsBytes) << m_Output;
      for (char byte : m_Output) {
        const unsigned char b = static_cast<unsigned char>(byte);
        EXPECT_TRUE(b == '\n' || (b >= 0x20 && b < 0x7f)) << "the refusal printed the byte " << int{b};
      }
    }
  }
}

// Granted to a group the user is not in: the helper holds raw access, but this user may not run
// it, and the program says so as it says it for a helper without the grant.
TEST_F(ProgramRunTest, AHelperGrantedToAnotherGroupIsRefusedAndExplained) {
  ASSERT_NO_FATAL_FAILURE(GrantHelper("root"));
  if (IsSkipped()) return;
  EXPECT_EQ(::access(NEP_RAW_HELPER, X_OK), 0);  // root's group may
  Start();
  ASSERT_TRUE(WaitForLog("BuildNicPool: the number of network adapters is reported to be -1", std::chrono::seconds(60)))
      << Log();
  EXPECT_EQ(Count(Log(), "raw network access was denied: the raw-access helper lacks it, or this user may not run it"),
            3)
      << Log();
  // Named, with whom to ask: the user cannot grant another user's helper.
  ASSERT_TRUE(WaitForLog(" | Ask the helper's owner or an administrator to add you to its group, then log in again.",
                         std::chrono::seconds(60)))
      << Log();
  EXPECT_EQ(Count(Log(), " | Helper's group: root | Helper's owner: "), 1) << Log();
  EXPECT_EQ(Count(Log(), "grant-raw-access.sh"), 0) << Log();
  EXPECT_EQ(ChildRunning(m_Pid, NEP_RAW_HELPER), -1);
}

// Without root rights (no root, no sudo to be had) the scripts that need them do nothing and
// announce nothing: one line says what needs root and how to get it done.
class ScriptsWithoutRootRights : public ::testing::TestWithParam<Sudo> {
 protected:
  // The user the scripts see: nobody where the test runs as root, else the user who runs it.
  static std::string Caller() {
    const uid_t uid = ::geteuid() == 0 ? kNobody : ::geteuid();
    const gid_t gid = ::geteuid() == 0 ? static_cast<gid_t>(kNobody) : ::getegid();
    const passwd* entry = ::getpwuid(uid);
    return "SUDO_USER=" + std::string(entry ? entry->pw_name : "?") + " SUDO_UID=" + std::to_string(uid) +
           " SUDO_GID=" + std::to_string(gid);
  }
  // Why, with sudo's own last word where sudo refused.
  static std::string Why() {
    return GetParam() == Sudo::Missing
               ? "you are not root, and sudo is not installed:"
               : "you are not root, and sudo could not be used here (Sorry, you may not run sudo here.):";
  }
};

TEST_P(ScriptsWithoutRootRights, TheGrantSaysWhoMayMakeItWithTheCommandAndChangesNothing) {
  const ScopedTempDir dir(false);
  const std::string build = dir.path() + "/my build";
  std::filesystem::create_directories(build + "/NepInstaller");
  const std::string helper = build + "/NepInstaller/NepRawHelper";
  std::filesystem::copy_file(NEP_RAW_HELPER, helper);
  ASSERT_EQ(::chmod(helper.c_str(), 0755), 0);
  struct stat before {};
  ASSERT_EQ(::stat(helper.c_str(), &before), 0);

  for (const std::vector<std::string>& extra : {std::vector<std::string>{}, std::vector<std::string>{"audio"}}) {
    SCOPED_TRACE(extra.empty() ? "the default group" : "a group given");
    std::vector<std::string> command = {NEP_GRANT_SCRIPT, build};
    command.insert(command.end(), extra.begin(), extra.end());
    const WithoutRootRights run = RunWithoutRootRights(command, GetParam(), {}, {build});
    if (!run.failure.empty()) NEP_SKIP_UNLESS_CI(run.failure);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "");  // nothing announced
    ASSERT_EQ(Count(run.err, "\n"), 1) << run.err;
    EXPECT_EQ(run.err.rfind("Granting raw network access to the helper needs root rights; " + Why(), 0), 0u) << run.err;
    // The command that makes the grant as root, for this user as sudo would, with the paths in
    // full (quoted for the shell) and the group that was asked for.
    const std::string expected = "run this command as root, or ask an administrator to run it: env " + Caller() + " " +
                                 RealPath(NEP_GRANT_SCRIPT) + " " + RealPath(dir.path()) + "/my\\ build" +
                                 (extra.empty() ? "" : " audio") + "\n";
    EXPECT_NE(run.err.find(expected), std::string::npos) << run.err;
    struct stat after {};
    ASSERT_EQ(::stat(helper.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
  }
  // Its checks alone need no root rights.
  const WithoutRootRights check = RunWithoutRootRights({NEP_GRANT_SCRIPT, "--check", build}, GetParam(), {}, {build});
  if (!check.failure.empty()) NEP_SKIP_UNLESS_CI(check.failure);
  EXPECT_EQ(check.err.find("needs root rights"), std::string::npos) << check.err;
}

TEST_P(ScriptsWithoutRootRights, TheTryScriptSaysHowToRunItAsRootAndBuildsNothing) {
  const WithoutRootRights run = RunWithoutRootRights({NEP_TRY_SCRIPT}, GetParam(), {"DISPLAY=:99"});
  if (!run.failure.empty()) NEP_SKIP_UNLESS_CI(run.failure);
  EXPECT_EQ(run.status, 1) << run.err;
  // It neither installed, nor built, nor started anything: the tools for that are not on its PATH,
  // and would have said so.
  EXPECT_EQ(run.out, "");
  ASSERT_EQ(Count(run.err, "\n"), 1) << run.err;
  EXPECT_NE(run.err.find("trying the program with simulated devices needs root rights"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(Why() + " run it as root from your desktop session, su -c " + RealPath(NEP_TRY_SCRIPT)),
            std::string::npos)
      << run.err;
}

INSTANTIATE_TEST_SUITE_P(, ScriptsWithoutRootRights, ::testing::Values(Sudo::Missing, Sudo::Refusing),
                         [](const ::testing::TestParamInfo<Sudo>& info) {
                           return info.param == Sudo::Missing ? std::string("NoSudo") : std::string("SudoRefuses");
                         });

}  // namespace
}  // namespace nep::test
