// Every text id that the device communication and the user interface look up resolves to the
// program's own English text, whatever the user's language, when no language file is present.

#include <gtest/gtest.h>

#include "LocalizeFixture.h"

namespace {

// One expected lookup: a text id and the exact English text it must produce, with trailing blanks
// and %1-style placeholders left unformatted.
struct ProgramText {
  UINT Id;
  const wchar_t* Text;
};

// Ids 1506 and 4019 carry the same text, and ALanguageFileReplacesAProgramText below relies on
// that. Replacing 4019 through a file must leave 1506 untouched. Most ids from 10000 upwards keep
// their %1 and %2 insertions raw, because filling them in happens after lookup.
const ProgramText kProgramTexts[] = {
    {129, L"Mac Address"},
    {130, L"Name"},
    {131, L"IP Address"},
    {1004, L"&Firmware..."},
    {1005, L"&Discover..."},
    {1007, L"No Wireless Audio Adapters can be found."},
    {1018, L"Wireless Audio Adapters found"},
    {1101, L"No suitable network adapters found, this programs requires at least one connected network adapter."},
    {1102, L"IP protocol is required on the wireless network adapter."},
    {1103,
     L"No wireless session found! It is advisable to have your default wireless session running before "
     L"setting up any Wireless Audio Adapter. Do you want to continue?"},
    {1104, L"At least one network adapter must be configured with the IP protocol for this program."},
    {1105,
     L"Raw network access was refused, so this program cannot use any network adapter: its raw-access helper lacks "
     L"it, or only a group you are not in may run the helper."},
    {1504, L"&Next >"},
    {1505, L"< &Previous"},
    {1506, L"Failed to open the network adapter: "},
    {1507, L"&Finish!"},
    {2000, L"Kestrune - Discovering Wireless Audio Adapters"},
    {2002, L"Using adapter: "},
    {3247, L"&Cancel"},
    {3498, L"ERROR:"},
    {3998, L"Current Firmware Version"},
    {3999, L"Software Date"},
    {4003, L"WARNING:"},
    {4004, L"Upload of a wrong firmware image may damage the Wireless Audio Adapter."},
    {4005, L"File about to be uploaded:"},
    {4007, L"Software Version"},
    {4008,
     L"Once started, the upload cannot be interrupted or aborted, in order to ensure the integrity of the "
     L"Wireless Audio Adapter."},
    {4011, L"Erasing current version..."},
    {4012, L"Uploading new version..."},
    {4013, L"Download successfully completed "},
    {4017, L"Warning: uploading new firmware. Do not interrupt!"},
    {4019, L"Failed to open the network adapter: "},
    {4021, L"The data file is not valid!"},
    {4023, L"Cannot set the Wireless Audio Adapter in download mode. Do you want to retry?"},
    {4024, L"Error to initiate download. Do you want to retry ?"},
    {4025, L"Error during uploading the image. Do you want to retry?"},
    {4032, L"ERROR: the selected file appears to be incompatible with the selected hardware"},
    {4033,
     L"Configuration data (IP address, WEP key etc.) will be erased. After finishing the Firmware upload you "
     L"need to re-configure the NEP."},
    {4034, L"The software version will be downgraded to a prior version."},
    {4035, L"Hardware Version"},
    {4036, L"Firmware Version"},
    {4037, L"Firmware Date"},
    {4038, L"Bootloader Version"},
    {4041, L"Lost NEP after commanding the device to enter download mode!"},
    {4043, L"Failed to start newly-downloaded image.  Do you want to retry?"},
    {4048, L"Enabling Download Mode..."},
    {10000,
     L"This Wireless Audio Adapter is being updated by %1 on this computer. Nothing was sent to it. Try again when "
     L"that update has finished."},
    {10001, L"another program"},
    {10002,
     L"The update of this Wireless Audio Adapter cannot be guarded against a second update at the same time (%1). "
     L"Nothing was sent to it. Restart this program and try again."},
    {10003,
     L"The Wireless Audio Adapter still runs firmware %1; the container holds %2. The update did not take effect."},
    {10004, L"Cannot find the help file %1."},
    {10005, L"process %1 (%2) of user %3"},
    {10006, L"process %1 of user %2"},
    {10007, L"a process (%1) of user %2"},
    {10008, L"a process of user %1"},
    {10009,
     L"The Wireless Audio Adapter is still in download mode after the upload: its new firmware has not started. "
     L"Check the device and repeat the update."},
    {10010,
     L"The network adapter %1 could not be reached while the Wireless Audio Adapter restarted, so the update could "
     L"not be checked. Check the network adapter and the device, and repeat the update if the device does not run "
     L"the new firmware."},
    {10100, L"Helper's group:"},
    {10101, L"Helper's owner:"},
    {10102,
     L"Ask the helper's owner or an administrator to add you to its group, then log in again. Or, with sudo rights, "
     L"build a copy of your own: its ./run.sh grants it raw network access."},
    {10103,
     L"Ask the helper's owner to grant it raw network access again (its build's ./run.sh does). Or, with sudo "
     L"rights, build a copy of your own: its ./run.sh grants it raw network access."},
    {10104,
     L"Run the program as root, or grant the helper raw network access for your group with this command, which "
     L"needs root rights (it asks for sudo; where you cannot use sudo, it says what to have run as root):"},
    {10105,
     L"The raw-access helper cannot be reached: its build was moved, or a folder on its way is closed to you. Ask "
     L"the build's owner to let your group reach the build folder, or build a copy of your own."},
    {10106, L"Raw-access helper:"},
    {10107, L"Raw network access was refused, so no network adapter can be used."},
    {9000, L"Invalid IP address"},
    {9001, L"Assignment in Progress"},
    {9003, L"DOWNLOAD MODE!"},
};

// A fixture without a parameter, for the tests that pin down where the program texts are stored.
class ProgramTextTest : public loctest::LocalizeTest {};

// The parameter is the value of LANG. "" leaves all three locale variables unset.
class ProgramStringTableTest : public loctest::LocalizeTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ProgramStringTableTest, EveryTextIdResolvesToItsEnglishText) {
  // Only LANG is set, with LC_ALL and LC_MESSAGES unset, so LANG alone chooses the user's
  // language.
  SetLocaleEnvironment("", "", GetParam());
  // No language file is written, so every text has to come from the program's built-in string
  // table.
  CQVLocalize localize(MakeSetup());
  for (const ProgramText& expected : kProgramTexts) {
    // EXPECT rather than ASSERT lets a single run report every id that resolves wrongly, with the
    // id attached to each failure.
    EXPECT_EQ(localize.LoadText(expected.Id), expected.Text) << "string id " << expected.Id;
  }
}

