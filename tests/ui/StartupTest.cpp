// Start-up: the engineering-mode setting in the user's settings file, and the adapter check with
// its boxes and trace lines for each state of the PC's adapters (a scripted packet library), then
// what the main dialog shows.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "AppFixture.h"
#include "FakePacketLibrary.h"
#include "platform/base/TextConv.h"
#include "platform/locale/PrivateProfile.h"

namespace nep::test {
namespace {

using packetlib::FakeAdapter;

const std::wstring kText1102 = L"IP protocol is required on the wireless network adapter.";
const std::wstring kText1103 =
    L"No wireless session found! It is advisable to have your default wireless session running before setting up "
    L"any Wireless Audio Adapter. Do you want to continue?";
const std::string kText1104 = "At least one network adapter must be configured with the IP protocol for this program.";

FakeAdapter Adapter(const char* name, BYTE last, bool wireless, bool connected, bool hasIp, std::string ssid = {}) {
  FakeAdapter a;
  a.name = name;
  a.mac = {0x02, 0x00, 0x00, 0x00, 0x00, last};
  a.wireless = wireless;
  a.connected = connected;
  a.hasIpv4 = hasIp;
  a.ssid = std::move(ssid);
  return a;
}

class StartupTest : public AppTest {
 protected:
  // The adapter can be opened for the scan but not afterwards: examined, never kept.
  void OpensOnlyForTheScan(const std::string& name) { m_Unopenable.push_back(name); }

