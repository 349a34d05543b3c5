// Start-up: the engineering-mode setting in the user's settings file, and the adapter check with
// its boxes and trace lines for each state of the PC's adapters (a scripted packet library), then
// what the main dialog shows.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "AppFixture.h"
#include "FakePacketLibrary.h"
#include "NetNs.h"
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

const std::wstring kText1105 =
    L"Raw network access was refused, so this program cannot use any network adapter: its raw-access helper lacks "
    L"it, or only a group you are not in may run the helper.";
const std::wstring kRawAccessRefusedStatus = L"Raw network access was refused, so no network adapter can be used.";

// Raw network access refused: one more box that names the cause and what this user can do; the
// trace line says the same on one line. The build's helper is this user's own here (the test runs
// as the user who built it), so the box offers the grant of this very build.
TEST_F(StartupTest, RefusedRawAccessIsExplained) {
  FakeAdapter locked = Adapter("eth0", 1, false, true, true);
  locked.canOpen = false;
  locked.openError = 5;
  m_Fake.AddAdapter(locked);
  m_Ui.AnswerBoxes({IDOK});
  EXPECT_EQ(Check(), 0);
  const std::vector<RecordedBox> boxes = m_Ui.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  const RawHelperStanding helper = LookAtRawHelper(RawHelperPath());
  EXPECT_EQ(boxes[0].Text, App().RawAccessRefusal(helper));
  EXPECT_EQ(boxes[0].Type, MB_ICONEXCLAMATION | MB_OK);
  EXPECT_EQ(boxes[0].Caption, L"NepInstaller");
  EXPECT_EQ(CountLog("raw network access was denied"), 3);  // one per scan
  // Run by another user than the one who built it, the build offers no grant; the table below
  // holds that case.
  if (!helper.Own)
    NEP_SKIP_UNLESS_CI(RawHelperPath() << " is another user's (run the tests as the user who built them): the grant "
                                          "is offered to its owner only");
  // The command grants the raw-access helper of this very build: the script and the helper exist.
  const std::wstring script = CNepiSupport::RawAccessGrantScript();
  const std::wstring build = CNepiSupport::RawAccessBuildDir();
  const std::wstring remedy =
      L"Run the program as root, or grant the helper raw network access for your group with this command, which "
      L"needs root rights (it asks for sudo; where you cannot use sudo, it says what to have run as root):";
  EXPECT_EQ(boxes[0].Text, kText1105 + L"\n\n" + remedy + L"\n\n" + script + L" " + build);
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(script))) << std::filesystem::path(script);
  EXPECT_EQ(std::filesystem::path(script).filename(), "grant-raw-access.sh");
  EXPECT_EQ(std::filesystem::path(build) / "NepInstaller" / "NepRawHelper", std::filesystem::path(RawHelperPath()));
  EXPECT_TRUE(std::filesystem::exists(RawHelperPath()));
  EXPECT_EQ(CountLog("ERR  " + WideToUtf8(kText1105 + L" | " + remedy + L" | " + script + L" " + build)), 1);
}

