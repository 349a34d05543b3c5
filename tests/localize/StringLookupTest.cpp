// The lookup's order of sources, its fallbacks and cache, over language files written by the
// tests and a string table of their own.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "LocalizeFixture.h"
#include "platform/locale/StringResource.h"

// The tests below expect this table to hold, among others: French 30, with 31 present but empty;
// UK 20; US 12 and 20; neutral 40; German 10, 12, 50 and an empty 11; 60; an over-long 5000; and
// the framework ids from 0xE001.
extern const StringTableResource g_TestStringTable;

namespace {

using loctest::Utf16WithBom;

class StringLookupTest : public loctest::LocalizeTest {
 protected:
  void SetUp() override {
    LocalizeTest::SetUp();
    // The test table is installed after the base SetUp and the previous one is kept. TearDown
    // restores it before the base TearDown, in reverse order, so later tests see the module's own
    // table.
    m_Previous = SetModuleStringTable(&g_TestStringTable);
  }
  void TearDown() override {
    SetModuleStringTable(m_Previous);
    LocalizeTest::TearDown();
  }
  const StringTableResource* m_Previous = nullptr;
};

TEST_F(StringLookupTest, SourcesAreReadInTheirOrder) {
  SetLocaleEnvironment("", "", "fr_FR.UTF-8");
  WriteLanguageFile("French.lng", "[Strings]\n30=French file thirty\n");
  WriteLanguageFile("English.lng",
                    "[Strings]\n30=English file thirty\n31=English file thirty-one\n12=English file twelve\n"
                    "20=English file twenty\n");
  CQVLocalize localize(MakeSetup());
  // fr_FR in LANG makes 0x040C the current language, and the numbered steps below are counted from
  // it.
  ASSERT_EQ(localize.m_CurrentLanguage, 0x040C);

  // 1. the current language's file beats everything else.
  EXPECT_EQ(localize.LoadText(30), L"French file thirty");
  // 3. the English file comes after the table in the current language (which has 31 only empty)
  //    and before the fallback languages (0x0409 has 12 and 20).
  EXPECT_EQ(localize.LoadText(31), L"English file thirty-one");
  // The English file beats the US table, which would give "US twelve" for this id.
  EXPECT_EQ(localize.LoadText(12), L"English file twelve");
  EXPECT_EQ(localize.LoadText(20), L"English file twenty");
  // 4. the fallback list: neutral, then any language that has the text.
  EXPECT_EQ(localize.LoadText(40), L"Neutral forty");
  // Id 10 exists only in the German table, so the search has to go through the whole fallback list
  // to find it.
  EXPECT_EQ(localize.LoadText(10), L"German ten");
}

TEST_F(StringLookupTest, TheTableOfTheCurrentLanguageComesBeforeTheEnglishFile) {
  SetLocaleEnvironment("", "", "fr_FR.UTF-8");
  WriteLanguageFile("English.lng", "[Strings]\n30=English file thirty\n");
  CQVLocalize localize(MakeSetup());
  // Step 2, the current language's table, outranks step 3, the English file.
  EXPECT_EQ(localize.LoadText(30), L"French table thirty");
}

TEST_F(StringLookupTest, FallbackLanguagesAreTriedInOrder) {
  SetLocaleEnvironment("", "", "fr_FR.UTF-8");
  CQVLocalize localize(MakeSetup());
  // 0x0809 before 0x0409 before the German table.
  EXPECT_EQ(localize.LoadText(20), L"UK twenty");
  EXPECT_EQ(localize.LoadText(12), L"US twelve");
  // Id 60 is missing from both English tables, so it is found only further down the list.
  EXPECT_EQ(localize.LoadText(60), L"Table sixty");
}

TEST_F(StringLookupTest, AnEmptyStringTableEntryIsNotFound) {
  SetLocaleEnvironment("", "", "de_DE.UTF-8");
  CQVLocalize localize(MakeSetup());
  wchar_t buffer[CQVLocalize::kTextBufferChars];
  // An empty entry counts as absent and returns 0, exactly like a missing one.
  EXPECT_EQ(localize.ReadStringTableEntry(11, 0x0407, buffer), 0);
  EXPECT_EQ(localize.ReadStringTableEntry(12, 0x0407, buffer), 1);
  EXPECT_STREQ(buffer, L"German twelve");
  EXPECT_EQ(localize.ReadStringTableEntry(12, 0x0410, buffer), 0);  // no block in Italian
  // No other source has 11, so the empty entry does not stop LoadText from returning an empty
  // text.
  EXPECT_EQ(localize.LoadText(11), L"");
}

TEST_F(StringLookupTest, UnknownIdsGiveAnEmptyTextAndAreNotCached) {
  SetLocaleEnvironment("", "", "de_DE.UTF-8");
  CQVLocalize localize(MakeSetup());
  wchar_t buffer[CQVLocalize::kTextBufferChars];
  // The ids cover 0, ids without an entry, the top of the 16-bit range, one past the framework ids
  // and one above 16 bits. The last is expected to miss rather than match its low 16 bits.
  for (UINT id : {0u, 13u, 777u, 4095u, 65535u, 0xE006u, 0x12345u}) {
    EXPECT_EQ(localize.LoadText(id), L"") << id;
    EXPECT_EQ(localize.LookupString(id, buffer), 0) << id;
  }
  EXPECT_EQ(localize.LookupString(10, nullptr), 0);
  // None of the misses above, including the null-buffer call, left a cache entry.
  EXPECT_TRUE(localize.m_StringCache.empty());

  // A miss is looked for again: a file written later is found.
  WriteLanguageFile("German.lng", "[Strings]\n777=Jetzt da\n");
  // Because misses are not cached, the next lookup reads the file written after construction.
  EXPECT_EQ(localize.LoadText(777), L"Jetzt da");
}

TEST_F(StringLookupTest, FoundTextsAreServedFromTheCacheUntilTheLanguageIsSetAgain) {
  SetLocaleEnvironment("", "", "de_DE.UTF-8");
  WriteLanguageFile("German.lng", "[Strings]\n10=Erste Fassung\n");
  CQVLocalize localize(MakeSetup());
  EXPECT_EQ(localize.LoadText(10), L"Erste Fassung");

  WriteLanguageFile("German.lng", "[Strings]\n10=Zweite Fassung\n");
  // The cached text wins over the rewritten file, and on the next line over the deleted file too.
  EXPECT_EQ(localize.LoadText(10), L"Erste Fassung");
  std::remove((m_ModuleDir + "/German.lng").c_str());
  EXPECT_EQ(localize.LoadText(10), L"Erste Fassung");

  // Setting the language empties the cache even when the language does not change. The deleted
  // file then leaves the German table as the source.
  localize.SetLanguage(0x0407);
  EXPECT_TRUE(localize.m_StringCache.empty());
  EXPECT_EQ(localize.LoadText(10), L"German ten");
  EXPECT_EQ(localize.m_StringCache.size(), 1u);
  // The cache keeps at least its reserved bucket count after being cleared.
  EXPECT_GE(localize.m_StringCache.bucket_count(), CQVLocalize::kCacheBuckets);
}

TEST_F(StringLookupTest, LanguageFileKeys) {
  SetLocaleEnvironment("", "", "de_DE.UTF-8");
  // The section header "[ strings ]" matches despite its case and blanks. The [Other] section and
  // the second [Strings] section are not searched.
  WriteLanguageFile("German.lng",
                    "; comment line\n"
                    "[Other]\n10=wrong section\n"
                    "[ strings ]\n"
                    "  12 =  decimal twelve  \n"
                    "0xc=hex twelve\n"
                    "13=\n0xd=hex thirteen\n"
                    "14=\"quoted \"\n"
                    "0xF=hex fifteen\n"
                    "16=first sixteen\n16=second sixteen\n"
                    "17\n"
                    "0X12=upper-case prefix\n"
                    "[Strings]\n19=second section\n");
  CQVLocalize localize(MakeSetup());
  EXPECT_EQ(localize.LoadText(10), L"German ten");      // not in [Strings]: the table
  EXPECT_EQ(localize.LoadText(12), L"decimal twelve");  // decimal wins over hexadecimal
  EXPECT_EQ(localize.LoadText(13), L"hex thirteen");    // an empty value counts as missing
  EXPECT_EQ(localize.LoadText(14), L"quoted ");         // one pair of quotes removed
  EXPECT_EQ(localize.LoadText(15), L"hex fifteen");     // key names ignore case
  EXPECT_EQ(localize.LoadText(16), L"first sixteen");   // the first key counts
  EXPECT_EQ(localize.LoadText(17), L"");                // a key without value
  EXPECT_EQ(localize.LoadText(18), L"upper-case prefix");
  EXPECT_EQ(localize.LoadText(19), L"");  // only the first section of a name
}

// Written holds the bytes as they stand in the file, with every C++ backslash doubled. Read holds
// the expected text.
struct EscapeCase {
  const char* Written;
  const wchar_t* Read;
};

class LanguageFileEscapes : public StringLookupTest, public ::testing::WithParamInterface<EscapeCase> {};

// Each escape resolves in place: the backslash becomes a blank, so the text keeps its length.
TEST_P(LanguageFileEscapes, ResolveInPlaceWithoutChangingTheLength) {
  SetLocaleEnvironment("", "", "de_DE.UTF-8");
  WriteLanguageFile("German.lng", std::string("[Strings]\n100=") + GetParam().Written + "\n");
  CQVLocalize localize(MakeSetup());
  EXPECT_EQ(localize.LoadText(100), GetParam().Read);
}

// Tracing "a\\\\b" as it stands in the file: the first pair gives a blank plus a kept backslash,
// that backslash pairs with the next one, and so on. The result is three blanks, then \b, which is
// no escape and stays as written. An unknown escape such as \x, and a trailing backslash, are left
// untouched.
INSTANTIATE_TEST_SUITE_P(
    Cases, LanguageFileEscapes,
    ::testing::Values(EscapeCase{"a\\nb", L"a \nb"}, EscapeCase{"a\\tb", L"a \tb"}, EscapeCase{"a\\\\b", L"a \\b"},
                      EscapeCase{"a\\\\nb", L"a  \nb"},
                      EscapeCase{"a\\\\\\\\b", L"a   \\b"},  // each kept backslash escapes the next
                      EscapeCase{"ab\\", L"ab\\"}, EscapeCase{"a\\xb", L"a\\xb"}, EscapeCase{"\\n\\t", L" \n \t"}));

TEST_F(StringLookupTest, TextsAreCutTo1023Characters) {
  SetLocaleEnvironment("", "", "de_DE.UTF-8");
  WriteLanguageFile("German.lng", "[Strings]\n100=" + std::string(1500, 'x') + "\n");
  CQVLocalize localize(MakeSetup());
  // 1500 characters from the file and the over-long table entry 5000 are both cut to the same
  // 1023.
  EXPECT_EQ(localize.LoadText(100), std::wstring(1023, L'x'));
  EXPECT_EQ(localize.LoadText(5000), std::wstring(1023, L'L'));
}

TEST_F(StringLookupTest, ByteOrderMarksChooseTheEncoding) {
  // CRLF line ends are used, and the value needs two-, three- and four-byte UTF-8. In UTF-16 the
  // emoji becomes a surrogate pair.
  const std::string content = "[Strings]\r\n12=Gerät ✓ 😀\r\n13=zwei\r\n";
  const std::pair<const char*, std::string> files[] = {
      {"no byte-order mark", content},
      {"UTF-8", "\xEF\xBB\xBF" + content},
      {"UTF-16 little-endian", Utf16WithBom(content, false)},
      {"UTF-16 big-endian", Utf16WithBom(content, true)},
  };
  SetLocaleEnvironment("", "", "de_DE.UTF-8");
  for (const auto& [name, bytes] : files) {
    WriteLanguageFile("German.lng", bytes);
    // A new instance is created for each file, so no text cached from the previous encoding can
    // answer.
    CQVLocalize localize(MakeSetup());
    EXPECT_EQ(localize.LoadText(12), L"Gerät ✓ 😀") << name;
    EXPECT_EQ(localize.LoadText(13), L"zwei") << name;
  }
}

TEST_F(StringLookupTest, MalformedLanguageFilesOnlyMoveTheSearchOn) {
  const std::pair<const char*, std::string> files[] = {
      {"empty", ""},
      {"binary", std::string("\x00\x01\xFF\xFE\x80[Strings\x00]\n12", 16)},
      {"no section", "12=no section\n"},
      {"unterminated section", "[Strings\n12=unterminated section\n"},
      {"odd UTF-16", Utf16WithBom("[Other]\n", false) + "\x31"},
      {"invalid UTF-8", "[Strings]\n13=\xC3\x28\xE2\x82\n"},
  };
  SetLocaleEnvironment("", "", "de_DE.UTF-8");
  for (const auto& [name, bytes] : files) {
    WriteLanguageFile("German.lng", bytes);
    CQVLocalize localize(MakeSetup());
    EXPECT_EQ(localize.LoadText(12), L"German twelve") << name;
  }
  // Bytes that are no UTF-8 read as replacement characters, the rest of the text stays.
  CQVLocalize localize(MakeSetup());
  // The invalid-UTF-8 file is still in place. The test expects C3 before "(" to give one
  // replacement character, and the truncated E2 82 to give one per byte.
  EXPECT_EQ(localize.LoadText(13), L"\xFFFD(\xFFFD\xFFFD");
}

TEST_F(StringLookupTest, ALanguageFileThatIsADirectoryIsPassedOver) {
  SetLocaleEnvironment("", "", "fr_FR.UTF-8");
  // A directory named French.lng is skipped. Id 30 comes from the French table and id 99 from the
  // English file.
  std::filesystem::create_directories(m_ModuleDir + "/French.lng");
  WriteLanguageFile("English.lng", "[Strings]\n30=English thirty\n99=English ninety-nine\n");
  CQVLocalize localize(MakeSetup());
  EXPECT_EQ(localize.LoadText(30), L"French table thirty");
  EXPECT_EQ(localize.LoadText(99), L"English ninety-nine");
}

TEST_F(StringLookupTest, ALanguageWithoutRowReadsTheEnglishFile) {
  SetLocaleEnvironment("", "", "ko_KR.UTF-8");
  WriteLanguageFile("English.lng", "[Strings]\n99=English ninety-nine\n");
  WriteLanguageFile("Neutral.lng", "[Strings]\n99=Neutral ninety-nine\n");
  CQVLocalize localize(MakeSetup());
  // ko_KR in LANG makes 0x0412 current.
  ASSERT_EQ(localize.m_CurrentLanguage, 0x0412);
  wchar_t buffer[CQVLocalize::kTextBufferChars];
  // Even without being asked, the English file is read, while Neutral.lng is not.
  EXPECT_EQ(localize.ReadLngString(FALSE, 99, buffer), 1);
  EXPECT_STREQ(buffer, L"English ninety-nine");
}

TEST_F(StringLookupTest, ReadLngStringTriesTheEnglishFileOnlyWhenAsked) {
  SetLocaleEnvironment("", "", "it_IT.UTF-8");
  WriteLanguageFile("English.lng", "[Strings]\n99=English ninety-nine\n");
  CQVLocalize localize(MakeSetup());
  wchar_t buffer[CQVLocalize::kTextBufferChars] = L"stale";
  // For Italian, FALSE skips the English file. The miss returns 0 and overwrites the "stale"
  // content with an empty text.
  EXPECT_EQ(localize.ReadLngString(FALSE, 99, buffer), 0);
  EXPECT_STREQ(buffer, L"");
  EXPECT_EQ(localize.ReadLngString(TRUE, 99, buffer), 1);
  EXPECT_STREQ(buffer, L"English ninety-nine");
}

TEST_F(StringLookupTest, FrameworkTextsGiveThePartAfterTheFirstLineFeed) {
  SetLocaleEnvironment("", "", "fr_FR.UTF-8");
  // Language files are not read for them.
  WriteLanguageFile("French.lng", "[Strings]\n57345=from the file\n0xe002=from the file\n");
  CQVLocalize localize(MakeSetup());
  EXPECT_EQ(localize.LoadText(0xE001), L"Tip");
  // 0xE002 is not found, while 0xE004 is found but empty. LookupString tells the two apart, and
  // LoadText gives "" for both.
  EXPECT_EQ(localize.LoadText(0xE002), L"");
  EXPECT_EQ(localize.LoadText(0xE003), L"Tip");
  EXPECT_EQ(localize.LoadText(0xE004), L"");
  EXPECT_EQ(localize.LoadText(0xE005), L"");
  wchar_t buffer[CQVLocalize::kTextBufferChars];
  EXPECT_EQ(localize.LookupString(0xE004, buffer), 1);  // found, though empty
  EXPECT_EQ(localize.LookupString(0xE002, buffer), 0);
}

TEST_F(StringLookupTest, CharactersBeyondTheBasicPlaneComeWhole) {
  SetLocaleEnvironment("", "", "de_DE.UTF-8");
  CQVLocalize localize(MakeSetup());
  // Table entry 50 holds U+1F600 between A and B. The expected text requires one whole code point,
  // not two separate halves.
  EXPECT_EQ(localize.LoadText(50), L"A\U0001F600B");
}

}  // namespace
