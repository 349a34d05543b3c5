// The system's formats are written for the Windows wide printf: "%s" is wide text, "%S" 8-bit text,
// "%c" a wide character, "%l" a 32-bit long and "%L" a plain double. glibc's vswprintf reads each of
// these differently, fails on 8-bit text that the C locale cannot decode, and on overflow returns
// -1 without terminating the buffer. So the conversions are interpreted here one by one: texts and
// characters are copied by this code, numbers are formatted by snprintf (ASCII only, always
// terminated) and widened.

#include "platform/base/WFormat.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "platform/base/TextConv.h"

namespace {

// Output into a fixed buffer: keeps at most capacity characters and notes the cut.
struct FixedSink {
  bool escapeValues = false;
  wchar_t* buffer;
  std::size_t capacity;  // characters, without the NUL
  std::size_t used = 0;
  bool full() const { return used >= capacity; }
  void Put(wchar_t c) {
    if (used < capacity) buffer[used++] = c;
  }
};

struct StringSink {
  bool escapeValues = false;
  std::wstring* text;
  bool full() const { return false; }
  void Put(wchar_t c) { text->push_back(c); }
};

enum class Size { Default, Char, Short, Long64, LongDouble };

struct Spec {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool alternate = false;
  bool zero = false;
  int width = -1;
  int precision = -1;
  Size size = Size::Default;
  bool wideFlag = false;    // 'l' or 'w': wide text and characters
  bool narrowFlag = false;  // 'h': 8-bit text and characters
};

// The escaped form of a value's character, or 0 when it stands as it is. Written into buf (at
// least 8 characters); returns its length.
std::size_t EscapeOf(wchar_t c, wchar_t* buf) {
  if (!IsEscapedInLine(c)) return 0;
  buf[0] = L'\\';
  if (c == L'\n' || c == L'\r') {
    buf[1] = c == L'\n' ? L'n' : L'r';
    return 2;
  }
  const wchar_t* digits = L"0123456789abcdef";
  const unsigned value = static_cast<unsigned>(c);
  if (value < 0x100) {
    buf[1] = L'x';
    buf[2] = digits[value >> 4];
    buf[3] = digits[value & 0xF];
    return 4;
  }
  buf[1] = L'u';
  for (int i = 0; i < 4; ++i) buf[2 + i] = digits[(value >> (12 - 4 * i)) & 0xF];
  return 6;
}

// Puts one character of a value: where the sink escapes values, a control character goes in as
// its escape, so that no value starts a line or reaches a terminal as a control.
template <class Sink>
void PutValueCharacter(Sink& out, wchar_t c) {
  wchar_t escaped[8];
  const std::size_t length = out.escapeValues ? EscapeOf(c, escaped) : 0;
  if (length == 0) {
    if (!out.full()) out.Put(c);
    return;
  }
  for (std::size_t i = 0; i < length && !out.full(); ++i) out.Put(escaped[i]);
}

// The number of characters a value's character takes in the output.
template <class Sink>
std::size_t ValueWidthOf(const Sink& out, wchar_t c) {
  wchar_t escaped[8];
  const std::size_t length = out.escapeValues ? EscapeOf(c, escaped) : 0;
  return length == 0 ? 1 : length;
}

template <class Sink>
void PutPadding(Sink& out, int count) {
  for (int i = 0; i < count && !out.full(); ++i) out.Put(L' ');
}

template <class Sink>
void PutWideText(Sink& out, const Spec& spec, const wchar_t* text) {
  if (text == nullptr) text = L"(null)";
  std::size_t length = 0;
  // A precision bounds the reading too: the text need not be terminated within it.
  std::size_t width = 0;
  while ((spec.precision < 0 || length < static_cast<std::size_t>(spec.precision)) && text[length] != 0)
    width += ValueWidthOf(out, text[length++]);
  int pad = spec.width > static_cast<int>(width) ? spec.width - static_cast<int>(width) : 0;
  if (!spec.left) PutPadding(out, pad);
  for (std::size_t i = 0; i < length && !out.full(); ++i) PutValueCharacter(out, text[i]);
  if (spec.left) PutPadding(out, pad);
}

template <class Sink>
void PutNarrowText(Sink& out, const Spec& spec, const char* text) {
  if (text == nullptr) text = "(null)";
  std::size_t bytes = 0;
  while ((spec.precision < 0 || bytes < static_cast<std::size_t>(spec.precision)) && text[bytes] != 0) ++bytes;
  // Count the characters first so that the width pads the decoded text.
  std::size_t characters = 0;
  std::size_t width = 0;
  for (std::size_t pos = 0; pos < bytes; ++characters) {
    if (spec.precision >= 0 && characters >= static_cast<std::size_t>(spec.precision)) break;
    width += ValueWidthOf(out, static_cast<wchar_t>(DecodeUtf8(text, bytes, &pos)));
  }
  int pad = spec.width > static_cast<int>(width) ? spec.width - static_cast<int>(width) : 0;
  if (!spec.left) PutPadding(out, pad);
  std::size_t pos = 0;
  for (std::size_t i = 0; i < characters && !out.full(); ++i)
    PutValueCharacter(out, static_cast<wchar_t>(DecodeUtf8(text, bytes, &pos)));
  if (spec.left) PutPadding(out, pad);
}

template <class Sink>
void PutCharacter(Sink& out, const Spec& spec, wchar_t c) {
  const int width = static_cast<int>(ValueWidthOf(out, c));
  int pad = spec.width > width ? spec.width - width : 0;
  if (!spec.left) PutPadding(out, pad);
  PutValueCharacter(out, c);
  if (spec.left) PutPadding(out, pad);
}

// Builds the narrow conversion for snprintf from the parsed spec; length is the C length modifier.
void BuildNarrowSpec(char* buf, const Spec& spec, const char* length, char conversion) {
  char* p = buf;
  *p++ = '%';
  if (spec.left) *p++ = '-';
  if (spec.plus) *p++ = '+';
  if (spec.space) *p++ = ' ';
  if (spec.alternate) *p++ = '#';
  if (spec.zero) *p++ = '0';
  if (spec.width >= 0) p += std::sprintf(p, "%d", spec.width);
  if (spec.precision >= 0) p += std::sprintf(p, ".%d", spec.precision);
  while (*length != 0) *p++ = *length++;
  *p++ = conversion;
  *p = 0;
}

template <class Sink>
void PutAscii(Sink& out, const char* text) {
  for (; *text != 0 && !out.full(); ++text) out.Put(static_cast<wchar_t>(static_cast<unsigned char>(*text)));
}

// snprintf of one value: small results stay on the stack; only an enormous width or precision
// needs the heap.
template <class Sink, class T>
void PutNumber(Sink& out, const char* narrowSpec, T value) {
  char small[512];
  int needed = std::snprintf(small, sizeof small, narrowSpec, value);
  if (needed < 0) return;
  if (static_cast<std::size_t>(needed) < sizeof small) {
    PutAscii(out, small);
    return;
  }
  std::string large(static_cast<std::size_t>(needed) + 1, '\0');
  std::snprintf(large.data(), large.size(), narrowSpec, value);
  PutAscii(out, large.c_str());
}

// An integer conversion as printf writes it, without a round trip through snprintf: trace lines
// carry a dozen numbers each. value is the argument already narrowed to its length modifier.
template <class Sink>
void PutInteger(Sink& out, const Spec& spec, wchar_t conversion, long long value, unsigned long long bits) {
  const bool isSigned = conversion == L'd' || conversion == L'i';
  unsigned long long magnitude = bits;
  char sign = 0;
  if (isSigned) {
    magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    sign = value < 0 ? '-' : spec.plus ? '+' : spec.space ? ' ' : 0;
  }
  const unsigned base = conversion == L'o' ? 8 : (conversion == L'x' || conversion == L'X') ? 16 : 10;
  const char* digitSet = conversion == L'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  char digits[24];
  int count = 0;
  for (unsigned long long rest = magnitude; rest != 0; rest /= base) digits[count++] = digitSet[rest % base];
  // The precision is the least number of digits; a zero with precision 0 has none.
  int precision = spec.precision >= 0 ? spec.precision : 1;
  if (spec.alternate && base == 8 && precision <= count) precision = count + 1;
  const int zeros = precision > count ? precision - count : 0;
  const char* prefix = spec.alternate && base == 16 && magnitude != 0 ? (conversion == L'X' ? "0X" : "0x") : "";
  const int prefixLength = prefix[0] != 0 ? 2 : 0;
  const int length = (sign != 0 ? 1 : 0) + prefixLength + zeros + count;
  int pad = spec.width > length ? spec.width - length : 0;
  const bool zeroPad = spec.zero && !spec.left && spec.precision < 0;
  if (!spec.left && !zeroPad) PutPadding(out, pad);
  if (sign != 0 && !out.full()) out.Put(static_cast<wchar_t>(sign));
  for (int i = 0; i < prefixLength && !out.full(); ++i) out.Put(static_cast<wchar_t>(prefix[i]));
  for (int i = 0; zeroPad && i < pad && !out.full(); ++i) out.Put(L'0');
  for (int i = 0; i < zeros && !out.full(); ++i) out.Put(L'0');
  for (int i = count - 1; i >= 0 && !out.full(); --i) out.Put(static_cast<wchar_t>(digits[i]));
  if (spec.left) PutPadding(out, pad);
}

int ReadNumber(const wchar_t*& f) {
  long value = 0;
  while (*f >= L'0' && *f <= L'9') {
    if (value < 100000000) value = value * 10 + (*f - L'0');
    ++f;
  }
  return static_cast<int>(value);
}

template <class Sink>
void Format(Sink& out, const wchar_t* format, va_list args) {
  const wchar_t* f = format;
  while (*f != 0 && !out.full()) {
    if (*f != L'%') {
      out.Put(*f++);
      continue;
    }
    const wchar_t* start = f++;
    if (*f == L'%') {
      out.Put(L'%');
      ++f;
      continue;
    }
    Spec spec;
    for (;; ++f) {
      if (*f == L'-')
        spec.left = true;
      else if (*f == L'+')
        spec.plus = true;
      else if (*f == L' ')
        spec.space = true;
      else if (*f == L'#')
        spec.alternate = true;
      else if (*f == L'0')
        spec.zero = true;
      else
        break;
    }
    if (*f == L'*') {
      ++f;
      spec.width = va_arg(args, int);
      if (spec.width < 0) {
        spec.left = true;
        spec.width = spec.width == INT32_MIN ? INT32_MAX : -spec.width;
      }
    } else if (*f >= L'0' && *f <= L'9') {
      spec.width = ReadNumber(f);
    }
    if (*f == L'.') {
      ++f;
      if (*f == L'*') {
        ++f;
        spec.precision = va_arg(args, int);
        if (spec.precision < 0) spec.precision = -1;
      } else {
        spec.precision = ReadNumber(f);
      }
    }
    // Length modifiers in their Windows meaning: 'l' is 32 bits, 'L' changes nothing for a
    // double, "I64"/"ll" are 64 bits, 'I' is the size of a pointer.
    if (f[0] == L'h' && f[1] == L'h') {
      spec.size = Size::Char, spec.narrowFlag = true, f += 2;
    } else if (f[0] == L'h') {
      spec.size = Size::Short, spec.narrowFlag = true, ++f;
    } else if (f[0] == L'l' && f[1] == L'l') {
      spec.size = Size::Long64, f += 2;
    } else if (f[0] == L'l' || f[0] == L'w') {
      spec.wideFlag = true, ++f;
    } else if (f[0] == L'I' && f[1] == L'6' && f[2] == L'4') {
      spec.size = Size::Long64, f += 3;
    } else if (f[0] == L'I' && f[1] == L'3' && f[2] == L'2') {
      f += 3;
    } else if (f[0] == L'I' || f[0] == L'z' || f[0] == L'j' || f[0] == L't') {
      spec.size = Size::Long64, ++f;
    } else if (f[0] == L'L') {
      spec.size = Size::LongDouble, ++f;
    }
    wchar_t conversion = *f;
    if (conversion == 0) {
      // An unfinished conversion at the end stands as written.
      for (const wchar_t* p = start; *p != 0 && !out.full(); ++p) out.Put(*p);
      break;
    }
    ++f;
    char narrow[64];
    switch (conversion) {
      case L's':
        if (spec.narrowFlag)
          PutNarrowText(out, spec, va_arg(args, const char*));
        else
          PutWideText(out, spec, va_arg(args, const wchar_t*));
        break;
      case L'S':
        if (spec.wideFlag)
          PutWideText(out, spec, va_arg(args, const wchar_t*));
        else
          PutNarrowText(out, spec, va_arg(args, const char*));
        break;
      case L'c':
      case L'C': {
        unsigned int value = va_arg(args, unsigned int);
        bool narrowChar = conversion == L'C' ? !spec.wideFlag : spec.narrowFlag;
        if (narrowChar) {
          unsigned char byte = static_cast<unsigned char>(value);
          PutCharacter(out, spec, byte < 0x80 ? static_cast<wchar_t>(byte) : L'\xFFFD');
        } else {
          PutCharacter(out, spec, static_cast<wchar_t>(value));
        }
        break;
      }
      case L'd':
      case L'i':
      case L'u':
      case L'o':
      case L'x':
      case L'X': {
        // Narrowed to the length modifier as printf does: signed for d and i, unsigned otherwise.
        long long value = 0;
        unsigned long long bits = 0;
        if (spec.size == Size::Long64) {
          value = va_arg(args, long long);
          bits = static_cast<unsigned long long>(value);
        } else {
          const int argument = va_arg(args, int);
          if (spec.size == Size::Char) {
            value = static_cast<signed char>(argument);
            bits = static_cast<unsigned char>(argument);
          } else if (spec.size == Size::Short) {
            value = static_cast<short>(argument);
            bits = static_cast<unsigned short>(argument);
          } else {
            value = argument;
            bits = static_cast<unsigned int>(argument);
          }
        }
        PutInteger(out, spec, conversion, value, bits);
        break;
      }
      case L'e':
      case L'E':
      case L'f':
      case L'F':
      case L'g':
      case L'G':
      case L'a':
      case L'A':
        BuildNarrowSpec(narrow, spec, "", static_cast<char>(conversion));
        PutNumber(out, narrow, va_arg(args, double));
        break;
      case L'p': {
        // Windows shows a pointer as upper-case hexadecimal digits of its full width.
        Spec pointer = spec;
        pointer.precision = 2 * static_cast<int>(sizeof(void*));
        pointer.plus = pointer.space = pointer.alternate = pointer.zero = false;
        BuildNarrowSpec(narrow, pointer, "ll", 'X');
        PutNumber(out, narrow, static_cast<long long>(reinterpret_cast<std::uintptr_t>(va_arg(args, void*))));
        break;
      }
      case L'n':
        // Writing through an argument is never honoured (Windows refuses it as well).
        (void)va_arg(args, void*);
        break;
      default:
        // Unknown conversions stand as written and consume nothing.
        for (const wchar_t* p = start; p != f && !out.full(); ++p) out.Put(*p);
        break;
    }
  }
}

}  // namespace

