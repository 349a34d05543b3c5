#pragma once
// Formatting of texts that carry looked-up texts.
//
// A text from the string table or a language file is never a format: a translator's "%s" must not
// read arguments that are not there. FormatText takes its format as a FixedFormat, which can be
// made from a string literal only, and passes std::wstring arguments as wide "%s" texts:
//
//     FormatText(L"%s%s", localize.LoadText(1506), description);   // compiles
//     FormatText(localize.LoadText(1506).c_str(), description);     // does not compile
//
// Trace lines follow the same rule: TracePrintf(TRACE_ERR, kAllContexts, L"%s %s\n",
// text.c_str(), ...), never the looked-up text as the format.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <type_traits>

#include "platform/base/WFormat.h"

class FixedFormat {
 public:
  template <std::size_t N>
  consteval FixedFormat(const wchar_t (&format)[N]) : m_Format(format) {}
  const wchar_t* c_str() const { return m_Format; }

 private:
  const wchar_t* m_Format;
};

namespace format_detail {

template <class T>
auto Argument(const T& value) {
  if constexpr (std::is_same_v<T, std::wstring> || std::is_same_v<T, std::string>) {
    return value.c_str();
  } else {
    return value;
  }
}

}  // namespace format_detail

// The system's printf convention: "%s" wide text, "%S" 8-bit text.
template <class... Args>
std::wstring FormatText(FixedFormat format, const Args&... args) {
  return WFormatString(format.c_str(), format_detail::Argument(args)...);
}

// A looked-up text with its place holders "%1" to "%9" replaced by the texts given, in one pass (an
// inserted text that holds "%2" is not looked at again). A place holder without a text, and every
// other "%", stay as they are: a translator's text can move the insertions, never read more.
std::wstring InsertTexts(const std::wstring& text, std::initializer_list<std::wstring> inserts);
