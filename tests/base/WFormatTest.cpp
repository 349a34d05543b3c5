/*
 * Tests the wide formatter that reads format strings by the Windows convention: WFormatV through
 * the Fmt helper, the size-bounded WFormat, and the growing WFormatString. Expected texts are
 * checked for string, character, length and width conversions, including where glibc's vswprintf
 * reads these formats differently. Truncation cases check that the output is always terminated and
 * never written past the given count. A cross product compares every integer spec with what
 * snprintf writes for the matching C spec.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "platform/base/WFormat.h"
#include "platform/base/WinTypes.h"

namespace {

// Fills a 256-character buffer through the va_list form and returns the text up to its first
// terminator. The '#' fill ensures no leftover zero can end the text early.
std::wstring Fmt(const wchar_t* format, ...) {
  wchar_t buffer[256];
  wmemset(buffer, L'#', 256);
  va_list args;
  va_start(args, format);
  WFormatV(buffer, 256, format, args);
  va_end(args);
  return buffer;
}

// The conversions the system's formats use, and the places where glibc's vswprintf reads the
// Windows convention differently.
TEST(WFormat, ConversionsOfTheSystemsFormats) {
  struct Case {
    std::wstring got;
    const wchar_t* want;
  } cases[] = {
      {Fmt(L"%s", L"wide"), L"wide"},
      {Fmt(L"[%S]", "narrow"), L"[narrow]"},
      // glibc decodes %s of vswprintf in the C locale and fails on any byte above 0x7F.
      {Fmt(L"%S",
           "Gr\xC3\xBC\xC3\x9F"
           "e \xE2\x82\xAC"),
       L"Grüße €"},
      {Fmt(L"%hs|%ls|%ws", "h", L"l", L"w"), L"h|l|w"},
      {Fmt(L"%02X", 5), L"05"},
      {Fmt(L"%02X", 0x1AB), L"1AB"},
      {Fmt(L"%02hX", 0x12345), L"2345"},
      {Fmt(L"%02hX", static_cast<BYTE>(0x0A)), L"0A"},
      {Fmt(L"%02d", 7), L"07"},
      {Fmt(L"%03d", 7), L"007"},
      {Fmt(L"%03d", -7), L"-07"},
      {Fmt(L"[%+9d]", 42), L"[      +42]"},
      {Fmt(L"[%+9d]", -123456), L"[  -123456]"},
      {Fmt(L"[%7d]", 1234), L"[   1234]"},
      {Fmt(L"%03X", 0xA), L"00A"},
      {Fmt(L"%08X", 0xDEADBEEF), L"DEADBEEF"},
      {Fmt(L"%08X", 0x1F), L"0000001F"},
      {Fmt(L"%.3f", 1.23456), L"1.235"},
      {Fmt(L"%.3f", 0.0), L"0.000"},
      {Fmt(L"%f", 1.5), L"1.500000"},
      {Fmt(L"%x", 255), L"ff"},
      {Fmt(L"%d", INT_MIN), L"-2147483648"},
      {Fmt(L"%d:%02d:%02d.%03d", 9, 5, 3, 42), L"9:05:03.042"},
      // Windows 'l' is 32 bits: glibc would read a 64-bit argument and the next one shifts.
      {Fmt(L"%lu|%d", static_cast<DWORD>(4000000000u), 7), L"4000000000|7"},
      {Fmt(L"%lX|%d", static_cast<DWORD>(0xCAFE), 8), L"CAFE|8"},
      // Windows 'L' with a double is a double.
      {Fmt(L"%.2Lf|%d", 2.5, 9), L"2.50|9"},
      {Fmt(L"%I64d|%lld", 1234567890123LL, -5LL), L"1234567890123|-5"},
      {Fmt(L"%c%c", L'é', L'x'), L"éx"},
      {Fmt(L"%C%hc", 'A', 'b'), L"Ab"},
      {Fmt(L"100%%"), L"100%"},
      {Fmt(L"[%5s][%-5s]", L"ab", L"cd"), L"[   ab][cd   ]"},
      {Fmt(L"[%.2s][%.3S]", L"abcdef", "uvwxyz"), L"[ab][uvw]"},
      {Fmt(L"[%*d][%-*d]", 4, 1, 3, 2), L"[   1][2  ]"},
      {Fmt(L"%s|%S", static_cast<const wchar_t*>(nullptr), static_cast<const char*>(nullptr)), L"(null)|(null)"},
      {Fmt(L"%q|%d", 3), L"%q|3"},
      {Fmt(L"end %"), L"end %"},
  };
  // Each got was formatted when the array was built, so the loop only compares.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(WFormat, PercentNWritesNothing) {
  int target = 1234;
  // %n still uses up its pointer argument, since "cd" follows with nothing shifted, but stores no
  // count, so target keeps 1234.
  EXPECT_EQ(Fmt(L"ab%ncd", &target), L"abcd");
  EXPECT_EQ(target, 1234);
}

// A precision bounds the reading of a text: bytes past it need not exist (ASan sees an overread).
TEST(WFormat, PrecisionStopsReadingUnterminatedText) {
  char narrow[3] = {'a', 'b', 'c'};
  wchar_t wide[3] = {L'x', L'y', L'z'};
  // Neither array has a terminator, so the precision of 3 is the only thing that ends each read.
  EXPECT_EQ(Fmt(L"%.3S|%.3s", narrow, wide), L"abc|xyz");
}

// glibc's vswprintf returns -1 on overflow and leaves the buffer without a terminator.
TEST(WFormat, CutsAtTheBufferAndAlwaysTerminates) {
  using Call = std::function<int(wchar_t*, std::size_t)>;
  // count is the capacity handed to WFormat and is below 16, so buffer[count] keeps its '#' as a
  // sentinel.
  struct Case {
    std::size_t count;
    Call call;
    const wchar_t* want;
  } cases[] = {
      {5, [](wchar_t* b, std::size_t n) { return WFormat(b, n, L"abcdefgh"); }, L"abcd"},
      {5, [](wchar_t* b, std::size_t n) { return WFormat(b, n, L"%s", L"abcdefgh"); }, L"abcd"},
      {4, [](wchar_t* b, std::size_t n) { return WFormat(b, n, L"%d", 123456); }, L"123"},
      {6, [](wchar_t* b, std::size_t n) { return WFormat(b, n, L"ab%Scd", "xyz"); }, L"abxyz"},
      {9, [](wchar_t* b, std::size_t n) { return WFormat(b, n, L"%.3f|%s", 3.14159, L"tail"); }, L"3.142|ta"},
      {1, [](wchar_t* b, std::size_t n) { return WFormat(b, n, L"abc"); }, L""},
  };
  for (const Case& c : cases) {
    wchar_t buffer[16];
    wmemset(buffer, L'#', 16);
    int n = c.call(buffer, c.count);
    EXPECT_EQ(std::wstring(buffer), c.want) << "in " << c.count;
    // The return is the length of the cut text: with count 5, "abcdefgh" leaves "abcd" and 4, that
    // is count - 1 characters plus the terminator.
    EXPECT_EQ(n, static_cast<int>(std::wcslen(c.want)));
    EXPECT_EQ(buffer[c.count], L'#') << "wrote past the buffer";
  }
  // A null buffer of count 0 yields 0, not the length the text would have had.
  EXPECT_EQ(WFormat(nullptr, 0, L"abc"), 0);
}

// Integers are formatted by this code itself: every combination of flags, width, precision and
// length must read as the C library writes it (the Windows sizes mapped to theirs).
TEST(WFormat, IntegersAsTheCLibraryWritesThem) {
  // Crossing 13 flag sets, 7 widths, 7 precisions, 7 lengths, 6 conversions and 20 values gives
  // 535080 comparisons.
  const char* flagSets[] = {"", "-", "+", " ", "#", "0", "-0", "+0", " 0", "#0", "-#", "+ ", "-+#0"};
  const char* widths[] = {"", "0", "1", "3", "7", "12", "25"};
  const char* precisions[] = {"", ".", ".0", ".1", ".3", ".9", ".21"};
  struct Length {
    const char* windows;
    const char* c;
    bool wide;
  } lengths[] = {{"", "", false},    {"hh", "hh", false}, {"h", "h", false}, {"l", "", false},
                 {"ll", "ll", true}, {"I64", "ll", true}, {"I32", "", false}};
  const long long values[] = {
      0,    1,     -1,    7,      8,       -8,      42,       -42,       255,       256,
      -129, 65535, 65536, -32769, INT_MAX, INT_MIN, 0xABCDEF, LLONG_MAX, LLONG_MIN, -1000000000000LL};
  int compared = 0;
  for (const char* flags : flagSets)
    for (const char* width : widths)
      for (const char* precision : precisions)
        for (const Length& length : lengths)
          for (char conversion : {'d', 'i', 'u', 'o', 'x', 'X'}) {
            const std::string windows =
                std::string("<%") + flags + width + precision + length.windows + conversion + ">";
            const std::string c = std::string("<%") + flags + width + precision + length.c + conversion + ">";
            const std::wstring wideFormat(windows.begin(), windows.end());
            for (long long value : values) {
              char want[128];
              std::wstring got;
              if (length.wide) {
                std::snprintf(want, sizeof want, c.c_str(), value);
                got = Fmt(wideFormat.c_str(), value);
              } else {
                // Both sides receive the same truncated int, so narrowing by "hh" or "h" is done
                // by each formatter from equal input.
                std::snprintf(want, sizeof want, c.c_str(), static_cast<int>(value));
                got = Fmt(wideFormat.c_str(), static_cast<int>(value));
              }
              // The snprintf output is ASCII, so widening it byte by byte gives the wide text.
              // ASSERT stops at the first mismatch and names the spec and value.
              ASSERT_EQ(got, std::wstring(want, want + std::strlen(want))) << windows << " of " << value;
              ++compared;
            }
          }
  EXPECT_GT(compared, 0);
  EXPECT_EQ(Fmt(L"%d:%02d:%02d.%03d", 9, 5, 7, 42), L"9:05:07.042");
  EXPECT_EQ(Fmt(L"%7dK(%+9d) %03X-%03X", 8052, -4, 0x4F2, 1), L"   8052K(       -4) 4F2-001");
}

TEST(WFormat, StringFormHasNoLimit) {
  std::wstring big(5000, L'x');
  EXPECT_EQ(WFormatString(L"<%s>%d", big.c_str(), 12), L"<" + big + L">12");
  // A width of 600 pads "1" with 599 spaces, more than the 256 characters Fmt allows.
  EXPECT_EQ(WFormatString(L"%600d", 1).size(), 600u);
}

}  // namespace