  int Check() {
    packetlib::ScopedFakePlatform installed(m_Fake);
    std::thread breaker([&] {
      if (m_Unopenable.empty()) return;
      for (int i = 0; i < 5000; ++i) {
        const auto calls = m_Fake.Calls();
        if (std::find(calls.begin(), calls.end(), "end") != calls.end()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      for (const auto& name : m_Unopenable) m_Fake.EditAdapter(name, [](FakeAdapter& a) { a.canOpen = false; });
    });
    const int count = App().CheckNetworkAdapters();
    breaker.join();
    return count;
  }

  std::vector<std::wstring> BoxTexts() const {
    std::vector<std::wstring> texts;
    for (const RecordedBox& box : m_Ui.Boxes()) texts.push_back(box.Text);
    return texts;
  }
  int Warnings(const std::string& text) const { return CountLog("WRN  " + text); }

  packetlib::FakePacketLibrary m_Fake;
  std::vector<std::string> m_Unopenable;
};

// The table of what the user sees at start-up, by the state of the PC's adapters.
struct AdapterCase {
  const char* what;
  std::vector<FakeAdapter> adapters;
  std::vector<std::string> examinedOnly;  // opened for the scan only
  int pool;
  std::vector<std::wstring> boxes;
  bool trace1102, trace1103, trace1104;
};

void PrintTo(const AdapterCase& c, std::ostream* os) { *os << c.what; }

class StartupTableTest : public StartupTest, public ::testing::WithParamInterface<AdapterCase> {};

TEST_P(StartupTableTest, BoxesAndTraceLinesOfTheAdapterCheck) {
  const AdapterCase& c = GetParam();
  for (const FakeAdapter& a : c.adapters) m_Fake.AddAdapter(a);
  for (const std::string& name : c.examinedOnly) OpensOnlyForTheScan(name);
  m_Ui.AcceptAnyBox();
  EXPECT_EQ(Check(), c.pool);
  EXPECT_EQ(BoxTexts(), c.boxes);
  for (const RecordedBox& box : m_Ui.Boxes()) {
    EXPECT_EQ(box.Type, MB_ICONEXCLAMATION | MB_OK);
    EXPECT_EQ(box.Caption, L"NepInstaller");
  }
  EXPECT_EQ(Warnings(WideToUtf8(kText1102)), c.trace1102 ? 1 : 0);
  EXPECT_EQ(Warnings(WideToUtf8(kText1103)), c.trace1103 ? 1 : 0);
  EXPECT_EQ(Warnings(kText1104), c.trace1104 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    AdapterStates, StartupTableTest,
    ::testing::Values(
        AdapterCase{
            "none usable, none wireless", {Adapter("eth0", 1, false, false, true)}, {}, 0, {}, false, false, false},
        AdapterCase{"wireless examined, none usable, no IPv4",
                    {Adapter("wlan0", 1, true, true, false, "home")},
                    {"wlan0"},
                    0,
                    {kText1102},
                    true,
                    false,
                    true},
        AdapterCase{"wireless examined with IPv4, none usable",
                    {Adapter("wlan0", 1, true, true, true, "home")},
                    {"wlan0"},
                    0,
                    {},
                    false,
                    false,
                    true},
        AdapterCase{"only wired adapters",
                    {Adapter("eth0", 1, false, true, true), Adapter("eth1", 2, false, true, false)},
                    {},
                    2,
                    {},
                    false,
                    false,
                    false},
        AdapterCase{"wireless without IPv4",
                    {Adapter("wlan0", 1, true, true, false, "home")},
                    {},
                    1,
                    {kText1102},
                    true,
                    false,
                    false},
        AdapterCase{"first wireless without network name, pool of one",
                    {Adapter("wlan0", 1, true, true, true)},
                    {},
                    1,
                    {kText1103},
                    false,
                    true,
                    false},
        AdapterCase{"the same, pool of two",
                    {Adapter("eth0", 1, false, true, true), Adapter("wlan0", 2, true, true, true)},
                    {},
                    2,
                    {},
                    false,
                    true,
                    false},
        AdapterCase{"wireless examined but not kept, one wired in the pool",
                    {Adapter("wlan0", 1, true, true, true, "home"), Adapter("eth0", 2, false, true, true)},
                    {"wlan0"},
                    1,
                    {kText1103},
                    false,
                    true,
                    false},
        AdapterCase{"wireless with IPv4 and network name",
                    {Adapter("wlan0", 1, true, true, true, "home"), Adapter("wlan1", 2, true, true, true)},
                    {},
                    2,
                    {},
                    false,
                    false,
                    false}),
    [](const ::testing::TestParamInfo<AdapterCase>& info) {
      std::string name;
      for (const char* p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

// Raw network access refused: one more box that names the cause and the remedy with the
// executable's full path; the trace line says it as well.
TEST_F(StartupTest, RefusedRawAccessIsExplained) {
  FakeAdapter locked = Adapter("eth0", 1, false, true, true);
  locked.canOpen = false;
  locked.openError = 5;
  m_Fake.AddAdapter(locked);
  m_Ui.AnswerBoxes({IDOK});
  EXPECT_EQ(Check(), 0);
  const std::vector<RecordedBox> boxes = m_Ui.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  // The command grants the raw-access helper of this very build: the script and the helper exist.
  const std::wstring script = CNepiSupport::RawAccessGrantScript();
  const std::wstring build = CNepiSupport::RawAccessBuildDir();
  EXPECT_EQ(
      boxes[0].Text,
      L"Raw network access was refused, so this program cannot use any network adapter: its raw-access helper lacks "
      L"it, or only a group you are not in may run the helper. Run the program as root, join the helper's group, "
      L"or grant the helper raw network access for your group once with this command:\n\n" +
          script + L" " + build);
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(script))) << std::filesystem::path(script);
  EXPECT_EQ(std::filesystem::path(script).filename(), "grant-raw-access.sh");
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(build) / "NepInstaller" / "NepRawHelper"));
  EXPECT_EQ(boxes[0].Type, MB_ICONEXCLAMATION | MB_OK);
  EXPECT_EQ(CountLog("raw network access was denied"), 3);  // one per scan
}

// Each application object starts its label counter somewhere else in 1 to 0xFFFF, so that two
// programs on one link do not take each other's frames for their own.
TEST_F(StartupTest, LabelCounterStartsAtRandom) {
  std::set<int> starts;
  for (int i = 0; i < 8; ++i) {
    MakeApp(L"NepInstaller");
    const int start = App().m_nFrameLabel;
    EXPECT_GE(start, 1);
    EXPECT_LE(start, 0xFFFF);
    starts.insert(start);
  }
  EXPECT_GT(starts.size(), 1u);
}

// The command in that box is pasted into a shell: a path the shell would split or expand is quoted.
TEST(ShellQuotedTest, QuotesWhatTheShellWouldChange) {
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"/home/ann/build/release/NepInstaller/NepInstaller", L"/home/ann/build/release/NepInstaller/NepInstaller"},
      {L"/home/ann/my builds/NepInstaller", L"'/home/ann/my builds/NepInstaller'"},
      {L"/home/ann/it's/NepInstaller", L"'/home/ann/it'\\''s/NepInstaller'"},
      {L"/home/ann/$x;rm/NepInstaller", L"'/home/ann/$x;rm/NepInstaller'"},
      {L"/home/\u00e4nn/NepInstaller", L"'/home/\u00e4nn/NepInstaller'"},
  };
  for (const auto& [path, shown] : cases) EXPECT_EQ(ShellQuoted(path), shown);
}

// A language text with a percent sign goes into the trace line unchanged.
TEST_F(StartupTest, LanguageTextWithPercentSignsIsTracedUnchanged) {
  std::ofstream(ModuleDir() + "/English.lng") << "[Strings]\n1103=100% sure? %s %d %n\n";
  MakeApp(L"NepInstaller");
  m_Fake.AddAdapter(Adapter("eth0", 1, false, true, true));
  m_Fake.AddAdapter(Adapter("wlan0", 2, true, true, true));
  EXPECT_EQ(Check(), 2);
  EXPECT_EQ(Warnings("100% sure? %s %d %n"), 1);
}

// The whole start-up: the setting read (and written back when 0), the adapter check, the main
// dialog, the response record freed after it.
class StartupRunTest : public StartupTest {
 protected:
  std::string SettingsFile(const std::string& program = "NepInstaller") const {
    return ConfigDir() + "/Ulvaron Electronic GmbH/" + program + ".conf";
  }
  void WriteSettings(const std::string& content) {
    std::filesystem::create_directories(ConfigDir() + "/Ulvaron Electronic GmbH");
    std::ofstream(SettingsFile(), std::ios::binary) << content;
  }
  // Runs InitInstance with the main dialog closed as soon as it shows; gives its caption.
  std::wstring Start() {
    packetlib::ScopedFakePlatform installed(m_Fake);
    std::wstring caption;
    m_Ui.WhenModal(IDD_NEPINSTALLER_DIALOG, [&](CDialog& d) {
      auto& main = static_cast<CNepInstallerDlg&>(d);
      caption = main.GetWindowText();
      m_Status = main.m_StatusLabel.GetWindowText();
      m_UpdateEnabled = main.m_BtnUpdate.IsWindowEnabled();
      EXPECT_EQ(AfxGetMainWnd(), &d);
      EXPECT_NE(App().m_pResponse, nullptr);
      d.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(App().InitInstance(), FALSE);
    EXPECT_EQ(App().m_pResponse, nullptr);
    EXPECT_EQ(AfxGetMainWnd(), nullptr);
    return caption;
  }
  std::wstring m_Status;
  BOOL m_UpdateEnabled = TRUE;
};

TEST_F(StartupRunTest, NoUsableAdapterGivesTheNoticeAndWritesTheSettingOnce) {
  m_Fake.AddAdapter(Adapter("eth0", 1, false, false, true));
  EXPECT_EQ(Start(), L"Kestrune");
  EXPECT_EQ(App().m_bEngineeringMode, 0);
  EXPECT_EQ(m_Status,
            L"No suitable network adapters found, this programs requires at least one connected network adapter.");
  EXPECT_FALSE(m_UpdateEnabled);
  EXPECT_TRUE(m_Ui.Boxes().empty());
  EXPECT_EQ(m_Ui.ModalDialogs(), std::vector<UINT>{IDD_NEPINSTALLER_DIALOG});
  EXPECT_EQ(ReadFileBytes(SettingsFile()), "[Settings]\nEngineeringMode=0\n");
}

TEST_F(StartupRunTest, WiredAdapterRunsTheDiscovery) {
  m_Fake.AddAdapter(Adapter("eth0", 1, false, true, true));
  Start();
  EXPECT_EQ(m_Ui.ModalDialogs(), (std::vector<UINT>{IDD_DISCOVER, IDD_NEPINSTALLER_DIALOG}));
  EXPECT_EQ(m_Status, L"No Wireless Audio Adapters can be found.");
  EXPECT_TRUE(m_Ui.Boxes().empty());
}

// The setting as stored: 0 and a missing value are written back as 0; 2 and -1 switch engineering
// mode on like 1 and stay as they are.
TEST_F(StartupRunTest, EngineeringModeSetting) {
  struct Case {
    const char* stored;
    BOOL mode;
    const char* after;
  } cases[] = {
      {"[Settings]\nEngineeringMode=0\n", 0, "[Settings]\nEngineeringMode=0\n"},
      {"[Settings]\nOther=1\n", 0, "[Settings]\nOther=1\nEngineeringMode=0\n"},
      {"[Settings]\nEngineeringMode=2\n", 2, "[Settings]\nEngineeringMode=2\n"},
      {"[Settings]\nEngineeringMode=-1\n", -1, "[Settings]\nEngineeringMode=-1\n"},
  };
  m_Fake.AddAdapter(Adapter("eth0", 1, false, false, true));
  for (const Case& c : cases) {
    WriteSettings(c.stored);
    MakeApp(L"NepInstaller");
    const std::wstring caption = Start();
    EXPECT_EQ(App().m_bEngineeringMode, c.mode) << c.stored;
    EXPECT_EQ(ReadFileBytes(SettingsFile()), c.after) << c.stored;
    EXPECT_EQ(caption, c.mode ? L"Kestrune (Engineering Mode)" : L"Kestrune") << c.stored;
  }
}

// Two copies of the program under different names keep settings of their own.
TEST_F(StartupRunTest, ProgramsOfOtherNamesKeepTheirOwnSettings) {
  m_Fake.AddAdapter(Adapter("eth0", 1, false, false, true));
  WriteSettings("[Settings]\nEngineeringMode=1\n");
  MakeApp(L"NepInstallerQV");
  Start();
  EXPECT_EQ(App().m_bEngineeringMode, 0);
  EXPECT_EQ(ReadFileBytes(SettingsFile("NepInstallerQV")), "[Settings]\nEngineeringMode=0\n");
  EXPECT_EQ(ReadFileBytes(SettingsFile()), "[Settings]\nEngineeringMode=1\n");
}

}  // namespace
}  // namespace nep::test
