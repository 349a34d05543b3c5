#include "platform/profile/UserProfile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <string_view>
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

// What the settings file gave.
enum class FileRead {
  Read,      // the file's bytes
  Missing,   // no file: no settings, and a write creates it
  Unusable,  // not a regular file, too large, or unreadable: no settings, and never written over
};

// The settings file is a few lines: anything larger is no settings file of ours.
constexpr std::size_t kMaxSettingsBytes = 64 * 1024;

FileRead ReadSettingsFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  // Opened without blocking, since a FIFO under the name would stall the start in open, and held
  // to a regular file by its descriptor (a device node or a directory reads without end or not at
  // all).
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? FileRead::Missing : FileRead::Unusable;
  FileRead result = FileRead::Read;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uint64_t>(info.st_size) > kMaxSettingsBytes) {
    result = FileRead::Unusable;
  } else {
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 || bytes.size() + static_cast<std::size_t>(got) > kMaxSettingsBytes) {
        result = FileRead::Unusable;  // unreadable, or grown past the bound since fstat
        break;
      }
      if (got == 0) break;
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
  }
  ::close(fd);
  if (result != FileRead::Read) bytes.clear();
  return result;
}

// The file a write must replace: the target of a symbolic link (followed to its end) in place of
// the link, so that a settings file that the user keeps elsewhere stays where it is.
std::string WriteTarget(std::string path) {
  constexpr int kMaxLinks = 40;  // as the kernel follows them
  for (int i = 0; i < kMaxLinks; ++i) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::vector<char> link(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
    const ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= link.size()) return path;
    const std::string target(link.data(), static_cast<std::size_t>(length));
    path = target[0] == '/' ? target : path.substr(0, path.rfind('/') + 1) + target;
  }
  return path;
}

// One line of the file as it stands, its end ("\n", "\r\n" or none for a last line without one)
// kept apart, so that a line the write does not change goes back byte for byte. The end is one of
// four literals: a view of one copies no characters, which also keeps gcc's -O3 from seeing a
// string copy it takes for an overlapping one (a false -Wrestrict).
struct Line {
  std::string Text;
  std::string_view End;
};

std::vector<Line> SplitLines(const std::string& bytes) {
  std::vector<Line> lines;
  for (std::size_t pos = 0; pos < bytes.size();) {
    std::size_t end = bytes.find('\n', pos);
    Line line;
    if (end == std::string::npos) {
      line.Text = bytes.substr(pos);
      end = bytes.size();
    } else {
      line.Text = bytes.substr(pos, end - pos);
      line.End = "\n";
    }
    if (!line.Text.empty() && line.Text.back() == '\r') {
      line.Text.pop_back();
      line.End = line.End.empty() ? "\r" : "\r\n";
    }
    lines.push_back(std::move(line));
    pos = end + 1;
  }
  return lines;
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
  // The home directory's name is bytes, UTF-8 or not: its wide form gives them back unchanged.
  return NativeToFileName(ConfigHome()) + L"/" + company + L"/" + program + L".conf";
}

int GetUserProfileInt(const std::wstring& company, const std::wstring& program, const std::wstring& section,
                      const std::wstring& entry, int def) {
  std::string bytes;
  std::wstring value;
  try {
    if (ReadSettingsFile(FileNameToNative(UserProfilePath(company, program)), bytes) != FileRead::Read ||
        !FindProfileValue(bytes, section.c_str(), entry.c_str(), value))
      return def;
  } catch (...) {
    return def;  // out of memory: no settings
  }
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

namespace {

BOOL WriteSettingsFile(const std::string& path, const std::wstring& section, const std::wstring& entry, int value) {
  const std::string directory = path.substr(0, path.rfind('/'));
  if (!MakeDirectories(directory)) {
    SetLastError(errno == EACCES || errno == EPERM ? ERROR_ACCESS_DENIED : 3 /* path not found */);
    return FALSE;
  }

  const std::string target = WriteTarget(path);
  std::string bytes;
  // A file that cannot be read as settings may hold anything: it is left as it is.
  const FileRead read = ReadSettingsFile(target, bytes);
  if (read == FileRead::Unusable) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  std::vector<Line> lines = SplitLines(bytes);
  // Only section and key names are compared as text; every byte of a line stays as it was.
  auto text = [&](std::size_t i) { return Utf8ToWide(lines[i].Text); };
  // A line inserted after another takes that line's end; a last line without one gets one.
  auto insertAfter = [&](std::size_t at, std::string newText) {
    std::string_view end = "\n";
    if (at > 0) {
      if (lines[at - 1].End.empty()) lines[at - 1].End = "\n";
      end = lines[at - 1].End;
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), Line{std::move(newText), end});
  };

  const std::string newLine = WideToUtf8(entry) + "=" + std::to_string(value);
  // The first section of the name counts, as for reading; its first key of the name is replaced,
  // or the key goes after the section's last non-blank line.
  std::size_t sectionLine = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::wstring name;
    if (SectionOf(text(i), &name) && EqualNoCase(name, section)) {
      sectionLine = i;
      break;
    }
  }
  if (sectionLine == lines.size()) {
    if (!lines.empty() && !Trim(text(lines.size() - 1)).empty()) insertAfter(lines.size(), "");
    std::string heading(1, '[');
    heading += WideToUtf8(section);
    heading += ']';
    insertAfter(lines.size(), std::move(heading));
    insertAfter(lines.size(), newLine);
  } else {
    std::size_t insertAt = sectionLine + 1;
    bool replaced = false;
    for (std::size_t i = sectionLine + 1; i < lines.size(); ++i) {
      std::wstring name;
      if (SectionOf(text(i), &name)) break;
      if (IsKeyLine(text(i), entry)) {
        lines[i].Text = newLine;
        if (lines[i].End.empty()) lines[i].End = "\n";
        replaced = true;
        break;
      }
      if (!Trim(text(i)).empty()) insertAt = i + 1;
    }
    if (!replaced) insertAfter(insertAt, newLine);
  }

  std::string out;
  for (const Line& line : lines) {
    out += line.Text;
    out += line.End;
  }

  // Written beside the file and renamed over it: a crash never leaves half a settings file. The
  // file keeps its permissions.
  struct stat info {};
  const mode_t mode = read == FileRead::Read && ::stat(target.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0666;
  const std::string temporary = target + ".new";
  ::unlink(temporary.c_str());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (read == FileRead::Read) ::fchmod(fd, mode);  // the umask left aside
  bool written = true;
  for (std::size_t done = 0; written && done < out.size();) {
    const ssize_t n = ::write(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      written = false;
    else
      done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) written = false;
  if (!written || std::rename(temporary.c_str(), target.c_str()) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    ::unlink(temporary.c_str());
    return FALSE;
  }
  return TRUE;
}

}  // namespace

BOOL WriteUserProfileInt(const std::wstring& company, const std::wstring& program, const std::wstring& section,
                         const std::wstring& entry, int value) {
  try {
    return WriteSettingsFile(FileNameToNative(UserProfilePath(company, program)), section, entry, value);
  } catch (...) {
    SetLastError(8 /* not enough memory */);  // the only failure left that throws
    return FALSE;
  }
}
