/*
 * Makes a unique temporary directory with mkdtemp, can switch into it, and removes the whole tree
 * on destruction; the readers return a file's bytes or its lines split at CR LF.
 */
#include "TempDir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace nep::test {

ScopedTempDir::ScopedTempDir(bool enter) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && base[0] != 0 ? base : "/tmp") + "/nep-test-XXXXXX";
  // mkdtemp rewrites the XXXXXX in place, so pattern then holds the created name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  if (enter) {
    previous_ = std::filesystem::current_path().string();
    if (chdir(path_.c_str()) != 0) throw std::runtime_error("chdir failed");
  }
}

ScopedTempDir::~ScopedTempDir() {
  // previous_ is empty when enter was false, so the current directory is left alone.
  if (!previous_.empty() && chdir(previous_.c_str()) != 0) {
    // the former directory is gone; stay where we are
  }
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> ReadLogLines(const std::string& path) {
  std::string bytes = ReadFileBytes(path);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(bytes.substr(start));
      break;
    }
    lines.push_back(bytes.substr(start, end - start));
    // Skips both bytes of CR LF, so "a\r\nb" gives "a" and "b"; a lone LF stays inside its line.
    start = end + 2;
  }
  return lines;
}

}  // namespace nep::test
