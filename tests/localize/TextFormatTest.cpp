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

}  // namespace
