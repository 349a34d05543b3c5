// A raw-access helper that answers every open with descriptors in a way the real one never does,
// chosen by the first word of the interface name asked for: an answer too short or too long, a
// refusal, one descriptor too many or too few. Any other name gets a proper answer with two ends of socket pairs the
// helper keeps. It serves until the program closes the control socket.

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/packetlib/RawHelperProtocol.h"

namespace {

using packetlib::RawHelperOpenRequest;
using packetlib::RawHelperReply;

constexpr int kControlFd = packetlib::kRawHelperControlFd;

// One end of a fresh socket pair; the other end is kept, so the program's end stays connected.
int FreshEnd(std::vector<int>* kept) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return -1;
  kept->push_back(pair[0]);
  return pair[1];
}

// Sends size bytes of answer with the descriptors, one control-data group per entry of groups.
void Answer(const void* answer, std::size_t size, const std::vector<std::vector<int>>& groups) {
  iovec part{const_cast<void*>(answer), size};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  std::size_t space = 0;
  for (const auto& group : groups) space += CMSG_SPACE(group.size() * sizeof(int));
  std::vector<char> control(space);
  if (space > 0) {
    message.msg_control = control.data();
    message.msg_controllen = space;
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    for (const auto& group : groups) {
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_RIGHTS;
      c->cmsg_len = CMSG_LEN(group.size() * sizeof(int));
      std::memcpy(CMSG_DATA(c), group.data(), group.size() * sizeof(int));
      c = CMSG_NXTHDR(&message, c);
    }
  }
  ::sendmsg(kControlFd, &message, MSG_NOSIGNAL);
}

}  // namespace

int main() {
  std::vector<int> kept;
  for (;;) {
    RawHelperOpenRequest request{};
    const ssize_t n = ::recv(kControlFd, &request, sizeof request, 0);
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    request.name[sizeof request.name - 1] = '\0';
    const std::string name = request.name;
    const auto is = [&name](const char* word) { return name.rfind(word, 0) == 0; };
    std::vector<int> ends;
    for (int i = 0; i < 3; ++i) ends.push_back(FreshEnd(&kept));
    const RawHelperReply ok{0, 0};
    if (is("short")) {
      Answer(&ok, sizeof ok - 2, {ends});
    } else if (is("long")) {
      const char longer[sizeof ok + 8] = {};
      Answer(longer, sizeof longer, {{ends[0], ends[1]}});
    } else if (is("refused")) {
      const RawHelperReply refused{ENODEV, 0};
      Answer(&refused, sizeof refused, {{ends[0], ends[1]}});
    } else if (is("extra")) {
      Answer(&ok, sizeof ok, {ends});
    } else if (is("one")) {
      Answer(&ok, sizeof ok, {{ends[0]}});
    } else {
      Answer(&ok, sizeof ok, {{ends[0], ends[1]}});
    }
    // The helper's copies of what it handed over.
    for (int fd : ends) ::close(fd);
  }
}
