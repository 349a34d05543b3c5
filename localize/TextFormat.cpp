/*
 * Replaces %1 to %9 in one pass from left to right. "%2 of %1" with {"3", "10"} gives "10 of 3",
 * while a "%3" there stays as it is.
 */
#include "localize/TextFormat.h"

std::wstring InsertTexts(const std::wstring& text, std::initializer_list<std::wstring> inserts) {
  std::wstring result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'%' && i + 1 < text.size() && text[i + 1] >= L'1' && text[i + 1] <= L'9') {
      const std::size_t index = static_cast<std::size_t>(text[i + 1] - L'1');
      if (index < inserts.size()) {
        result += *(inserts.begin() + index);
        ++i;
        continue;
      }
    }
    result += text[i];
  }
  return result;
}
