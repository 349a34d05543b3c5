#include "platform/profile/UserProfile.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/base/LastError.h"
#include "platform/base/TextConv.h"
#include "platform/locale/PrivateProfile.h"

namespace {

std::string ConfigHome() {
  // The base directory specification: a relative XDG_CONFIG_HOME is invalid and is ignored.
  const char* configured = std::getenv("XDG_CONFIG_HOME");
  if (configured != nullptr && configured[0] == '/') return configured;
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == 0) {
    const passwd* entry = ::getpwuid(::getuid());
    home = entry != nullptr ? entry->pw_dir : "/";
  }
  return std::string(home) + "/.config";
}

bool ReadBytes(const std::string& path, std::string& bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

std::wstring Trim(const std::wstring& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && std::iswspace(text[begin])) ++begin;
  while (end > begin && std::iswspace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

bool EqualNoCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  return true;
}

// The section name of a header line, or false when the line is none.
bool SectionOf(const std::wstring& line, std::wstring* name) {
  const std::wstring trimmed = Trim(line);
  const std::size_t close = trimmed.rfind(L']');
  if (trimmed.empty() || trimmed[0] != L'[' || close == std::wstring::npos || close == 0) return false;
  *name = Trim(trimmed.substr(1, close - 1));
  return true;
}

bool IsKeyLine(const std::wstring& line, const std::wstring& key) {
  const std::wstring trimmed = Trim(line);
  if (trimmed.empty() || trimmed[0] == L';') return false;
  return EqualNoCase(Trim(trimmed.substr(0, trimmed.find(L'='))), key);
}

bool MakeDirectories(const std::string& path) {
  std::size_t pos = 1;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    const std::string part = path.substr(0, pos);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

}  // namespace

std::wstring UserProfilePath(const std::wstring& company, const std::wstring& program) {
  return Utf8ToWide(ConfigHome()) + L"/" + company + L"/" + program + L".conf";
}

int GetUserProfileInt(const std::wstring& company, const std::wstring& program, const std::wstring& section,
                      const std::wstring& entry, int def) {
  std::string bytes;
  std::wstring value;
  if (!ReadBytes(WideToUtf8(UserProfilePath(company, program)), bytes) ||
      !FindProfileValue(bytes, section.c_str(), entry.c_str(), value))
    return def;
  std::size_t pos = 0;
  bool negative = false;
  if (pos < value.size() && (value[pos] == L'-' || value[pos] == L'+')) negative = value[pos++] == L'-';
  if (pos >= value.size() || !std::iswdigit(value[pos])) return def;
  std::uint32_t number = 0;
  for (; pos < value.size() && std::iswdigit(value[pos]); ++pos)
    number = number * 10u + static_cast<std::uint32_t>(value[pos] - L'0');
  if (negative) number = 0u - number;
  return static_cast<int>(number);
}

BOOL WriteUserProfileInt(const std::wstring& company, const std::wstring& program, const std::wstring& section,
                         const std::wstring& entry, int value) {
  const std::string path = WideToUtf8(UserProfilePath(company, program));
  const std::string directory = path.substr(0, path.rfind('/'));
  if (!MakeDirectories(directory)) {
    SetLastError(errno == EACCES || errno == EPERM ? ERROR_ACCESS_DENIED : 3 /* path not found */);
    return FALSE;
  }

  std::string bytes;
  ReadBytes(path, bytes);
  std::vector<std::wstring> lines;
  const std::wstring text = Utf8ToWide(bytes);
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t end = text.find(L'\n', pos);
    if (end == std::wstring::npos) end = text.size();
    std::wstring line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    lines.push_back(line);
    pos = end + 1;
  }

  const std::wstring newLine = entry + L"=" + std::to_wstring(value);
  // The first section of the name counts, as for reading; its first key of the name is replaced,
  // or the key goes after the section's last non-blank line.
  std::size_t sectionLine = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::wstring name;
    if (SectionOf(lines[i], &name) && EqualNoCase(name, section)) {
      sectionLine = i;
      break;
    }
  }
  if (sectionLine == lines.size()) {
    if (!lines.empty() && !Trim(lines.back()).empty()) lines.push_back(L"");
    lines.push_back(L"[" + section + L"]");
    lines.push_back(newLine);
  } else {
    std::size_t insertAt = sectionLine + 1;
    bool replaced = false;
    for (std::size_t i = sectionLine + 1; i < lines.size(); ++i) {
      std::wstring name;
      if (SectionOf(lines[i], &name)) break;
      if (IsKeyLine(lines[i], entry)) {
        lines[i] = newLine;
        replaced = true;
        break;
      }
      if (!Trim(lines[i]).empty()) insertAt = i + 1;
    }
    if (!replaced) lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), newLine);
  }

  std::string out;
  for (const std::wstring& line : lines) out += WideToUtf8(line) + "\n";
  // Written beside the file and renamed over it: a crash never leaves half a settings file.
  const std::string temporary = path + ".new";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    if (!file || !file.write(out.data(), static_cast<std::streamsize>(out.size())) || !file.flush()) {
      SetLastError(ERROR_ACCESS_DENIED);
      std::remove(temporary.c_str());
      return FALSE;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    std::remove(temporary.c_str());
    return FALSE;
  }
  return TRUE;
}
