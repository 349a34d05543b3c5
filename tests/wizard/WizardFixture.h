#pragma once
// What the wizard's tests build: a fresh working directory (the log), the program's texts and an
// application object, the scripted user, devices in the device list, container files made to
// order, and the firmware wizard with its four pages as the Update command builds it.

#include <gtest/gtest.h>

#include <QPushButton>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "NepInstaller/NepInstaller.h"
#include "NepInstaller/PageFWInfo.h"
#include "NepInstaller/PageFWUpdate.h"
#include "NepInstaller/PageFileInfo.h"
#include "NepInstaller/PageFinish.h"
#include "NepInstaller/WizardFW.h"
#include "ScriptedUi.h"
#include "TempDir.h"
#include "tests/devsim/DeviceSimulator.h"

namespace nep::test {

// A container header's fields and the bytes behind it.
struct Container {
  std::int16_t hardwareId = 2;
  std::int16_t maxHardwareRevision = 3;
  std::int32_t softwareMajor = 2;
  std::int32_t softwareMinor = 7;
  std::string date = "20081001";
  std::size_t imageBytes = 3000;  // one image section behind the header
  std::size_t fileBytes = 0;      // 0: header and image; else the file cut (or padded) to this
};
std::vector<std::uint8_t> BuildContainerBytes(const Container& container);

// The firmware wizard with its four pages, as the Update command builds them on its stack.
struct FirmwareWizard {
  CWizardFW frame;
  CPageFWInfo info;
  CPageFileInfo file;
  CPageFWUpdate update;
  CPageFinish finish;
  FirmwareWizard();

  bool Enabled(int id) const { return frame.GetDlgItem(id)->IsWindowEnabled() == TRUE; }
  bool Visible(CWnd& control) const { return control.IsWindowVisible() == TRUE; }
  // A click as the user's: nothing happens on a disabled button.
  void Click(int id) { qobject_cast<QPushButton*>(frame.GetDlgItem(id)->GetSafeHwnd())->click(); }
  CNewWizPage* Shown() const { return frame.GetActivePage(); }
};

class WizardTest : public ::testing::Test {
 protected:
  WizardTest();
  ~WizardTest() override;

  CNepInstallerApp& App() { return *m_App; }
  // A device at the tail of the device list.
  CNepItem* AddDevice(const std::wstring& mac, int hwMajor, int hwMinor, int fwMajor = 1, int fwMinor = 6);
  // Marks devices in engineering mode and counts them as the main dialog does.
  void Mark(const std::vector<CNepItem*>& devices);
  std::wstring WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes);
  std::wstring WriteContainer(const Container& container, const std::string& name = "fw.vkd") {
    return WriteFile(name, BuildContainerBytes(container));
  }

  // Runs the wizard; the steps run inside its modal loop, and a wizard they leave open is ended
  // with kEndedByTest. Gives the wizard's result.
  INT_PTR Run(FirmwareWizard& wizard, const std::function<void()>& steps);
  // Answers the next open-file dialog with the path and presses Next on page 1.
  void ChooseContainer(FirmwareWizard& wizard, const std::wstring& path);

  std::vector<std::string> LogLines() const;
  std::string Dir() const { return m_Dir->path(); }

  static constexpr INT_PTR kEndedByTest = 4711;
  CScriptedUi m_User;

 private:
  std::unique_ptr<ScopedTempDir> m_Dir;
  std::unique_ptr<CNepInstallerApp> m_App;
};

// Simulated devices on a veth link (nep0 for the program, sim0 for the devices) in the test's
// private network namespace, found by the program's own discovery.
class SimulatedDevicesTest : public WizardTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A well-behaved V16 device on sim0 that restarts quickly.
  static devsim::DeviceConfig Device(const std::string& mac);
  void StartDevices(const std::vector<devsim::DeviceConfig>& devices);
  // Discovery over nep0 into the device list, as the main dialog runs it; the first device found
  // becomes current. Gives the number of devices found.
  int Discover();
  CNepItem* Find(const std::string& mac);

  devsim::DeviceSimulator m_Sim;
};

}  // namespace nep::test
