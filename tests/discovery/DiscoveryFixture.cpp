/*
 * Gives each test a fresh temporary directory, verbose tracing, localized texts rooted in that
 * directory and a device context built on them. The log helpers read NEPI.Log from that directory
 * and count matching lines.
 */
#include "DiscoveryFixture.h"

#include "netsupport/NepiSupp.h"
#include "platform/base/TextConv.h"
#include "trace/QVDebug.h"

namespace nep::test {

void DeviceTest::SetUp() {
  m_Dir = std::make_unique<ScopedTempDir>();
  // Detail lines (levels 5 to 7) are part of what the tests read.
  QVDebugSetVerboseLevel(TRACE_VERBOSE);
  LocalizeSetup setup;
  setup.ModuleDir = Utf8ToWide(m_Dir->path());
  setup.RegisterFileType = false;
  m_Localize = std::make_unique<CQVLocalize>(setup);
  m_App = std::make_unique<CDeviceContext>(*m_Localize);
}

// Released in the reverse order of SetUp, because the context is built from the localize object.
void DeviceTest::TearDown() {
  m_App.reset();
  m_Localize.reset();
  m_Dir.reset();
}

std::vector<std::string> DeviceTest::LogLines() const { return ReadLogLines(m_Dir->File("NEPI.Log")); }

int DeviceTest::CountLog(const std::string& text) const {
  int n = 0;
  for (const auto& line : LogLines())
    if (line.find(text) != std::string::npos) ++n;
  return n;
}

}  // namespace nep::test
