#include "DiscoveryFixture.h"

#include <unistd.h>

#include <fstream>

#include "netsupport/NepiSupp.h"
#include "platform/base/TextConv.h"
#include "trace/QVDebug.h"

namespace nep::test {

void DeviceTest::SetUp() {
  m_OldDir = std::filesystem::current_path();
  char pattern[] = "/tmp/nep-disc-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  m_Dir = pattern;
  std::filesystem::current_path(m_Dir);
  // Detail lines (levels 5 to 7) are part of what the tests read.
  QVDebugSetVerboseLevel(TRACE_VERBOSE);
  LocalizeSetup setup;
  setup.ModuleDir = m_Dir.wstring();
  setup.RegisterFileType = false;
  m_Localize = std::make_unique<CQVLocalize>(setup);
  m_App = std::make_unique<CDeviceContext>(*m_Localize);
}

void DeviceTest::TearDown() {
  m_App.reset();
  m_Localize.reset();
  std::filesystem::current_path(m_OldDir);
  std::error_code ec;
  std::filesystem::remove_all(m_Dir, ec);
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

std::vector<std::string> DeviceTest::LogLines() const {
  std::vector<std::string> lines;
  std::ifstream in(m_Dir / "NEPI.Log", std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

int DeviceTest::CountLog(const std::string& text) const {
  int n = 0;
  for (const auto& line : LogLines())
    if (line.find(text) != std::string::npos) ++n;
  return n;
}

}  // namespace nep::test
