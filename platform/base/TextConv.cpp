/*
 * Converts text between wide characters, UTF-16 and UTF-8, and between raw file-name bytes and
 * wide names. Each conversion loops over single-character steps. A decoder reads one character and
 * advances a position, and an encoder writes one value into a small buffer. Values that are not
 * Unicode scalars come out as U+FFFD. The one exception is FileNameToNative, which turns U+DC80 to
 * U+DCFF back into the single bytes that NativeToFileName escaped.
 */
#include "platform/base/TextConv.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Surrogates (D800 to DFFF) and values above U+10FFFF are not scalars, so neither encoder ever
// writes them.
bool IsScalar(char32_t c) { return c < 0x110000 && (c < 0xD800 || c > 0xDFFF); }

// Writes the UTF-8 form of c into out (4 bytes room); returns its length.
std::size_t EncodeUtf8(char32_t c, char* out) {
  if (!IsScalar(c)) c = kReplacement;
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  // Only 0x10000 to 0x10FFFF reach here, so the lead byte is at most 0xF4. For example, U+1F600
  // becomes F0 9F 98 80.
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

// Writes the UTF-16 form of c into out (2 units room); returns its length.
std::size_t EncodeUtf16(char32_t c, char16_t* out) {
  if (!IsScalar(c)) c = kReplacement;
  if (c < 0x10000) {
    out[0] = static_cast<char16_t>(c);
    return 1;
  }
  // For example, U+1F600 minus 0x10000 is 0xF600. That gives the high unit 0xD800 + 0x3D = 0xD83D
  // and the low unit 0xDC00 + 0x200 = 0xDE00.
  c -= 0x10000;
  out[0] = static_cast<char16_t>(0xD800 + (c >> 10));
  out[1] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  return 2;
}

// Decodes one character of UTF-16 at text[*pos]; an unpaired surrogate yields U+FFFD.
char32_t DecodeUtf16(const char16_t* text, std::size_t length, std::size_t* pos) {
  char32_t c = text[(*pos)++];
  // A high surrogate pairs only with a low one right after it. Otherwise pos has moved by one
  // unit, the check below yields U+FFFD, and the next unit is decoded on its own.
  if (c >= 0xD800 && c <= 0xDBFF && *pos < length) {
    char32_t low = text[*pos];
    if (low >= 0xDC00 && low <= 0xDFFF) {
      ++*pos;
      return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
    }
  }
  if (c >= 0xD800 && c <= 0xDFFF) return kReplacement;
  return c;
}

}  // namespace

char32_t DecodeUtf8(const char* text, std::size_t length, std::size_t* pos) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  std::size_t i = *pos;
  unsigned char b = p[i];
  if (b < 0x80) {
    *pos = i + 1;
    return b;
  }
  std::size_t extra;
  char32_t c;
  char32_t minimum;
  // C0 and C1 could only start overlong forms of values below 0x80, and lead bytes from F5 upward
  // would exceed U+10FFFF.
  if (b >= 0xC2 && b <= 0xDF) {
    extra = 1, c = b & 0x1F, minimum = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    extra = 2, c = b & 0x0F, minimum = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    extra = 3, c = b & 0x07, minimum = 0x10000;
  } else {
    *pos = i + 1;
    return kReplacement;
  }
  // The last continuation byte sits at i + extra, so a sequence cut off by the end of the text
  // counts as malformed.
  if (i + extra >= length) {
    *pos = i + 1;
    return kReplacement;
  }
  // On any failure pos moves by just one byte, so the following bytes are read again as characters
  // of their own.
  for (std::size_t k = 1; k <= extra; ++k) {
    unsigned char t = p[i + k];
    if ((t & 0xC0) != 0x80) {
      *pos = i + 1;
      return kReplacement;
    }
    c = (c << 6) | (t & 0x3F);
  }
  // This rejects overlong forms such as E0 80 80 (value 0, below 0x800) and encoded surrogates
  // such as ED A0 80.
  if (c < minimum || !IsScalar(c)) {
    *pos = i + 1;
    return kReplacement;
  }
  *pos = i + 1 + extra;
  return c;
}

