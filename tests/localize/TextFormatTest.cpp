// Looked-up texts go into formatted texts as arguments of fixed formats.

#include <gtest/gtest.h>

#include <string>

#include "LocalizeFixture.h"
#include "localize/TextFormat.h"

namespace {

class TextFormatTest : public loctest::LocalizeTest {};

template <class T>
concept UsableAsFormat = requires(T format) {
  FormatText(format);
};

// Only literals make a format: neither a looked-up text nor a pointer to one compiles.
static_assert(UsableAsFormat<decltype(L"%s")>);
static_assert(!UsableAsFormat<std::wstring>);
static_assert(!UsableAsFormat<const wchar_t*>);

TEST_F(TextFormatTest, ATranslatedTextWithFormatCharactersIsPrintedAsItStands) {
  SetLocaleEnvironment("", "", "de_DE.UTF-8");
  WriteLanguageFile("German.lng", "[Strings]\n1506=\"Adapter %s %d %n nicht offen: \"\n");
  CQVLocalize localize(MakeSetup());
  std::string description = "[eth1] e1000e (52:54:00:12:34:56)";
  EXPECT_EQ(FormatText(L"%s%S", localize.LoadText(1506), description),
            L"Adapter %s %d %n nicht offen: [eth1] e1000e (52:54:00:12:34:56)");
  EXPECT_EQ(FormatText(L"%d %s", 3, localize.LoadText(1018)), L"3 Wireless Audio Adapters found");
}

// A looked-up text places its insertions where its language puts them; it cannot read more than
// it is given, and an inserted text is never looked at again.
TEST(InsertTextsTest, PlacesTheInsertionsAndNothingElse) {
  struct Case {
    const wchar_t* Text;
    std::wstring Expected;
  };
  const Case cases[] = {
      {L"still runs %1; holds %2.", L"still runs 1.6; holds 2.7."},
      {L"h\u00e4lt %2, l\u00e4uft mit %1", L"h\u00e4lt 2.7, l\u00e4uft mit 1.6"},
      {L"%1%1", L"1.61.6"},
      {L"%3 and %9 stay, so do %s %d %n %% and a last %", L"%3 and %9 stay, so do %s %d %n %% and a last %"},
      {L"%0 %10", L"%0 1.60"},
  };
  for (const Case& c : cases) EXPECT_EQ(InsertTexts(c.Text, {L"1.6", L"2.7"}), c.Expected) << c.Text;
  EXPECT_EQ(InsertTexts(L"by %1 here", {L"a %2 name"}), L"by a %2 name here");
  EXPECT_EQ(InsertTexts(L"by %1", {}), L"by %1");
}

}  // namespace
