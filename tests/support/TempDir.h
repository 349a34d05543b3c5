#pragma once
// A fresh temporary directory that is the process's current directory for the life of the object
// (the trace log "NEPI.Log" goes to the current directory), and readers of the log file.

#include <string>
#include <vector>

namespace nep::test {

class ScopedTempDir {
 public:
  // Creates the directory under $TMPDIR (or /tmp) and, with enter true, makes it current.
  explicit ScopedTempDir(bool enter = true);
  ~ScopedTempDir();  // restores the former current directory and removes the tree
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  std::string previous_;
};

// The whole file as bytes ("" when it does not exist).
std::string ReadFileBytes(const std::string& path);

// The log file's lines as UTF-8 text, split at CR LF (the line ends are not kept). A last line
// without CR LF is returned as well.
std::vector<std::string> ReadLogLines(const std::string& path = "NEPI.Log");

}  // namespace nep::test
