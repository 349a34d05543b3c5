#pragma once
// What every test of the program's own dialogs needs: a fresh working directory (the log), its
// own settings directory, the program's texts, an application object, the scripted user, and the
// program's adapters found by interface name.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DeviceTestSupport.h"
#include "NepInstaller/NepInstaller.h"
#include "NepInstaller/NepInstallerDlg.h"
#include "NepInstaller/res/Resource.h"
#include "NetNs.h"
#include "ScriptedUi.h"
#include "TempDir.h"
#include "tests/devsim/DeviceSimulator.h"

namespace nep::test {

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  CNepInstallerApp& App() { return *m_App; }
  // Makes the application object anew under another name.
  void MakeApp(const wchar_t* name);

  // Scans the support library once (without the start-up's pauses) so adapters can be opened.
  int ScanAdapters() { return nep::test::ScanAdapters(App()); }
  // The description of the program's adapter on interface ifname ("[ifname] ..."); empty if none.
  std::wstring DescriptionOf(const std::string& ifname) { return AdapterDescriptionOf(App(), ifname); }
  // Puts adapter items for these interfaces, in this order, into the pool.
  void UsePool(const std::vector<std::string>& ifnames) { nep::test::UsePool(App(), ifnames); }
  // Puts an item whose description no adapter has into the pool, at the tail.
  void AddMissingAdapter(const std::wstring& description) { nep::test::AddMissingAdapter(App(), description); }

  // Runs the main dialog; action runs inside its loop once it is shown (the first discovery is
  // over then), and the dialog is ended after it.
  void RunMainDialog(const std::function<void(CNepInstallerDlg&)>& action);

  std::vector<std::string> LogLines() const;
  int CountLog(const std::string& text) const;
  std::string ConfigDir() const { return m_Dir->path() + "/config"; }
  std::string ModuleDir() const { return m_Dir->path(); }

  CScriptedUi m_Ui;

 private:
  std::unique_ptr<ScopedTempDir> m_Dir;
  std::unique_ptr<CNepInstallerApp> m_App;
};

// The same with devices of the simulator on the far end of a veth link nep0 - sim0 (the link goes
// with the test: the next test of the process makes it anew).
class SimulatedDevicesAppTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    NEP_REQUIRE_NETNS();
    ASSERT_TRUE(AddVethPair("nep0", "sim0"));
    ASSERT_GE(ScanAdapters(), 2);
  }
  void TearDown() override {
    m_Sim.Stop();
    if (InPrivateNetNamespace()) RunIp({"link", "del", "nep0"});
    AppTest::TearDown();
  }
  // Starts the simulator with these devices.
  void Start(const std::vector<devsim::DeviceConfig>& devices) {
    for (const devsim::DeviceConfig& d : devices) ASSERT_TRUE(m_Sim.AddDevice(d));
    std::string why;
    ASSERT_TRUE(m_Sim.Start(&why)) << why;
  }

  devsim::DeviceSimulator m_Sim;
};

// The row of the device list whose Mac Address column shows mac ("02:00:..."); -1 when none.
int RowOf(CListCtrl& list, const std::string& mac);

// Clicks a row of the list with the mouse: on its text, or on its check box.
void ClickRow(CListCtrl& list, int row);
void ClickCheckBox(CListCtrl& list, int row);
void PressKey(CWnd& control, int key);

}  // namespace nep::test
