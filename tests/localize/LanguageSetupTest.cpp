// Choice of the language at start, the thread and C run-time locales, their restoration at the
// end, the availability of languages and the language menu.

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <memory>
#include <string>

#include "LocalizeFixture.h"
#include "platform/locale/Locale.h"
#include "platform/locale/StringResource.h"

extern const StringTableResource g_TestStringTable;

namespace {

class LanguageSetupTest : public loctest::LocalizeTest {};

std::string CurrentCrtLocale() { return std::setlocale(LC_ALL, nullptr); }

// The locale a run-time name leads to here: its own when installed, else C.UTF-8.
std::string ExpectedCrtLocale(const char* runtimeName) {
  std::string wanted = PosixLocaleForRuntimeName(runtimeName);
  std::string saved = CurrentCrtLocale();
  bool installed = std::setlocale(LC_ALL, wanted.c_str()) != nullptr;
  std::setlocale(LC_ALL, saved.c_str());
  return installed ? wanted : "C.UTF-8";
}

struct LanguageCase {
  const char* LcAll;
  const char* LcMessages;
  const char* Lang;
  LANGID Current;
  const char* RuntimeName;
};

class UserLanguage : public LanguageSetupTest, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(UserLanguage, IsMatchedToTheTableAndSetsBothLocales) {
  const LanguageCase& c = GetParam();
  SetLocaleEnvironment(c.LcAll, c.LcMessages, c.Lang);
  CQVLocalize localize(MakeSetup());
  EXPECT_EQ(localize.m_CurrentLanguage, c.Current);
  EXPECT_EQ(GetThreadLocale(), static_cast<LCID>(c.Current));
  EXPECT_EQ(PosixLocaleForRuntimeName(c.RuntimeName).empty(), false);
  EXPECT_EQ(CurrentCrtLocale(), ExpectedCrtLocale(c.RuntimeName));
}

INSTANTIATE_TEST_SUITE_P(
    Environment, UserLanguage,
    ::testing::Values(
        // LC_ALL before LC_MESSAGES before LANG; empty values do not count.
        LanguageCase{"de_DE.UTF-8", "fr_FR.UTF-8", "it_IT.UTF-8", 0x0407, "german"},
        LanguageCase{"", "fr_FR.UTF-8", "it_IT.UTF-8", 0x040C, "french"},
        LanguageCase{"", "", "it_IT.UTF-8", 0x0410, "italian"}, LanguageCase{"", "", "", 0x0409, "english"},
        LanguageCase{"C", "de_DE.UTF-8", "", 0x0409, "english"}, LanguageCase{"POSIX", "", "", 0x0409, "english"},
        LanguageCase{"", "", "C.UTF-8", 0x0409, "english"},
        // Sublanguages go to the row of their language.
        LanguageCase{"", "", "de_CH.UTF-8", 0x0407, "german"}, LanguageCase{"", "", "en_AU.UTF-8", 0x0809, "english"},
        LanguageCase{"", "", "en_GB.UTF-8", 0x0809, "english"}, LanguageCase{"", "", "en_US.UTF-8", 0x0409, "english"},
        // Only the United States take the US row: every other English goes to the first English row.
        LanguageCase{"", "", "en_IN.UTF-8", 0x0809, "english"}, LanguageCase{"", "", "en_SG.UTF-8", 0x0809, "english"},
        LanguageCase{"", "", "pt_BR.UTF-8", 0x0816, "portuguese"},
        LanguageCase{"", "", "zh_HK.UTF-8", 0x0804, "chinese-simplified_pr-china.936"},
        LanguageCase{"", "", "zh_TW.UTF-8", 0x0404, "chinese-traditional_taiwan.950"},
        LanguageCase{"", "", "nb_NO.UTF-8@euro", 0x0414, "norwegian"}, LanguageCase{"", "", "sv", 0x041D, "swedish"},
        // A language without a row stays as it is; the run-time locale becomes English.
        LanguageCase{"", "", "ko_KR.UTF-8", 0x0412, "english"},
        // A language the platform cannot name: the thread locale of the start (English (US)).
        LanguageCase{"", "", "xx_YY.UTF-8", 0x0409, "english"}));

TEST(LocaleNames, AnUnknownRuntimeNameLeavesTheLocaleAlone) {
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(CrtSetLocale("klingon"), nullptr);
  EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
}

TEST_F(LanguageSetupTest, ALocaleThatIsNotInstalledFallsBackToCUtf8) {
  std::setlocale(LC_ALL, "C");
  // Where de_DE.UTF-8 is not installed (as on a bare build machine) C.UTF-8 stands in.
  const char* set = CrtSetLocale("german");
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(std::string(set), ExpectedCrtLocale("german"));
  EXPECT_NE(std::string(set), "C");
  EXPECT_EQ(std::string(std::setlocale(LC_CTYPE, nullptr)).find("UTF-8") != std::string::npos ||
                std::string(std::setlocale(LC_CTYPE, nullptr)).find("utf8") != std::string::npos,
            true);
}

TEST_F(LanguageSetupTest, TheStartLanguageIsRestoredAtTheEnd) {
  SetLocaleEnvironment("", "", "de_DE.UTF-8");
  SetThreadLocale(0x0413);
  {
    CQVLocalize localize(MakeSetup());
    EXPECT_EQ(localize.m_StartLanguage, 0x0413);
    EXPECT_EQ(localize.m_CurrentLanguage, 0x0407);
    EXPECT_EQ(GetThreadLocale(), 0x0407u);
    std::setlocale(LC_ALL, "C");
  }
  EXPECT_EQ(GetThreadLocale(), 0x0413u);
  EXPECT_EQ(CurrentCrtLocale(), ExpectedCrtLocale("dutch"));
}

TEST_F(LanguageSetupTest, AUserLanguageOfZeroTakesTheThreadLocale) {
  SetLocaleEnvironment("", "", "xx_YY.UTF-8");
  SetThreadLocale(0x0C0A);  // Spanish, modern sort: matched to the Spanish row
  CQVLocalize localize(MakeSetup());
  EXPECT_EQ(localize.m_StartLanguage, 0x0C0A);
  EXPECT_EQ(localize.m_CurrentLanguage, 0x040A);
}

TEST_F(LanguageSetupTest, TheModuleDirectoryIsTheExecutablesDirectory) {
  SetLocaleEnvironment("", "", "de_DE.UTF-8");
  LocalizeSetup setup;
  setup.RegisterFileType = false;
  CQVLocalize localize(setup);
  std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(loctest::Narrow(localize.m_ModuleDir), exe.substr(0, exe.rfind('/')));
}

TEST_F(LanguageSetupTest, LanguageFilesMakeLanguagesAvailableInTheMenu) {
  SetLocaleEnvironment("", "", "de_DE.UTF-8");
  for (const char* name : {"Neutral.lng", "Japanese.lng", "Czech.lng", "German.lng", "Greek.lng"}) {
    WriteLanguageFile(name, "[Strings]\n");
  }
  CQVLocalize localize(MakeSetup());
  EXPECT_EQ(localize.m_Availability[0], 0x01u);   // Czech
  EXPECT_EQ(localize.m_Availability[2], 0x01u);   // German
  EXPECT_EQ(localize.m_Availability[1], 0x00u);   // Danish
  EXPECT_EQ(localize.m_Availability[30], 0x01u);  // Japanese

  ASSERT_TRUE(localize.m_LanguageMenu.IsMenu());
  const auto& items = localize.m_LanguageMenu.Items();
  ASSERT_EQ(items.size(), 4u);  // the neutral row is never offered
  EXPECT_EQ(items[0].Text, L"Čeština");
  EXPECT_EQ(items[0].CommandId, 0x0405u);
  EXPECT_EQ(items[1].Text, L"Deutsch");
  EXPECT_EQ(items[2].Text, L"Ελληνικά");
  EXPECT_EQ(items[3].Text, L"日本語");
  EXPECT_EQ(items[3].CommandId, 0x0411u);
  // Built after the language was set: nothing is checked until the next SetLanguage.
  for (const auto& item : items) {
    EXPECT_FALSE(item.Checked);
  }
  localize.SetLanguage(0x0405);
  EXPECT_TRUE(items[0].Checked);
  EXPECT_FALSE(items[1].Checked);
  localize.SetLanguage(0x0407);
  EXPECT_FALSE(items[0].Checked);
  EXPECT_TRUE(items[1].Checked);
}

TEST_F(LanguageSetupTest, TheProgramsOwnTableOffersNoLanguage) {
  SetLocaleEnvironment("", "", "de_DE.UTF-8");
  CQVLocalize localize(MakeSetup());
  for (DWORD availability : localize.m_Availability) {
    EXPECT_EQ(availability, 0u);
  }
  EXPECT_TRUE(localize.m_LanguageMenu.IsMenu());
  EXPECT_TRUE(localize.m_LanguageMenu.Items().empty());
}

TEST_F(LanguageSetupTest, AStringTableBlockOfTheCheckedNumbersOffersTheLanguage) {
  const StringTableResource* previous = SetModuleStringTable(&g_TestStringTable);
  SetLocaleEnvironment("", "", "de_DE.UTF-8");
  {
    CQVLocalize localize(MakeSetup());
    EXPECT_EQ(localize.m_Availability[21], 0x02u);  // Swedish: block 101
    ASSERT_EQ(localize.m_LanguageMenu.Items().size(), 1u);
    EXPECT_EQ(localize.m_LanguageMenu.Items()[0].Text, L"Svenska");
  }
  SetModuleStringTable(previous);
}

TEST_F(LanguageSetupTest, TheMenuIsDestroyedWithTheObject) {
  SetLocaleEnvironment("", "", "de_DE.UTF-8");
  auto localize = std::make_unique<CQVLocalize>(MakeSetup());
  CLanguageMenu& menu = localize->CheckLanguageMenu();
  EXPECT_TRUE(menu.IsMenu());
  localize->m_LanguageMenu.Destroy();
  // SetLanguage leaves a menu that is gone alone.
  localize->SetLanguage(0x0405);
  EXPECT_FALSE(localize->m_LanguageMenu.IsMenu());
}

}  // namespace
