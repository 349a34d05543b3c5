/*
 * Stateless helpers for hexadecimal, MAC, IPv4 and date text, for showing outside text on one
 * line, and for timing with the performance counter. PumpingSleep takes a counter value at its
 * start, then loops: it drains the queue, measures the elapsed time with ElapsedMs, and sleeps for
 * the rest of the wait or one step, whichever is shorter. HexString2ByteArray strips separators
 * with the local RemoveAll before it reads digit pairs. ShownDate checks a date's shape before it
 * hands the date to FormatDate.
 */
#include "device/Helpers.h"

#include <algorithm>
#include <cstdint>

#include "platform/base/Clock.h"
#include "platform/base/TextConv.h"
#include "platform/base/WFormat.h"
#include "platform/fs/FileInfo.h"
#include "platform/ui/MessageBox.h"
#include "trace/QVDebug.h"

namespace {

// Removes every occurrence of what, left to right in one pass (what a removal of a substring
// does: "00xx" loses one "0x" and keeps the "0x" that the removal forms).
void RemoveAll(std::wstring& text, const std::wstring& what) {
  std::wstring out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    // When fewer characters remain than what holds, compare takes only the rest, so a partial
    // match at the tail is unequal and those characters are copied as they are.
    if (text.compare(pos, what.size(), what) == 0) {
      pos += what.size();
    } else {
      out += text[pos++];
    }
  }
  text.swap(out);
}

}  // namespace

int HexDigitValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

void PumpMessages() { DrainMessageQueue(); }

void PumpingSleep(DWORD milliseconds) {
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  const LONGLONG start = counter.QuadPart;
  // The queue is drained before the first check, so even a wait of 0 drains it once.
  for (;;) {
    PumpMessages();
    const float elapsed = ElapsedMs(start);
    if (elapsed >= static_cast<float>(milliseconds)) return;
    // The return above guarantees elapsed is below milliseconds, so this cannot wrap. For example,
    // a 25 ms wait with 17.6 ms elapsed gives left 8 and sleeps 8.
    const DWORD left = milliseconds - static_cast<DWORD>(elapsed);
    Sleep(left < kPumpingSleepStepMs ? left : kPumpingSleepStepMs);
  }
}

std::wstring MacToString(const BYTE* mac) {
  // Two upper-case hexadecimal digits a byte; every received frame shows two of these.
  static constexpr wchar_t kDigits[] = L"0123456789ABCDEF";
  // mac must point to at least 6 bytes. The string is built from an explicit count of 12, so no
  // terminator is needed.
  wchar_t text[12];
  for (int i = 0; i < 6; ++i) {
    text[2 * i] = kDigits[mac[i] >> 4];
    text[2 * i + 1] = kDigits[mac[i] & 0x0F];
  }
  return std::wstring(text, 12);
}

BOOL HexString2ByteArray(const char* text, BYTE* buffer) {
  const std::wstring given = Utf8ToWide(text ? text : "");
  // A failure leaves only buffer[0] written, as 0. buffer must hold half the digit count that
  // remains.
  buffer[0] = 0;
  if (given.empty()) return FALSE;

  // "0x1F 0x2A\n" loses its blanks ("0x1F0x2A\n"), then its "0x" ("1F2A\n"), then its line end,
  // and becomes the bytes 0x1F and 0x2A.
  std::wstring digits = given;
  RemoveAll(digits, L" ");
  RemoveAll(digits, L"0x");
  RemoveAll(digits, L"\n");
  if (digits.size() % 2 != 0) {
    TracePrintf(TRACE_ERR, kAllContexts,
                L"HexString2ByteArray: invalid hex string - 2 chars per byte - this one is not divisible by 2: %s\n",
                given.c_str());
    return FALSE;
  }
  // Each pair is read as "0x" followed by the pair: a pair that is not hexadecimal gives the value
  // of its leading hexadecimal digits (none: 0).
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    unsigned value = 0;
    for (std::size_t k = i; k < i + 2; ++k) {
      const int d = HexDigitValue(digits[k]);
      // For example, "1G" gives 0x01 and "G1" gives 0.
      if (d < 0) break;
      value = value * 16 + static_cast<unsigned>(d);
    }
    buffer[i / 2] = static_cast<BYTE>(value & 0xFF);
  }
  return TRUE;
}

