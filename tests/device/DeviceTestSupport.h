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

// The program's adapters found by interface name, for tests that run discovery or updates over their
// own veth links.
// Scans the support library once (without the start-up's pauses) so adapters can be opened; the
// number of adapters, -1 when the scan failed.
int ScanAdapters(CDeviceContext& app);
// The description of the program's adapter on interface ifname ("[ifname] ..."); empty if none.
std::wstring AdapterDescriptionOf(CDeviceContext& app, const std::string& ifname);
// Puts adapter items for these interfaces, in this order, into the context's pool.
void UsePool(CDeviceContext& app, const std::vector<std::string>& ifnames);
// Puts an item whose description no adapter has into the pool, at the tail.
void AddMissingAdapter(CDeviceContext& app, const std::wstring& description);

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
