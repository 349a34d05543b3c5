#pragma once
// Files of a test that a child process reaches after it has become another user (nobody), at
// their own paths, wherever the checkout or the temporary folder lies: a home of mode 0700 or a
// private temporary folder (mktemp -d) lets no other user through. The child enters a mount
// namespace of its own in which each such folder on the way is covered by one that every user may
// enter and that holds the same entries (bind mounts of them). Nothing is copied and nothing of
// the machine changes: the files stay on their own file system, so the file capability granted to
// a helper there still counts, and a program still finds its library and helper at the absolute
// paths its build fixed. Outside the child nothing of this is seen.

#include <sys/types.h>

#include <string>
#include <vector>

namespace nep::test {

class ReachableByAll {
 public:
  // Plans the way to these files or folders in the test process, as root, before the fork: which
  // folders on their paths (symbolic links followed) other users cannot pass through, and what
  // each of them holds.
  explicit ReachableByAll(const std::vector<std::string>& paths);

  // Why the way cannot be made (empty when it can).
  const std::string& Failure() const { return m_Failure; }

  // In the child, after the fork and before it gives up root: enters the mount namespace with the
  // way open (does nothing where every folder on the way was open already). Only system calls, so
  // that it may run in the child of a process with threads. False, with errno set, on failure.
  bool Enter() const noexcept;

 private:
  struct Entry {
    std::string name;
    std::string path;        // where it is re-made in the covering folder
    std::string linkTarget;  // a symbolic link's target ("" for everything else)
    bool isDirectory = false;
  };
  struct Cover {
    std::string path;
    std::vector<Entry> entries;
  };
  std::vector<Cover> m_Covers;  // outer folders first
  std::string m_Failure;
};

}  // namespace nep::test
