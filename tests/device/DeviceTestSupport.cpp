#include "DeviceTestSupport.h"

#include <filesystem>
#include <fstream>

#include "trace/QVDebug.h"

namespace nep::test {

std::vector<std::string> LogLinesWith(const std::string& text) {
  std::vector<std::string> found;
  for (const std::string& line : ReadLogLines()) {
    if (line.find(text) != std::string::npos) found.push_back(line);
  }
  return found;
}

size_t CountLogLines(const std::string& text) { return LogLinesWith(text).size(); }

void ClearLog() {
  std::error_code ignored;
  std::filesystem::remove("NEPI.Log", ignored);
}

TestDeviceApp::TestDeviceApp() {
  LocalizeSetup setup;
  setup.ModuleDir = std::filesystem::current_path().wstring();
  setup.RegisterFileType = false;
  m_Localize = std::make_unique<CQVLocalize>(setup);
  m_Context = std::make_unique<CDeviceContext>(*m_Localize);
  QVDebugSetVerboseLevel(7);
  TraceSetTraceDetals(1);
}

TestDeviceApp::~TestDeviceApp() {
  m_Context.reset();
  m_Localize.reset();
}

}  // namespace nep::test
