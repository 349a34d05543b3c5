/*
 * Helpers for the device tests. Log queries filter the lines that ReadLogLines returns.
 * ScanAdapters must run before AdapterDescriptionOf and UsePool, since both look up adapters by
 * the count it stores. TestDeviceApp builds the localisation first and the context from it, then
 * tears them down in the reverse order.
 */
#include "DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "netsupport/NepiSupp.h"
#include "platform/base/TextConv.h"
#include "trace/QVDebug.h"

namespace nep::test {

// Matches anywhere in a line, so an empty text returns every line.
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
  // The error_code overload does not throw, so clearing a log that does not exist is fine.
  std::filesystem::remove("NEPI.Log", ignored);
}

int ScanAdapters(CDeviceContext& app) {
  CNepiSupport& support = app.m_Support;
  support.EnsureSupportInit();
  UINT count = 0;
  // On a failed scan m_NumAdapters keeps its earlier value.
  if (!NEPISUPP_ScanForEthernetAdapters(&count, FALSE)) return -1;
  support.m_NumAdapters = static_cast<int>(count);
  return support.m_NumAdapters;
}

std::wstring AdapterDescriptionOf(CDeviceContext& app, const std::string& ifname) {
  const std::string prefix = "[" + ifname + "]";
  for (int i = 0; i < app.m_Support.m_NumAdapters; ++i) {
    char text[kAdapterTextBufferBytes] = {};
    // rfind at position 0 is a prefix test: "[nep0]" matches "[nep0] ..." but not "[nep01] ...".
    if (NEPISUPP_GetAdapterDesc(i, text, sizeof text) && std::string(text).rfind(prefix, 0) == 0)
      return Utf8ToWide(text);
  }
  return {};
}

void UsePool(CDeviceContext& app, const std::vector<std::string>& ifnames) {
  for (const auto& name : ifnames) {
    auto item = std::make_unique<CNICItem>();
    item->Name = AdapterDescriptionOf(app, name);
    // In a void function a failed ASSERT returns at once, leaving the items already added in the
    // pool.
    ASSERT_FALSE(item->Name.empty()) << "no adapter for " << name;
    item->Caption = Utf8ToWide(name);
    item->AdapterTypeID = 0;
    item->Connected = TRUE;
    app.m_NicPool.m_List.push_back(std::move(item));
  }
}

void AddMissingAdapter(CDeviceContext& app, const std::wstring& description) {
  auto item = std::make_unique<CNICItem>();
  item->Name = description;
  item->Connected = TRUE;
  app.m_NicPool.m_List.push_back(std::move(item));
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
  // The context is released first because it was built from *m_Localize.
  m_Context.reset();
  m_Localize.reset();
}

}  // namespace nep::test
