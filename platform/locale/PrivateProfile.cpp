/*
 * Implements the INI reader and two file-system queries. GetPrivateProfileStringW reads the whole
 * file, FindProfileValue decodes it with DecodeTextFile, and FindValue scans it line by line.
 * CopyOut then truncates the value, or the trimmed default, into the caller's buffer.
 */
#include "platform/locale/PrivateProfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cwchar>
#include <cwctype>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "platform/locale/TextCodec.h"

namespace {

std::wstring Trim(std::wstring_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && std::iswspace(text[begin])) {
    ++begin;
  }
  while (end > begin && std::iswspace(text[end - 1])) {
    --end;
  }
  return std::wstring(text.substr(begin, end - begin));
}

bool EqualNoCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Compares one wide character at a time through std::towlower, so case folding follows the
    // current C locale.
    if (std::towlower(a[i]) != std::towlower(b[i])) {
      return false;
    }
  }
  return true;
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  struct stat info {};
  // A directory or other non-regular file fails here, which makes the caller return the default.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return false;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return false;
  }
  bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

// The value of key in the first section named section; false when there is none.
bool FindValue(const std::wstring& text, std::wstring_view section, std::wstring_view key, std::wstring& value) {
  bool inSection = false;
  bool sectionSeen = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of(L"\r\n", pos);
    if (end == std::wstring::npos) {
      end = text.size();
    }
    std::wstring line = Trim(std::wstring_view(text).substr(pos, end - pos));
    // Skipping one character past the line end turns CR LF into a line plus an empty one, which
    // the next check discards.
    pos = end + 1;
    if (line.empty() || line[0] == L';') {
      continue;
    }
    // rfind takes the last bracket, so "[a]b]" names section "a]b", and any text after that
    // bracket is ignored.
    std::size_t close = line.rfind(L']');
    if (line[0] == L'[' && close != std::wstring::npos && close > 0) {
      // A header without its closing bracket is no header, as with the platform's reader.
      if (inSection) {
        return false;  // only the first section of that name counts
      }
      std::wstring name = Trim(std::wstring_view(line).substr(1, close - 1));
      inSection = !sectionSeen && EqualNoCase(name, section);
      sectionSeen = sectionSeen || inSection;
      continue;
    }
    if (!inSection) {
      continue;
    }
    std::size_t equals = line.find(L'=');
    // A line without '=' is taken whole as the key name, and a match then yields an empty value.
    std::wstring name = Trim(std::wstring_view(line).substr(0, equals));
    if (!EqualNoCase(name, key)) {
      continue;
    }
    value = equals == std::wstring::npos ? std::wstring() : Trim(std::wstring_view(line).substr(equals + 1));
    // One pair is stripped only when both ends hold the same quote: 'x' in single quotes gives x,
    // while a double quote closed by a single one stays as it is.
    if (value.size() >= 2 && (value.front() == L'"' || value.front() == L'\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    return true;
  }
  return false;
}

DWORD CopyOut(std::wstring_view text, wchar_t* buffer, DWORD size) {
  if (buffer == nullptr || size == 0) {
    return 0;
  }
  // At most size - 1 characters leave room for the terminator: a value "hello" with size 4 copies
  // "hel" and returns 3.
  std::size_t length = text.size() < size - 1 ? text.size() : size - 1;
  std::wmemcpy(buffer, text.data(), length);
  buffer[length] = L'\0';
  return static_cast<DWORD>(length);
}

}  // namespace

DWORD GetPrivateProfileStringW(const wchar_t* section, const wchar_t* key, const wchar_t* def, wchar_t* buffer,
                               DWORD size, const wchar_t* fileName) {
  // The default is trimmed as well, and a null default gives an empty result.
  std::wstring fallback = def != nullptr ? Trim(def) : std::wstring();
  std::string bytes;
  std::wstring value;
  if (section == nullptr || key == nullptr || fileName == nullptr || !ReadWholeFile(WideToUtf8(fileName), bytes) ||
      !FindProfileValue(bytes, section, key, value)) {
    return CopyOut(fallback, buffer, size);
  }
  return CopyOut(value, buffer, size);
}

bool FindProfileValue(std::string_view fileBytes, const wchar_t* section, const wchar_t* key, std::wstring& value) {
  return section != nullptr && key != nullptr && FindValue(DecodeTextFile(fileBytes), Trim(section), Trim(key), value);
}

BOOL PathFileExistsW(const wchar_t* path) {
  struct stat info {};
  // stat follows symbolic links, so a dangling link gives FALSE.
  return path != nullptr && ::stat(WideToUtf8(path).c_str(), &info) == 0 ? TRUE : FALSE;
}

DWORD GetModuleFileNameW(void* module, wchar_t* buffer, DWORD size) {
  char path[PATH_MAX + 1];
  // module is not consulted; readlink writes no terminator, so the returned length bounds the
  // conversion.
  ssize_t length = ::readlink("/proc/self/exe", path, PATH_MAX);
  if (length <= 0) {
    return 0;
  }
  return CopyOut(Utf8ToWide(std::string_view(path, static_cast<std::size_t>(length))), buffer, size);
}
