#include <gtest/gtest.h>

#include "platform/base/TextConv.h"

namespace {

TEST(TextConv, RoundTripsEveryPlane) {
  std::wstring text = L"A é € \U0001F600 end";
  EXPECT_EQ(WideToUtf8(text), "A \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 end");
  EXPECT_EQ(Utf8ToWide(WideToUtf8(text)), text);
  std::u16string utf16 = WideToUtf16(text);
  EXPECT_EQ(utf16.size(), text.size() + 1);  // one surrogate pair
  EXPECT_EQ(Utf16ToWide(utf16), text);
}

TEST(TextConv, MalformedInputBecomesReplacementCharacters) {
  struct Case {
    std::string utf8;
    std::wstring want;
  } cases[] = {
      {"a\xFF"
       "b",
       L"a\xFFFD"
       L"b"},
      {"\xC3", L"\xFFFD"},                                // cut sequence
      {"\xC0\xAF", L"\xFFFD\xFFFD"},                      // overlong '/'
      {"\xED\xA0\x80", L"\xFFFD\xFFFD\xFFFD"},            // encoded surrogate
      {"\xF4\x90\x80\x80", L"\xFFFD\xFFFD\xFFFD\xFFFD"},  // beyond U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToWide(c.utf8), c.want);
  EXPECT_EQ(Utf16ToWide(std::u16string(1, char16_t(0xD800)) + u"x"),
            L"\xFFFD"
            L"x");
  EXPECT_EQ(WideToUtf8(std::wstring(1, static_cast<wchar_t>(0xDC00))), "\xEF\xBF\xBD");
}

// The fixed-buffer forms cut between characters, never inside one, and always terminate.
TEST(TextConv, FixedBuffersCutAtWholeCharacters) {
  char utf8[6];
  EXPECT_EQ(WideToUtf8(L"ab\U0001F600", utf8, sizeof utf8), 2u);
  EXPECT_STREQ(utf8, "ab");
  EXPECT_EQ(WideToUtf8(L"abcdefgh", utf8, sizeof utf8), 5u);
  EXPECT_STREQ(utf8, "abcde");

  char16_t utf16[4];
  EXPECT_EQ(WideToUtf16(L"ab\U0001F600", utf16, 4), 2u);
  EXPECT_EQ(std::u16string(utf16), u"ab");
  EXPECT_EQ(WideToUtf16(L"a\U0001F600", utf16, 4), 3u);

  wchar_t wide[3];
  EXPECT_EQ(Utf16ToWide(u"xyz", wide, 3), 2u);
  EXPECT_EQ(std::wstring(wide), L"xy");
}

// File names are bytes: every name, UTF-8 or not, comes back from its wide form byte for byte, and
// a name in UTF-8 has the wide form of any other text.
TEST(TextConv, FileNamesRoundTripByteForByte) {
  const std::string names[] = {
      "plain.vkd",
      "caf\xC3\xA9 \xF0\x9F\x98\x80.vkd",
      "latin1-\xE9t\xE9.vkd",
      "cut-\xC3",
      "\xED\xA0\x80surrogate",
      "\xEF\xBF\xBD-real-replacement",
      "\x80\xFF\xC0\xAF",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FileNameToNative(NativeToFileName(name)), name);
  }
  EXPECT_EQ(NativeToFileName("caf\xC3\xA9"), Utf8ToWide("caf\xC3\xA9"));
  EXPECT_EQ(NativeToFileName("a\xFF"), std::wstring(L"a") + static_cast<wchar_t>(0xDCFF));
  EXPECT_EQ(FileNameToNative(L"caf\xE9"), WideToUtf8(L"caf\xE9"));
}

}  // namespace