bool IsEscapedInLine(wchar_t c) {
  const unsigned value = static_cast<unsigned>(c);
  if (value < 0x20) return c != L'\t';
  if (value >= 0x7F && value <= 0x9F) return true;
  // The line and paragraph separators, and the bidirectional embeddings, overrides and isolates,
  // which reorder what a reader sees of the rest of the line.
  return value == 0x2028 || value == 0x2029 || (value >= 0x202A && value <= 0x202E) ||
         (value >= 0x2066 && value <= 0x2069);
}

namespace {

int FormatIntoBuffer(wchar_t* buffer, std::size_t count, const wchar_t* format, va_list args, bool escapeValues) {
  if (buffer == nullptr || count == 0) return 0;
  FixedSink out{escapeValues, buffer, count - 1};
  if (format != nullptr) {
    va_list copy;
    va_copy(copy, args);
    Format(out, format, copy);
    va_end(copy);
  }
  buffer[out.used] = 0;
  return static_cast<int>(out.used);
}

}  // namespace

int WFormatV(wchar_t* buffer, std::size_t count, const wchar_t* format, va_list args) {
  return FormatIntoBuffer(buffer, count, format, args, false);
}

int WFormatLineV(wchar_t* buffer, std::size_t count, const wchar_t* format, va_list args) {
  return FormatIntoBuffer(buffer, count, format, args, true);
}

int WFormatLine(wchar_t* buffer, std::size_t count, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  int n = WFormatLineV(buffer, count, format, args);
  va_end(args);
  return n;
}

int WFormat(wchar_t* buffer, std::size_t count, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  int n = WFormatV(buffer, count, format, args);
  va_end(args);
  return n;
}

namespace {

std::wstring FormatIntoString(const wchar_t* format, va_list args, bool escapeValues) {
  std::wstring text;
  if (format == nullptr) return text;
  StringSink out{escapeValues, &text};
  va_list copy;
  va_copy(copy, args);
  Format(out, format, copy);
  va_end(copy);
  return text;
}

}  // namespace

std::wstring WFormatStringV(const wchar_t* format, va_list args) { return FormatIntoString(format, args, false); }

std::wstring WFormatLineString(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::wstring text = FormatIntoString(format, args, true);
  va_end(args);
  return text;
}

std::wstring WFormatString(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::wstring text = WFormatStringV(format, args);
  va_end(args);
  return text;
}
