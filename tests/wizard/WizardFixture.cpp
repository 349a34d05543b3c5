/*
 * Builds the fixtures the wizard tests share: container files with header fields written
 * little-endian at fixed offsets, the four-page firmware wizard, and an application object whose
 * module directory, and so its log, is a fresh temporary directory. Run hooks the scripted user
 * into the wizard's modal loop, so that the test steps run inside it. SimulatedDevicesTest adds a
 * veth pair, runs the program's discovery over nep0, and in TearDown closes the adapter that an
 * update left open.
 */
#include "WizardFixture.h"

#include <cstring>
#include <fstream>

#include "DeviceTestSupport.h"
#include "NepInstaller/res/WizardResource.h"
#include "NetNs.h"
#include "UiTestHooks.h"
#include "device/Discover.h"
#include "device/NepiSupport.h"
#include "device/VkdHeader.h"
#include "netsupport/NepiSupp.h"
#include "platform/base/TextConv.h"
#include "trace/QVDebug.h"

namespace nep::test {

namespace {
// Writes the low `bytes` bytes of v, least significant first: v = 0x0102 with bytes = 2 stores 02
// 01. The caller keeps at + bytes within b.
void PutLe(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
}  // namespace

std::vector<std::uint8_t> BuildContainerBytes(const Container& c) {
  std::size_t size = c.fileBytes != 0 ? c.fileBytes : kVkdHeaderBytes + 1 + c.imageBytes;
  // The buffer is at least a header long, so the header writes below (up to offset 0x3B) stay in
  // range even when fileBytes is smaller; the final resize then cuts the file, header fields
  // included.
  std::vector<std::uint8_t> b(std::max<std::size_t>(size, kVkdHeaderBytes));
  // Filler bytes follow the index times 7, truncated to a byte: index 100 gives 700 mod 256 = 188.
  for (std::size_t i = kVkdHeaderBytes; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 7);
  // At most 8 date characters, with no terminator; a shorter date leaves the rest zero.
  std::memcpy(&b[0x08], c.date.data(), std::min<std::size_t>(c.date.size(), 8));
  PutLe(b, 0x18, static_cast<std::uint32_t>(c.softwareMajor), 4);
  PutLe(b, 0x1C, static_cast<std::uint32_t>(c.softwareMinor), 4);
  PutLe(b, 0x20, static_cast<std::uint16_t>(c.hardwareId), 2);
  PutLe(b, 0x22, static_cast<std::uint16_t>(c.maxHardwareRevision), 2);
  PutLe(b, 0x30, kVkdHeaderBytes, 4);                           // image offset
  PutLe(b, 0x38, static_cast<std::uint32_t>(c.imageBytes), 4);  // image size
  b.resize(size);
  return b;
}

// The order of adding sets the page indices the tests check through m_PageList, with info at 0 and
// finish at 3.
FirmwareWizard::FirmwareWizard() {
  frame.AddPage(&info, IDD_PAGE_FWINFO);
  frame.AddPage(&file, IDD_PAGE_FILEINFO);
  frame.AddPage(&update, IDD_PAGE_FWUPDATE);
  frame.AddPage(&finish, IDD_PAGE_FINISH);
}

WizardTest::WizardTest() {
  m_Dir = std::make_unique<ScopedTempDir>();
  // Every level reaches the log, so the tests see the details too.
  QVDebugSetVerboseLevel(TRACE_VERBOSE);
  LocalizeSetup setup;
  // LogLines reads NEPI.Log from this directory.
  setup.ModuleDir = Utf8ToWide(m_Dir->path());
  setup.RegisterFileType = false;
  m_App = std::make_unique<CNepInstallerApp>(setup, L"NepInstaller");
}

WizardTest::~WizardTest() {
  // The application is destroyed before the directory that holds its files is removed.
  m_App.reset();
  m_Dir.reset();
}

CNepItem* WizardTest::AddDevice(const std::wstring& mac, int hwMajor, int hwMinor, int fwMajor, int fwMinor) {
  auto item = std::make_unique<CNepItem>();
  item->Name = L"Kitchen";
  item->MAC = mac;
  item->HardwareMajor = hwMajor;
  item->HardwareMinor = hwMinor;
  item->FirmwareMajor = fwMajor;
  item->FirmwareMinor = fwMinor;
  item->FirmwareDate = L"20070315";
  item->BootloaderMajor = 1;
  item->BootloaderMinor = 0;
  CNepItem* device = item.get();
  App().m_DeviceList.push_back(std::move(item));
  // As after a discovery in normal mode: the first device is current and counted.
  if (App().m_pCurrentDevice == nullptr) {
    App().m_pCurrentDevice = device;
    App().m_nCheckedDevices = 1;
  }
  return device;
}

void WizardTest::Mark(const std::vector<CNepItem*>& devices) {
  App().m_bEngineeringMode = TRUE;
  for (CNepItem* device : devices) device->MarkedForUpdate = TRUE;
  // Replaces the count rather than adding to it; a device listed twice counts twice.
  App().m_nCheckedDevices = static_cast<int>(devices.size());
}

std::wstring WizardTest::WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  const std::string path = m_Dir->File(name);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return NativeToFileName(path);
}

INT_PTR WizardTest::Run(FirmwareWizard& wizard, const std::function<void()>& steps) {
  bool ran = false;
  m_User.WhenModal(IDD_NEWWIZ_DIALOG, [&wizard, &ran, steps](CDialog&) {
    ran = true;
    // ran is set first, so a step that returns early on a failed assertion still counts as a run.
    steps();
    // Only a wizard the steps left open is ended, so one they closed keeps its own result.
    if (wizard.frame.IsModalLoopRunning()) wizard.frame.EndDialog(static_cast<int>(kEndedByTest));
  });
  const INT_PTR result = wizard.frame.DoModal();
  EXPECT_TRUE(ran) << "the wizard did not run (result " << result << ")";
  return result;
}

void WizardTest::ChooseContainer(FirmwareWizard& wizard, const std::wstring& path) {
  m_User.AnswerFileDialog(IDOK, path);
  wizard.Click(ID_WIZNEXT);
}

std::vector<std::string> WizardTest::LogLines() const { return ReadLogLines(m_Dir->File("NEPI.Log")); }

void SimulatedDevicesTest::SetUp() {
  NEP_REQUIRE_NETNS();
  ASSERT_TRUE(AddVethPair("nep0", "sim0"));
  ASSERT_GE(ScanAdapters(App()), 1);
  UsePool(App(), {"nep0"});
}

void SimulatedDevicesTest::TearDown() {
  // Stops the devices first, then closes what the firmware object left open.
  m_Sim.Stop();
  // What the Update command does after the wizard.
  if (App().m_Firmware.m_NicOpened) CloseNdisRaw(App().m_Support, App().m_Firmware.m_NicHandle);
  // Deleting nep0 also removes its peer sim0.
  if (InPrivateNetNamespace()) RunIp({"link", "del", "nep0"});
}

devsim::DeviceConfig SimulatedDevicesTest::Device(const std::string& mac) {
  devsim::DeviceConfig config;
  config.mac = devsim::Mac::Parse(mac);
  config.interfaces = {"sim0"};
  config.restartDelayMs = 300;
  return config;
}

void SimulatedDevicesTest::StartDevices(const std::vector<devsim::DeviceConfig>& devices) {
  for (const auto& device : devices) ASSERT_TRUE(m_Sim.AddDevice(device));
  std::string why;
  ASSERT_TRUE(m_Sim.Start(&why)) << why;
}

int SimulatedDevicesTest::Discover() {
  DeleteAllDevices(App().m_DeviceList);
  CDiscover discover;
  CRecordingProgressCtrl progress;
  CRecordingStatusText status;
  discover.DiscoverAllNeps(progress, App().m_DeviceList, status);
  // Mirrors the main dialog: with none found there is no current device and the count is 0.
  App().m_pCurrentDevice = App().m_DeviceList.empty() ? nullptr : App().m_DeviceList.front().get();
  App().m_nCheckedDevices = App().m_DeviceList.empty() ? 0 : 1;
  return static_cast<int>(App().m_DeviceList.size());
}

CNepItem* SimulatedDevicesTest::Find(const std::string& mac) {
  // Parse and Text bring the MAC to the form stored in the list, so "02:00:00:00:00:0A" matches
  // the entry 02000000000A.
  const std::wstring text = Utf8ToWide(devsim::Mac::Parse(mac).Text());
  for (const auto& item : App().m_DeviceList)
    if (item->MAC == text) return item.get();
  return nullptr;
}

}  // namespace nep::test
