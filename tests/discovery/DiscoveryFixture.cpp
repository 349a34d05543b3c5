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

void DeviceTest::TearDown() {
  m_App.reset();
  m_Localize.reset();
  m_Dir.reset();
}

int DeviceTest::ScanAdapters() {
  CNepiSupport& support = App().m_Support;
  support.EnsureSupportInit();
  UINT count = 0;
  if (!NEPISUPP_ScanForEthernetAdapters(&count, FALSE)) return -1;
  support.m_NumAdapters = static_cast<int>(count);
  return support.m_NumAdapters;
}

std::wstring DeviceTest::DescriptionOf(const std::string& ifname) {
  const std::string prefix = "[" + ifname + "]";
  for (int i = 0; i < App().m_Support.m_NumAdapters; ++i) {
    char text[1024] = {};
    if (NEPISUPP_GetAdapterDesc(i, text, sizeof text) && std::string(text).rfind(prefix, 0) == 0)
      return Utf8ToWide(text);
  }
  return {};
}

void DeviceTest::UsePool(const std::vector<std::string>& ifnames) {
  for (const auto& name : ifnames) {
    auto item = std::make_unique<CNICItem>();
    item->Name = DescriptionOf(name);
    ASSERT_FALSE(item->Name.empty()) << "no adapter for " << name;
    item->Caption = Utf8ToWide(name);
    item->AdapterTypeID = 0;
    item->Connected = TRUE;
    App().m_NicPool.m_List.push_back(std::move(item));
  }
}

void DeviceTest::AddMissingAdapter(const std::wstring& description) {
  auto item = std::make_unique<CNICItem>();
  item->Name = description;
  item->Connected = TRUE;
  App().m_NicPool.m_List.push_back(std::move(item));
}

std::vector<std::string> DeviceTest::LogLines() const { return ReadLogLines(m_Dir->File("NEPI.Log")); }

int DeviceTest::CountLog(const std::string& text) const {
  int n = 0;
  for (const auto& line : LogLines())
    if (line.find(text) != std::string::npos) ++n;
  return n;
}

}  // namespace nep::test
