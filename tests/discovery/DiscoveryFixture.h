#pragma once
// What every discovery test needs: a fresh working directory for the log, the program's texts, a
// device context, and the program's adapters found by interface name.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DeviceTestSupport.h"
#include "TempDir.h"
#include "device/DeviceContext.h"
#include "device/NicPool.h"
#include "localize/QVLocalize.h"

namespace nep::test {

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  CDeviceContext& App() { return *m_App; }

  // Scans the support library once (without the start-up's pauses) so adapters can be opened.
  int ScanAdapters() { return nep::test::ScanAdapters(App()); }
  // The description of the program's adapter on interface ifname ("[ifname] ..."); empty if none.
  std::wstring DescriptionOf(const std::string& ifname) { return AdapterDescriptionOf(App(), ifname); }
  // Puts adapter items for these interfaces, in this order, into the context's pool.
  void UsePool(const std::vector<std::string>& ifnames) { nep::test::UsePool(App(), ifnames); }
  // Puts an item whose description no adapter has into the pool, at the tail.
  void AddMissingAdapter(const std::wstring& description) { nep::test::AddMissingAdapter(App(), description); }

  // Every line of the log so far.
  std::vector<std::string> LogLines() const;
  // The number of log lines that contain text.
  int CountLog(const std::string& text) const;

 private:
  std::unique_ptr<ScopedTempDir> m_Dir;
  std::unique_ptr<CQVLocalize> m_Localize;
  std::unique_ptr<CDeviceContext> m_App;
};

}  // namespace nep::test