std::wstring IpToString(DWORD ip) {
  wchar_t text[32];
  WFormat(text, 32, L"%d.%d.%d.%d", static_cast<int>(ip & 0xFF), static_cast<int>((ip >> 8) & 0xFF),
          static_cast<int>((ip >> 16) & 0xFF), static_cast<int>((ip >> 24) & 0xFF));
  return text;
}

std::wstring FormatMac(const std::wstring& mac) {
  // "0011223344AA" gives "00:11:22:33:44:AA". Characters past the twelfth are ignored.
  if (mac.size() < 12) return std::wstring();
  std::wstring text;
  for (int i = 0; i < 6; ++i) {
    if (i > 0) text += L':';
    text += mac.substr(static_cast<std::size_t>(2 * i), 2);
  }
  return text;
}

std::wstring FormatDate(const std::wstring& date) {
  // substr clamps to the text's end, so an empty date gives "--" and a six-character one gives an
  // empty day.
  const std::wstring year = date.substr(0, 4);
  const std::wstring month = date.size() > 4 ? date.substr(4, 2) : std::wstring();
  const std::wstring day = date.size() > 6 ? date.substr(6) : std::wstring();
  return year + L"-" + month + L"-" + day;
}

std::wstring OneLineText(const std::wstring& text) {
  constexpr wchar_t kReplacement = 0xFFFD;
  std::wstring shown;
  shown.reserve(text.size());
  for (wchar_t c : text) {
    const auto code = static_cast<std::uint32_t>(c);
    // Everything after the first NUL is dropped.
    if (code == 0) break;
    const bool control = code < 0x20 || (code >= 0x7F && code <= 0x9F);
    const bool separator = code == 0x2028 || code == 0x2029;
    const bool bidi = code == 0x061C || code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
                      (code >= 0x2066 && code <= 0x2069);
    // Qt's text boxes take the non-characters U+FDD0 and U+FDD1 for paragraph breaks; none of the
    // non-characters stands for anything a reader could see.
    const bool noCharacter = (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF ||
                             (code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE;
    // Each rejected character becomes exactly one U+FFFD, so the text keeps its length up to the
    // NUL.
    shown += control || separator || bidi || noCharacter ? kReplacement : c;
  }
  return shown;
}

std::wstring ShownDate(const std::wstring& date) {
  constexpr std::size_t kDateDigits = 8;
  const bool digits = date.size() == kDateDigits &&
                      std::all_of(date.begin(), date.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
  // Seven digits, or eight characters with a letter among them, give the single U+FFFD.
  if (digits || date.empty()) return FormatDate(date);
  return std::wstring(1, wchar_t(0xFFFD));
}

float ElapsedMs(LONGLONG start) {
  LARGE_INTEGER now{};
  LARGE_INTEGER frequency{};
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  const LONGLONG ticks = now.QuadPart - start;
  if (frequency.QuadPart == 0) return static_cast<float>(ticks);
  // The division is done in double so that ticks * 1000 cannot overflow. For example, 30,000 ticks
  // at 10,000,000 Hz gives 3 ms.
  return static_cast<float>(static_cast<double>(ticks) * 1000.0 / static_cast<double>(frequency.QuadPart));
}

FileSize64 GetFileSize64(const std::wstring& path) {
  FileSize64 result;
  std::uint64_t size = 0;
  // On failure both halves keep the struct's defaults. A size of 0x140000000 gives HighPart 1 and
  // LowPart 0x40000000.
  if (QueryFileSize(path, &size)) {
    result.LowPart = static_cast<DWORD>(size & 0xFFFFFFFFu);
    result.HighPart = static_cast<DWORD>(size >> 32);
  }
  return result;
}
