#include "DeviceTestSupport.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "trace/QVDebug.h"

namespace nep::test {

ScopedTempCwd::ScopedTempCwd() {
  char pattern[] = "/tmp/nep-device-XXXXXX";
  const char* dir = ::mkdtemp(pattern);
  m_Path = dir ? dir : "/tmp";
  m_Previous = std::filesystem::current_path().string();
  std::filesystem::current_path(m_Path);
}

ScopedTempCwd::~ScopedTempCwd() {
  std::error_code ignored;
  std::filesystem::current_path(m_Previous, ignored);
  std::filesystem::remove_all(m_Path, ignored);
}

std::vector<std::string> ReadLogLines() {
  std::vector<std::string> lines;
  std::ifstream in("NEPI.Log", std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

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