std::string WideToUtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  char buf[4];
  for (wchar_t w : text) out.append(buf, EncodeUtf8(static_cast<char32_t>(w), buf));
  return out;
}

std::wstring Utf8ToWide(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) out.push_back(static_cast<wchar_t>(DecodeUtf8(text.data(), text.size(), &pos)));
  return out;
}

std::u16string WideToUtf16(std::wstring_view text) {
  std::u16string out;
  out.reserve(text.size());
  char16_t buf[2];
  for (wchar_t w : text) out.append(buf, EncodeUtf16(static_cast<char32_t>(w), buf));
  return out;
}

std::wstring Utf16ToWide(std::u16string_view text) {
  std::wstring out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) out.push_back(static_cast<wchar_t>(DecodeUtf16(text.data(), text.size(), &pos)));
  return out;
}

std::size_t WideToUtf8(const wchar_t* text, char* buffer, std::size_t count) {
  if (count == 0) return 0;
  std::size_t used = 0;
  char buf[4];
  for (; *text != 0; ++text) {
    std::size_t n = EncodeUtf8(static_cast<char32_t>(*text), buf);
    // A character that would not fit beside the NUL is dropped whole. For example, with count 3
    // and "aé", 'a' fits but é needs 2 more bytes, so the result is 1.
    if (used + n > count - 1) break;
    for (std::size_t k = 0; k < n; ++k) buffer[used++] = buf[k];
  }
  buffer[used] = 0;
  return used;
}

std::size_t WideToUtf16(const wchar_t* text, char16_t* buffer, std::size_t count) {
  if (count == 0) return 0;
  std::size_t used = 0;
  char16_t buf[2];
  for (; *text != 0; ++text) {
    std::size_t n = EncodeUtf16(static_cast<char32_t>(*text), buf);
    if (used + n > count - 1) break;
    for (std::size_t k = 0; k < n; ++k) buffer[used++] = buf[k];
  }
  buffer[used] = 0;
  return used;
}

std::size_t Utf16ToWide(const char16_t* text, wchar_t* buffer, std::size_t count) {
  if (count == 0) return 0;
  std::size_t length = 0;
  while (text[length] != 0) ++length;
  std::size_t used = 0;
  std::size_t pos = 0;
  while (pos < length && used < count - 1) buffer[used++] = static_cast<wchar_t>(DecodeUtf16(text, length, &pos));
  buffer[used] = 0;
  return used;
}

namespace {
// Byte 0x80 maps to U+DC80 and byte 0xFF to U+DCFF.
constexpr char32_t kFirstEscapedByte = 0xDC80;  // U+DC80 + (byte - 0x80), bytes 0x80 to 0xFF
constexpr char32_t kLastEscapedByte = 0xDCFF;
}  // namespace

std::wstring NativeToFileName(std::string_view bytes) {
  std::wstring name;
  name.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const std::size_t start = pos;
    const char32_t c = DecodeUtf8(bytes.data(), bytes.size(), &pos);
    // A malformed sequence advances by one byte: that byte is kept as its escape.
    const auto byte = static_cast<unsigned char>(bytes[start]);
    // A genuine U+FFFD in the input is three bytes (EF BF BD), so pos moves by 3 and it stays
    // U+FFFD. A lone byte 0xE9 moves pos by one and becomes U+DCE9.
    if (c == kReplacement && pos == start + 1 && byte >= 0x80)
      name += static_cast<wchar_t>(kFirstEscapedByte + (byte - 0x80));
    else
      name += static_cast<wchar_t>(c);
  }
  return name;
}

std::string FileNameToNative(std::wstring_view name) {
  std::string bytes;
  bytes.reserve(name.size());
  char buffer[4];
  for (wchar_t w : name) {
    const auto c = static_cast<char32_t>(w);
    // Other surrogates fall through to EncodeUtf8, which writes them as U+FFFD.
    if (c >= kFirstEscapedByte && c <= kLastEscapedByte)
      bytes += static_cast<char>(0x80 + (c - kFirstEscapedByte));
    else
      bytes.append(buffer, EncodeUtf8(c, buffer));
  }
  return bytes;
}
