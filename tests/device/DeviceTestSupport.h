#pragma once
// Fixtures of the device tests: finding lines in the log "NEPI.Log" of the current directory (a
// ScopedTempDir), and a device context with a localisation that reads no user files.

#include <memory>
#include <string>
#include <vector>

#include "TempDir.h"
#include "device/DeviceContext.h"
#include "localize/QVLocalize.h"

namespace nep::test {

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
