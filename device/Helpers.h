#pragma once
// Text, time and file helpers that the device layer and the user interface share. None keeps
// state; all but PumpMessages may run on any thread.

#include <string>

#include "platform/base/WinTypes.h"

// Drains the calling thread's message queue (user-interface thread only; a no-op elsewhere).
void PumpMessages();
// Waits the time as Sleep does, but in short steps with the message queue drained between them, so
// that a wait on the user-interface thread (the pause after the enter-download-mode command, the
// device polls) does not freeze the windows. Elsewhere the draining does nothing.
void PumpingSleep(DWORD milliseconds);
// The longest step of PumpingSleep without draining the queue.
constexpr DWORD kPumpingSleepStepMs = 10;

// The value of one hexadecimal digit (either case); -1 for any other character.
int HexDigitValue(wchar_t c);
// 6 bytes as 12 upper-case hexadecimal digits, no separators.
std::wstring MacToString(const BYTE* mac);
// Hexadecimal text (blanks, "0x" and line ends removed) into one byte per two digits. FALSE for an
// empty text, and for an odd number of digits (with a trace line).
BOOL HexString2ByteArray(const char* text, BYTE* buffer);
// IPv4 value, first octet in the low byte, as dotted text.
std::wstring IpToString(DWORD ip);
// MAC text as six pairs joined by ":"; empty for fewer than 12 characters.
std::wstring FormatMac(const std::wstring& mac);
// YYYYMMDD as YYYY-MM-DD (short texts give empty parts).
std::wstring FormatDate(const std::wstring& date);
// A text that came from outside (a device's name or firmware date, a file name) as the windows show
// it: it ends at its first NUL, as a "%s" reads it, and every character that could break or turn
// the line it stands on (C0 controls with tab, CR and LF, DEL, C1 controls, the line and paragraph
// separators, the bidirectional marks, embeddings, overrides and isolates), or that is no character
// at all, is shown as U+FFFD. The text so keeps one line in a list row or a page, in its own order.
std::wstring OneLineText(const std::wstring& text);
// A firmware date (a device's, a container's) as the windows show it: eight digits YYYYMMDD as
// YYYY-MM-DD, and a date that was not given (empty) as FormatDate gives it. Any other text is no
// date, and whatever it holds (other values, line ends, a row's tabs) is shown as one U+FFFD.
std::wstring ShownDate(const std::wstring& date);
// Milliseconds since a start value of the performance counter (QueryPerformanceCounter).
float ElapsedMs(LONGLONG start);

// A file's size in two 32-bit halves; both 0xFFFFFFFF when the file is not found.
struct FileSize64 {
  DWORD LowPart = 0xFFFFFFFF;
  DWORD HighPart = 0xFFFFFFFF;
};
FileSize64 GetFileSize64(const std::wstring& path);