// German users find the texts in the string table of their own language, everybody else
// through the fallback languages, at the German table at the latest.
INSTANTIATE_TEST_SUITE_P(UserLanguages, ProgramStringTableTest,
                         ::testing::Values("de_DE.UTF-8", "de_CH.UTF-8", "en_US.UTF-8", "en_GB.UTF-8", "fr_FR.UTF-8",
                                           "ko_KR.UTF-8", "C", ""));

TEST_F(ProgramTextTest, ProgramTextsAreStoredUnderTheGermanLanguageOnly) {
  SetLocaleEnvironment("", "", "de_DE.UTF-8");
  CQVLocalize localize(MakeSetup());
  wchar_t buffer[CQVLocalize::kTextBufferChars];
  for (const ProgramText& expected : kProgramTexts) {
    // ReadStringTableEntry returns 1 and fills the buffer when the language's table has a
    // non-empty entry. The test requires 1 under 0x0407 and 0 under both English languages, 0x0409
    // and 0x0809.
    ASSERT_EQ(localize.ReadStringTableEntry(expected.Id, 0x0407, buffer), 1) << expected.Id;
    EXPECT_STREQ(buffer, expected.Text);
    EXPECT_EQ(localize.ReadStringTableEntry(expected.Id, 0x0409, buffer), 0) << expected.Id;
    EXPECT_EQ(localize.ReadStringTableEntry(expected.Id, 0x0809, buffer), 0) << expected.Id;
  }
  // With German in force the second source, the table in the current language, has them.
  ASSERT_EQ(localize.m_CurrentLanguage, 0x0407);
  // FALSE keeps ReadResourceString from trying the fallback languages. With German current, it
  // still finds the text in the current language's own table.
  EXPECT_EQ(localize.ReadResourceString(4019, buffer, FALSE), 1);
  EXPECT_STREQ(buffer, L"Failed to open the network adapter: ");
}

TEST_F(ProgramTextTest, OtherLanguagesReachTheProgramTextsOnlyThroughTheFallbackList) {
  SetLocaleEnvironment("", "", "fr_FR.UTF-8");
  CQVLocalize localize(MakeSetup());
  wchar_t buffer[CQVLocalize::kTextBufferChars];
  // With French current and no fallback allowed, the test expects a miss: the result is 0 and the
  // buffer is emptied.
  EXPECT_EQ(localize.ReadResourceString(9003, buffer, FALSE), 0);
  EXPECT_STREQ(buffer, L"");
  // Allowing the fallback list reaches the German table, which holds the text.
  EXPECT_EQ(localize.ReadResourceString(9003, buffer, TRUE), 1);
  EXPECT_STREQ(buffer, L"DOWNLOAD MODE!");
}

TEST_F(ProgramTextTest, ALanguageFileReplacesAProgramText) {
  SetLocaleEnvironment("", "", "fr_FR.UTF-8");
  // The value ends in a blank after the colon. The expected text shows that the blank is trimmed
  // on reading, while the table text for 1506 keeps its own trailing blank.
  WriteLanguageFile("French.lng", "[Strings]\n4019=Impossible d'ouvrir la carte réseau : \n");
  CQVLocalize localize(MakeSetup());
  // Surrounding blanks of an INI value do not survive, as with the platform's reader.
  EXPECT_EQ(localize.LoadText(4019), L"Impossible d'ouvrir la carte réseau :");
  // A file entry replaces only its own id, even when another id shares the same English text.
  EXPECT_EQ(localize.LoadText(1506), L"Failed to open the network adapter: ");
}

}  // namespace
