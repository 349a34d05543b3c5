// Text, time and file helpers of the device layer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "DeviceTestSupport.h"
#include "ProgramClock.h"
#include "UiTestHooks.h"
#include "device/Helpers.h"
#include "platform/base/Clock.h"

using nep::test::CountLogLines;
using nep::test::ScopedProgramClock;
using nep::test::ScopedTempDir;
using nep::test::TestDeviceApp;

TEST(Helpers, MacToStringWritesUpperCaseDigitsWithoutSeparators) {
  const BYTE mac[6] = {0x00, 0x0A, 0xF5, 0x01, 0xBC, 0x7E};
  EXPECT_EQ(MacToString(mac), L"000AF501BC7E");
}

TEST(Helpers, HexString2ByteArrayAcceptsBlanksAndPrefixes) {
  ScopedTempDir cwd;
  TestDeviceApp app;
  const BYTE expected[6] = {0x01, 0x07, 0xF5, 0x00, 0x01, 0x00};
  for (const char* text : {"0107F5000100", "01 07 F5 00 01 00", "0x010x070xF50x000x010x00", "0107f5000100\n"}) {
    SCOPED_TRACE(text);
    BYTE bytes[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(HexString2ByteArray(text, bytes), TRUE);
    EXPECT_EQ(0, memcmp(bytes, expected, 6));
    EXPECT_EQ(bytes[6], 0xEE) << "nothing written past the digits";
  }
  EXPECT_EQ(CountLogLines("HexString2ByteArray"), 0u);
}

TEST(Helpers, HexString2ByteArrayRefusesEmptyAndOddTexts) {
  ScopedTempDir cwd;
  TestDeviceApp app;
  BYTE bytes[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(HexString2ByteArray("", bytes), FALSE);
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(CountLogLines("HexString2ByteArray"), 0u) << "an empty text gives no line";

  bytes[0] = 0xEE;
  EXPECT_EQ(HexString2ByteArray("ABC", bytes), FALSE);
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(
      CountLogLines(
          "ERR  HexString2ByteArray: invalid hex string - 2 chars per byte - this one is not divisible by 2: ABC"),
      1u);

  // Two blanks leave nothing to parse: TRUE, with only the first byte cleared.
  bytes[0] = bytes[1] = 0xEE;
  EXPECT_EQ(HexString2ByteArray("  ", bytes), TRUE);
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[1], 0xEE);
}

TEST(Helpers, IpToStringTakesTheFirstOctetFromTheLowByte) {
  EXPECT_EQ(IpToString(0x0100A8C0), L"192.168.0.1");
  EXPECT_EQ(IpToString(0xFFFFFFFF), L"255.255.255.255");
  EXPECT_EQ(IpToString(0), L"0.0.0.0");
}

TEST(Helpers, FormatMacAndFormatDate) {
  struct Case {
    const wchar_t* in;
    const wchar_t* mac;
    const wchar_t* date;
  };
  const Case cases[] = {
      {L"0007F5123456", L"00:07:F5:12:34:56", L"0007-F5-123456"},
      {L"0007F51234", L"", L"0007-F5-1234"},
      {L"0007F5123456AB", L"00:07:F5:12:34:56", L"0007-F5-123456AB"},
      {L"20070315", L"", L"2007-03-15"},
      {L"2007", L"", L"2007--"},
      {L"", L"", L"--"},
      {L"200703150", L"", L"2007-03-150"},
      {L"20070", L"", L"2007-0-"},
      {L"0007f5abcdef", L"00:07:f5:ab:cd:ef", L"0007-f5-abcdef"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatMac(c.in), c.mac) << "FormatMac of \"" << std::wstring(c.in).size() << " chars\"";
    EXPECT_EQ(FormatDate(c.in), c.date);
  }
}

// Texts from outside keep one line: whatever could break or turn it is shown as U+FFFD, one for
// one, and a NUL ends the text as it ends a "%s"; letters of any script, blanks and what "%"
// formats look like stay as they are.
TEST(Helpers, OneLineTextShowsWhatBreaksOrTurnsALineAsTheReplacementCharacter) {
  const std::wstring r(1, wchar_t(0xFFFD));
  struct Case {
    const char* what;
    std::wstring in;
    std::wstring shown;
  };
  const Case cases[] = {
      {"plain", L"Living Room 2", L"Living Room 2"},
      {"Latin-1 and other scripts", L"K\u00fcche \u0150 \u00e9 \u00a0 \u4e2d",
       L"K\u00fcche \u0150 \u00e9 \u00a0 \u4e2d"},
      {"format specifiers", L"%s %n %x %%", L"%s %n %x %%"},
      {"newline and a forged line", L"Kitchen\nMSG  SendImage_V16: done", L"Kitchen" + r + L"MSG  SendImage_V16: done"},
      {"CR LF pairs", L"Kitchen (020000000010)\r\n\r\n", L"Kitchen (020000000010)" + r + r + r + r},
      {"tab, vertical tab, form feed", L"a\tb\vc\fd", L"a" + r + L"b" + r + L"c" + r + L"d"},
      {"terminal sequences", L"\x1b]0;title\x07\x1b[2J", r + L"]0;title" + r + r + L"[2J"},
      {"DEL and C1 controls", L"a\x7f\x80\x85\x9b\x9f\xa0", L"a" + r + r + r + r + r + L"\u00a0"},
      {"line and paragraph separators", L"a\u2028b\u2029c", L"a" + r + L"b" + r + L"c"},
      {"bidirectional controls",
       L"\u202a\u202b\u202c\u202d\u202e\u2066\u2067\u2068\u2069\u200e\u200f\u061c|\u200d\u202f",
       std::wstring(12, wchar_t(0xFFFD)) + L"|\u200d\u202f"},
      {"lone surrogate of an odd file-name byte", std::wstring(L"fw") + wchar_t(0xDCFF) + L".vkd", L"fw" + r + L".vkd"},
      {"non-characters that Qt's text boxes break paragraphs at",
       std::wstring(L"a") + wchar_t(0xFDD0) + L"b" + wchar_t(0xFDD1) + L"c" + wchar_t(0xFFFE) + wchar_t(0xFFFF) +
           wchar_t(0x1FFFF) + L"\ufdcf",
       L"a" + r + L"b" + r + L"c" + r + r + r + L"\ufdcf"},
      {"NUL ends the text", std::wstring(L"Kitchen\0Attic\n", 14), L"Kitchen"},
      {"1,000 newlines", std::wstring(1000, L'\n'), std::wstring(1000, wchar_t(0xFFFD))},
      {"empty", L"", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(OneLineText(c.in), c.shown) << c.what;
}

// A firmware date is shown as a date only when it is one; any other text, whatever it holds, is
// one replacement character, so that no value can stand in for the page's own rows.
TEST(Helpers, ShownDateIsADateOrOneReplacementCharacter) {
  const std::wstring r(1, wchar_t(0xFFFD));
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"20070315", L"2007-03-15"},
      {L"", L"--"},
      {L"2007031", r},
      {L"200703150", r},
      {L"2007-03-15", r},
      {L"2007\n\t\tHardware Version\t9.9", r},
      {L"2007031\u0661", r},  // a digit, but not one of the date's
  };
  for (const auto& [date, shown] : cases) EXPECT_EQ(ShownDate(date), shown);
}

TEST(Helpers, ElapsedMsCountsFromTheCounterStart) {
  ScopedProgramClock clock;
  clock.FreezeCounter();
  LARGE_INTEGER start{};
  QueryPerformanceCounter(&start);
  EXPECT_EQ(ElapsedMs(start.QuadPart), 0.0f);
  clock.Advance(30);
  EXPECT_EQ(ElapsedMs(start.QuadPart), 30.0f);
  clock.AdvanceNanoseconds(250000);  // fractions of a millisecond count
  EXPECT_EQ(ElapsedMs(start.QuadPart), 30.25f);
  // A start in the future gives a negative span, not a wrapped one.
  EXPECT_EQ(ElapsedMs(start.QuadPart + 1000000000LL * 3600), 30.25f - 3600000.0f);
}

TEST(Helpers, GetFileSize64AsksTheFileSystemAboutThatPath) {
  ScopedTempDir cwd;
  const FileSize64 missing = GetFileSize64(L"missing.vkd");
  EXPECT_EQ(missing.LowPart, 0xFFFFFFFFu);
  EXPECT_EQ(missing.HighPart, 0xFFFFFFFFu);

  {
    std::ofstream small("a.vkd", std::ios::binary);
    small << std::string(3000, 'x');
  }
  FileSize64 size = GetFileSize64(L"a.vkd");
  EXPECT_EQ(size.LowPart, 3000u);
  EXPECT_EQ(size.HighPart, 0u);

  // A file search would take "?.vkd" as a pattern and find a.vkd; the path names no file.
  size = GetFileSize64(L"?.vkd");
  EXPECT_EQ(size.LowPart, 0xFFFFFFFFu);

  // 5 GiB (sparse): low half 0x40000000, high half 1.
  FILE* big = std::fopen("big.vkd", "wb");
  ASSERT_NE(big, nullptr);
  ASSERT_EQ(::ftruncate(fileno(big), 5LL * 1024 * 1024 * 1024), 0);
  std::fclose(big);
  size = GetFileSize64(L"big.vkd");
  EXPECT_EQ(size.LowPart, 0x40000000u);
  EXPECT_EQ(size.HighPart, 1u);

  // Non-ASCII names reach the file system as UTF-8.
  {
    std::ofstream named("Gerät.vkd", std::ios::binary);
    named << "12345";
  }
  EXPECT_EQ(GetFileSize64(L"Ger\u00e4t.vkd").LowPart, 5u);
}

TEST(Helpers, PumpMessagesDrainsThroughTheDialogLayer) {
  PumpMessages();  // no user interface: nothing to drain, no failure
  CTestUi ui;
  PumpMessages();
  PumpMessages();
  EXPECT_EQ(ui.PumpCount(), 2);
}

// A wait of the download keeps the windows alive: the queue is drained when the wait starts, between
// its steps and when it ends, never only before or after it.
TEST(Helpers, PumpingSleepDrainsTheQueueWhileItWaits) {
  PumpingSleep(5);  // no user interface: a plain wait
  CTestUi ui;
  PumpingSleep(0);
  EXPECT_EQ(ui.PumpCount(), 1);
  PumpingSleep(3 * kPumpingSleepStepMs);
  EXPECT_GE(ui.PumpCount(), 1 + 2);
}
