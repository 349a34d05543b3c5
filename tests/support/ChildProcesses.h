#pragma once
// The child processes of the test process as /proc shows them: which program they run, and which
// have ended without being reaped, for tests of a program part that starts helpers of its own.

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace nep::test {

// A field of /proc/<pid>/status ("State", "PPid", ...) without its name; empty when the process
// or the field is not there.
inline std::string ProcessStatusField(pid_t pid, const std::string& field) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(file, line);)
    if (line.rfind(field + ":", 0) == 0) return line.substr(line.find_first_not_of(" \t", field.size() + 1));
  return {};
}

// The children of this process that run the program at exe; withZombies adds every child that
// has ended and not been reaped (whose program can no longer be told).
inline std::vector<pid_t> ChildrenRunning(const std::filesystem::path& exe, bool withZombies = false) {
  std::vector<pid_t> found;
  const std::string self = std::to_string(::getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    if (ProcessStatusField(pid, "PPid") != self) continue;
    if (ProcessStatusField(pid, "State").rfind("Z", 0) == 0) {
      if (withZombies) found.push_back(pid);
      continue;
    }
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path() / "exe", ec) == exe) found.push_back(pid);
  }
  return found;
}

}  // namespace nep::test
