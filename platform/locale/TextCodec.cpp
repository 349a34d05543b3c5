/*
 * Decodes file bytes by their byte-order mark, checking the UTF-16 marks before the UTF-8 one.
 */
#include "platform/locale/TextCodec.h"

namespace {

std::wstring DecodeUtf16(std::string_view bytes, bool bigEndian) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  // Bytes are paired in the stated order; an odd last byte is left out of the pairs and appended
  // as U+FFFD after conversion.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    auto a = static_cast<unsigned char>(bytes[i]);
    auto b = static_cast<unsigned char>(bytes[i + 1]);
    units.push_back(static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a));
  }
  std::wstring text = Utf16ToWide(units);
  if (bytes.size() % 2 != 0) {
    text.push_back(static_cast<wchar_t>(0xFFFD));
  }
  return text;
}

}  // namespace

std::wstring DecodeTextFile(std::string_view bytes) {
  // FF FE marks little-endian UTF-16.
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
    return DecodeUtf16(bytes.substr(2), false);
  }
  if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') {
    return DecodeUtf16(bytes.substr(2), true);
  }
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    bytes.remove_prefix(3);
  }
  return Utf8ToWide(bytes);
}
