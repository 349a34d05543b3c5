#pragma once
// The far end of a veth link for the support library's tests: a raw socket of the test's own that
// sends anything and hears the frames its test cares about, and the program's way of polling an
// opened adapter until a frame arrives.

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "WaitUntil.h"
#include "netsupport/NepiSupp.h"

namespace nep::test {

using Bytes = std::vector<BYTE>;

class Peer {
 public:
  // Hears the frames for which wanted is true (frames the peer sent itself never).
  Peer(const std::string& name, std::function<bool(const BYTE* frame, std::size_t length)> wanted)
      : wanted_(std::move(wanted)) {
    fd_ = ::socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(ETH_P_ALL));
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ETH_P_ALL);
    address.sll_ifindex = static_cast<int>(if_nametoindex(name.c_str()));
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~Peer() {
    if (fd_ >= 0) ::close(fd_);
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  bool Send(const Bytes& frame) {
    return ::send(fd_, frame.data(), frame.size(), 0) == static_cast<ssize_t>(frame.size());
  }

  // The next wanted frame that arrives within the time, or false.
  bool Receive(Bytes* frame, std::chrono::milliseconds within = kHangLimit) {
    const auto end = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < end) {
      pollfd ready{fd_, POLLIN, 0};
      ::poll(&ready, 1, 50);
      BYTE buffer[2048];
      sockaddr_ll from{};
      socklen_t fromLength = sizeof from;
      const ssize_t n = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (n <= 0 || from.sll_pkttype == PACKET_OUTGOING) continue;
      if (!wanted_(buffer, static_cast<std::size_t>(n))) continue;
      frame->assign(buffer, buffer + n);
      return true;
    }
    return false;
  }

 private:
  int fd_ = -1;
  std::function<bool(const BYTE*, std::size_t)> wanted_;
};

// The frame as a switch port of that VLAN would carry it: an 802.1Q tag (tag control information
// tci: priority and VLAN id) after the source address.
inline Bytes WithVlanTag(const Bytes& frame, WORD tci) {
  // Sized once and filled in place: gcc's optimiser takes growing inserts for overruns.
  Bytes tagged(frame.size() + 4);
  std::copy(frame.begin(), frame.begin() + 12, tagged.begin());
  tagged[12] = 0x81;
  tagged[13] = 0x00;
  tagged[14] = static_cast<BYTE>(tci >> 8);
  tagged[15] = static_cast<BYTE>(tci & 0xFF);
  std::copy(frame.begin() + 12, frame.end(), tagged.begin() + 16);
  return tagged;
}

// Polls the adapter (as the program does) until a frame arrives or the time is up.
inline bool ReceiveWithin(int index, Bytes* frame, std::chrono::milliseconds within = kHangLimit) {
  const auto end = std::chrono::steady_clock::now() + within;
  BYTE buffer[1514];
  while (std::chrono::steady_clock::now() < end) {
    BOOL pending = TRUE;
    DWORD length = 0;
    if (!NEPISUPP_ReceiveRawPacket(index, &pending, &length, buffer)) return false;
    if (!pending) {
      frame->assign(buffer, buffer + length);
      return true;
    }
  }
  return false;
}

}  // namespace nep::test
