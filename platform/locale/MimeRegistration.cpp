/*
 * Registers a file extension for the current user as a plain-text MIME type by writing a
 * shared-mime-info XML package. RegisterMimeFileType derives names through Slug and refuses when
 * the package path exists or when a globs2 database in the user's or any system data directory
 * lists the glob. Otherwise it writes the package through a temporary file and runs
 * update-mime-database on the user's mime directory. Every check rereads the files, and nothing is
 * kept between calls.
 */
#include "platform/locale/MimeRegistration.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/locale/TextCodec.h"

// Passed to posix_spawnp so the child inherits this process's environment, PATH included.
extern char** environ;

namespace {

// The apostrophe is not escaped because every attribute written below is double-quoted.
std::string XmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Each byte that std::isalnum accepts is lowercased, and every run of other bytes becomes one dash
// that is never leading or trailing: "Vendor.Kind file" gives "vendor-kind-file". How bytes above
// 127 are classed depends on the current C locale.
std::string Slug(const std::wstring& name) {
  std::string slug;
  for (char c : WideToUtf8(name)) {
    unsigned char u = static_cast<unsigned char>(c);
    if (std::isalnum(u)) {
      slug += static_cast<char>(std::tolower(u));
    } else if (!slug.empty() && slug.back() != '-') {
      slug += '-';
    }
  }
  while (!slug.empty() && slug.back() == '-') {
    slug.pop_back();
  }
  return slug;
}

// Creates each prefix with mode 0700 and tolerates existing ones, so "/a/b" tries "/a", then
// "/a/b". The final stat is needed because EEXIST also covers a plain file of that name.
bool MakeDirectories(const std::string& path) {
  std::string partial;
  std::stringstream parts(path);
  std::string part;
  while (std::getline(parts, part, '/')) {
    partial += part;
    if (!partial.empty() && ::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      return false;
    }
    partial += '/';
  }
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// True when a compiled MIME database (globs2: "weight:type:glob" lines) under dataDir knows glob.
bool GlobKnown(const std::string& dataDir, const std::string& glob) {
  std::ifstream file(dataDir + "/mime/globs2");
  std::string line;
  // A missing database ends the loop at once and so counts as not knowing the glob.
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') {
      continue;
    }
    std::size_t first = line.find(':');
    std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) {
      continue;
    }
    // The glob is the third field; cutting at the next colon drops an optional trailing flags
    // field, and npos takes the rest of the line.
    std::string pattern = line.substr(second + 1, line.find(':', second + 1) - second - 1);
    if (pattern.size() == glob.size()) {
      bool same = true;
      for (std::size_t i = 0; i < glob.size() && same; ++i) {
        same =
            std::tolower(static_cast<unsigned char>(pattern[i])) == std::tolower(static_cast<unsigned char>(glob[i]));
      }
      if (same) {
        return true;
      }
    }
  }
  return false;
}

std::vector<std::string> XdgDataDirs() {
  const char* value = std::getenv("XDG_DATA_DIRS");
  // An unset or empty variable takes the XDG default, and relative entries are dropped.
  std::string dirs = value != nullptr && *value != '\0' ? value : "/usr/local/share:/usr/share";
  std::vector<std::string> result;
  std::stringstream parts(dirs);
  std::string dir;
  while (std::getline(parts, dir, ':')) {
    if (!dir.empty() && dir[0] == '/') {
      result.push_back(dir);
    }
  }
  return result;
}

void RefreshMimeDatabase(const std::string& mimeDir) {
  std::string program = "update-mime-database";
  std::vector<char*> argv = {program.data(), const_cast<char*>(mimeDir.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  // The program is found on PATH with its output silenced; when it cannot be started nothing
  // happens, and its exit status is ignored.
  if (posix_spawnp(&child, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  posix_spawn_file_actions_destroy(&actions);
}

}  // namespace

std::string MimeTypeName(const MimeFileType& type) { return "text/x-" + Slug(type.TypeName); }

std::string MimePackageFileName(const MimeFileType& type) { return Slug(type.TypeName) + ".xml"; }

std::string XdgDataHome() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && data[0] == '/') {
    return data;
  }
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') {
    return std::string(home) + "/.local/share";
  }
  return {};
}

BOOL RegisterMimeFileType(const MimeFileType& type) {
  std::string dataHome = XdgDataHome();
  if (dataHome.empty() || type.Extension.empty()) {
    return FALSE;
  }
  std::string packages = dataHome + "/mime/packages";
  std::string target = packages + "/" + MimePackageFileName(type);
  struct stat info {};
  // lstat is used, so even a dangling symbolic link at the target counts as an existing package.
  if (::lstat(target.c_str(), &info) == 0) {
    return FALSE;
  }
  // Appended rather than prefixed: the prefixing operator+ trips a false -Wrestrict in gcc 12.
  std::string glob = "*";
  glob += WideToUtf8(type.Extension);
  if (GlobKnown(dataHome, glob)) {
    return FALSE;
  }
  for (const std::string& dir : XdgDataDirs()) {
    if (GlobKnown(dir, glob)) {
      return FALSE;
    }
  }
  if (!MakeDirectories(packages)) {
    return FALSE;
  }

  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
      "  <mime-type type=\"" +
      XmlEscape(MimeTypeName(type)) +
      "\">\n"
      "    <comment>" +
      XmlEscape(WideToUtf8(type.Description)) +
      "</comment>\n"
      "    <sub-class-of type=\"text/plain\"/>\n"
      "    <generic-icon name=\"text-x-generic\"/>\n"
      "    <glob pattern=\"" +
      XmlEscape(glob) +
      "\"/>\n"
      "  </mime-type>\n"
      "</mime-info>\n";

  // Written under a temporary name and linked into place: a reader never sees half a package,
  // and link() refuses to replace a package that appeared meanwhile.
  std::string temporary = packages + "/." + MimePackageFileName(type) + ".XXXXXX";
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    return FALSE;
  }
  bool written = true;
  // Retries interrupted writes; a write returning 0 or another error ends the loop with written
  // false.
  for (std::size_t done = 0; written && done < xml.size();) {
    ssize_t n = ::write(fd, xml.data() + done, xml.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    written = n > 0;
    done += written ? static_cast<std::size_t>(n) : 0;
  }
  // mkstemp creates the file with mode 0600, so it is widened for other readers. written is tested
  // last so that fchmod, fsync and close also run after a failed write, and fsync makes the
  // content durable before the link gives it its name.
  written = ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0 && written;
  written = ::close(fd) == 0 && written;
  written = written && ::link(temporary.c_str(), target.c_str()) == 0;
  ::unlink(temporary.c_str());
  if (!written) {
    return FALSE;
  }
  RefreshMimeDatabase(dataHome + "/mime");
  return TRUE;
}