// What the box offers, by how the user stands to the helper: the grant command only to its owner
// (the script refuses anyone else's build), the group and the owner by name to anyone else.
TEST_F(StartupTest, TheRefusalOffersWhatThisUserCanDo) {
  const std::wstring names = L"\n\nHelper's group: audio\nHelper's owner: ann\n\n";
  struct Case {
    const char* what;
    RawHelperStanding helper;
    std::wstring text;
  };
  const Case cases[] = {
      {"not allowed to run it: not in its group",
       {"/home/ann/nep/build/release/NepInstaller/NepRawHelper", true, false, false, L"ann", L"audio"},
       kText1105 + names +
           L"Ask the helper's owner or an administrator to add you to its group, then log in again. Or, with sudo "
           L"rights, build a copy of your own: its ./run.sh grants it raw network access."},
      {"allowed to run it, the helper without the grant",
       {"/home/ann/nep/build/release/NepInstaller/NepRawHelper", true, false, true, L"ann", L"audio"},
       kText1105 + names +
           L"Ask the helper's owner to grant it raw network access again (its build's ./run.sh does). Or, with sudo "
           L"rights, build a copy of your own: its ./run.sh grants it raw network access."},
      {"out of reach",
       {"/home/ann/nep/build/release/NepInstaller/NepRawHelper", false, false, false, L"", L""},
       kText1105 +
           L"\n\nThe raw-access helper cannot be reached: its build was moved, or a folder on its way is closed to "
           L"you. Ask the build's owner to let your group reach the build folder, or build a copy of your own.\n\n"
           L"Raw-access helper: /home/ann/nep/build/release/NepInstaller/NepRawHelper"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring text = App().RawAccessRefusal(c.helper);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(text.find(L"grant-raw-access.sh"), std::wstring::npos);
  }
  // The owner, whether the mode lets him run it or not, is offered the grant.
  for (bool mayRun : {false, true}) {
    const RawHelperStanding own{RawHelperPath(), true, true, mayRun, L"ann", L"audio"};
    EXPECT_NE(App().RawAccessRefusal(own).find(L"grant-raw-access.sh"), std::wstring::npos);
  }
}

// How the user stands to a real helper file: its owner and group by name, or by number where the
// system has no name for them.
TEST_F(StartupTest, TheHelperIsLookedAtAsThisUserStandsToIt) {
  const std::string helper = ModuleDir() + "/NepRawHelper";
  std::ofstream(helper) << "helper";
  // Each class of the mode decides alone for whom it fits, as the kernel's check does.
  ASSERT_EQ(::chmod(helper.c_str(), 0650), 0);
  RawHelperStanding standing = LookAtRawHelper(helper);
  EXPECT_TRUE(standing.Reachable);
  EXPECT_TRUE(standing.Own);
  EXPECT_FALSE(standing.MayRun);
  EXPECT_EQ(standing.Path, helper);
  ASSERT_EQ(::chmod(helper.c_str(), 0750), 0);
  EXPECT_TRUE(LookAtRawHelper(helper).MayRun);

  EXPECT_FALSE(LookAtRawHelper(helper + "-gone").Reachable);

  // Another user's, of a group this process is not in: needs the ids of other users.
  if (!MachineRoot() || ::chown(helper.c_str(), 65534, 4242) != 0)
    NEP_SKIP_UNLESS_CI("needs root with the machine's user ids (run as root) to give a file to another user");
  standing = LookAtRawHelper(helper);
  EXPECT_TRUE(standing.Reachable);
  EXPECT_FALSE(standing.Own);
  EXPECT_FALSE(standing.MayRun);  // only its owner and its group may
  EXPECT_EQ(standing.Owner, L"nobody");
  EXPECT_EQ(standing.Group, L"4242");
  ASSERT_EQ(::chown(helper.c_str(), 65534, ::getegid()), 0);
  ASSERT_EQ(::chmod(helper.c_str(), 0750), 0);
  EXPECT_TRUE(LookAtRawHelper(helper).MayRun);  // in its group
  ASSERT_EQ(::chmod(helper.c_str(), 0705), 0);
  EXPECT_FALSE(LookAtRawHelper(helper).MayRun);  // in its group, which may not, though others may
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
      if (m_OnShown) m_OnShown(main);
      d.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(App().InitInstance(), FALSE);
    EXPECT_EQ(App().m_pResponse, nullptr);
    EXPECT_EQ(AfxGetMainWnd(), nullptr);
    return caption;
  }
  std::wstring m_Status;
  BOOL m_UpdateEnabled = TRUE;
  std::function<void(CNepInstallerDlg&)> m_OnShown;  // what the user does before the dialog closes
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

// Without raw network access the adapters are there but none can be used: the status line says
// so, not that the machine has none, also after Discover.
TEST_F(StartupRunTest, RefusedRawAccessHasAStatusLineOfItsOwn) {
  FakeAdapter locked = Adapter("eth0", 1, false, true, true);
  locked.canOpen = false;
  locked.openError = 5;
  m_Fake.AddAdapter(locked);
  m_Ui.AnswerBoxes({IDOK});
  m_OnShown = [](CNepInstallerDlg& d) {
    QTest::mouseClick(d.m_BtnDiscover.GetSafeHwnd(), Qt::LeftButton);
    EXPECT_EQ(d.m_StatusLabel.GetWindowText(), kRawAccessRefusedStatus);
  };
  Start();
  EXPECT_EQ(m_Status, kRawAccessRefusedStatus);
  EXPECT_FALSE(m_UpdateEnabled);
  ASSERT_EQ(m_Ui.Boxes().size(), 1u);
  EXPECT_EQ(m_Ui.Boxes()[0].Text.rfind(kText1105, 0), 0u);
  EXPECT_EQ(m_Ui.ModalDialogs(), std::vector<UINT>{IDD_NEPINSTALLER_DIALOG});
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
