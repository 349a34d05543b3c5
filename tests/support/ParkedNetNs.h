#pragma once
// A second network namespace beside the test's own, held by a child process for as long as the
// object lives: a link moved there is gone from the test's namespace (its interface unregistered,
// as an adapter that is unplugged), and one moved back is registered again under its name.

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "NetNs.h"

namespace nep::test {

class ParkedNetNs {
 public:
  ParkedNetNs() {
    int ready[2];
    int hold[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    if (::pipe2(hold, O_CLOEXEC) != 0) {
      ::close(ready[0]);
      ::close(ready[1]);
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(hold[1]);
      const char ok = ::unshare(CLONE_NEWNET) == 0 ? 1 : 0;
      if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
      char none;
      while (::read(hold[0], &none, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    hold_ = hold[1];
    char ok = 0;
    ok_ = pid_ > 0 && ::read(ready[0], &ok, 1) == 1 && ok == 1;
    ::close(ready[0]);
  }

  ~ParkedNetNs() {
    if (hold_ >= 0) ::close(hold_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }

  ParkedNetNs(const ParkedNetNs&) = delete;
  ParkedNetNs& operator=(const ParkedNetNs&) = delete;

  bool ok() const { return ok_; }

  // Moves the link out of the test's namespace into this one.
  bool MoveAway(const std::string& link) const {
    return ok_ && RunIp({"link", "set", link, "netns", std::to_string(pid_)});
  }

  // Moves the link back into the test's namespace and sets it up (a moved link arrives down).
  bool BringBack(const std::string& link) const {
    if (!ok_) return false;
    const std::string self = std::to_string(::getpid());
    const std::string ns = "/proc/" + std::to_string(pid_) + "/ns/net";
    const pid_t child = ::fork();
    if (child == 0) {
      const int fd = ::open(ns.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) ::_exit(127);
      const char* argv[] = {"ip", "link", "set", link.c_str(), "netns", self.c_str(), nullptr};
      ::execvp("ip", const_cast<char* const*>(argv));
      ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      return false;
    return SetLinkUp(link, true);
  }

 private:
  pid_t pid_ = -1;
  int hold_ = -1;
  bool ok_ = false;
};

}  // namespace nep::test
