#pragma once
// Fixtures of the device tests: a fresh working directory for the log "NEPI.Log", the log's lines,
// and a device context with a localisation that reads no user files.

#include <memory>
#include <string>
#include <vector>

#include "device/DeviceContext.h"
#include "localize/QVLocalize.h"

namespace nep::test {

// Makes a fresh temporary directory the current one for its lifetime (the log goes there).
class ScopedTempCwd {
 public:
  ScopedTempCwd();
  ~ScopedTempCwd();
  const std::string& Path() const { return m_Path; }

 private:
  std::string m_Path;
  std::string m_Previous;
};

// The lines of NEPI.Log in the current directory, without their line ends.
std::vector<std::string> ReadLogLines();
// The log lines that contain text (UTF-8).
std::vector<std::string> LogLinesWith(const std::string& text);
size_t CountLogLines(const std::string& text);
// Empties the log.
void ClearLog();

// A device context as the application object would hold it; lets every trace level through.
class TestDeviceApp {
 public:
  TestDeviceApp();
  ~TestDeviceApp();
  CDeviceContext& App() { return *m_Context; }

 private:
  std::unique_ptr<CQVLocalize> m_Localize;
  std::unique_ptr<CDeviceContext> m_Context;
};

}  // namespace nep::test
