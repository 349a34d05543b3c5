// Runs in a private network namespace of its own with a veth pair bench0 <-> bench1:
//  1. the CPU time that polling a silent adapter with NEPISUPP_ReceiveRawPacket costs during a
//     100 ms window (the way the program's frame layer waits for replies; goal: under 5 ms);
//  2. the round-trip time of a frame sent with NEPISUPP_SendRawPacket to an echo on the far end
//     and polled back with NEPISUPP_ReceiveRawPacket.

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "NetNs.h"
#include "netsupport/NepiSupp.h"

namespace {

// Twenty windows of 100 ms make the silent-adapter test last about 2 s; each of the 2000 round
// trips may wait up to 500 ms for its echo.
constexpr int kWindows = 20;
constexpr auto kWindow = std::chrono::milliseconds(100);
constexpr int kRoundTrips = 2000;
// Written big-endian into bytes 12 and 13 of every bench frame; the echo answers only frames
// carrying it, so other traffic on the pair is ignored.
constexpr WORD kBenchType = 0x88B5;

// Counts only the calling thread's processor time, so time spent sleeping or blocked inside the
// receive call is not charged to a window.
double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Returns the scan index whose adapter name equals name exactly, or -1 when the scan fails or
// nothing matches; the index is used with the other NEPISUPP calls after this scan.
int FindAdapter(const char* name) {
  UINT count = 0;
  if (!NEPISUPP_ScanForEthernetAdapters(&count, FALSE)) return -1;
  for (UINT i = 0; i < count; ++i) {
    char text[512];
    if (NEPISUPP_GetAdapterName(static_cast<int>(i), text, sizeof text) && std::strcmp(text, name) == 0)
      return static_cast<int>(i);
  }
  return -1;
}

// The far end: sends every bench frame back to where it came from.
void Echo(int fd, std::atomic<bool>* stop) {
  BYTE frame[2048];
  // Poll times out after 20 ms, so the stop flag is seen within about one period and the join in
  // main does not hang.
  while (!stop->load()) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 20) <= 0) continue;
    sockaddr_ll from{};
    socklen_t length = sizeof from;
    const ssize_t n = ::recvfrom(fd, frame, sizeof frame, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &length);
    // Frames this socket itself sent show up as PACKET_OUTGOING; without skipping them the echo
    // would answer its own replies endlessly.
    if (n < 14 || from.sll_pkttype == PACKET_OUTGOING) continue;
    if (frame[12] != (kBenchType >> 8) || frame[13] != (kBenchType & 0xFF)) continue;
    // Swapping destination and source sends the frame back to bench0, with the sequence bytes
    // untouched.
    BYTE swap[6];
    std::memcpy(swap, frame, 6);
    std::memcpy(frame, frame + 6, 6);
    std::memcpy(frame + 6, swap, 6);
    ::send(fd, frame, static_cast<std::size_t>(n), 0);
  }
}

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()));
  return values[at];
}

}  // namespace

int main() {
  std::string why;
  if (!nep::test::EnterPrivateNetNamespace(&why)) {
    std::fprintf(stderr, "cannot enter a private network namespace: %s\n", why.c_str());
    return 1;
  }
  if (!nep::test::AddVethPair("bench0", "bench1")) {
    std::fprintf(stderr, "cannot create the veth pair\n");
    return 1;
  }
  BYTE mac0[6], mac1[6];
  nep::test::ReadMac("bench0", mac0);
  nep::test::ReadMac("bench1", mac1);
  const int index = FindAdapter("bench0");
  if (index < 0 || !NEPISUPP_OpenAdapter(index)) {
    std::fprintf(stderr, "cannot scan or open bench0\n");
    return 1;
  }

  // 1. A caller polling a silent adapter.
  BYTE buffer[1514];
  std::vector<double> cpu;
  long polls = 0;
  // Each window calls receive in a busy loop until its deadline; the CPU it costs shows how much
  // of the 100 ms the call spends on the processor rather than waiting.
  for (int w = 0; w < kWindows; ++w) {
    const double startCpu = ThreadCpuMs();
    const auto end = std::chrono::steady_clock::now() + kWindow;
    while (std::chrono::steady_clock::now() < end) {
      BOOL pending = FALSE;
      DWORD length = 0;
      // The result is discarded: only the cost of the call is measured.
      NEPISUPP_ReceiveRawPacket(index, &pending, &length, buffer);
      ++polls;
    }
    cpu.push_back(ThreadCpuMs() - startCpu);
  }
  double sum = 0;
  for (double c : cpu) sum += c;
  std::printf(
      "silent adapter, %d windows of 100 ms: CPU per window mean %.2f ms, max %.2f ms "
      "(goal < 5 ms); %ld polls per window\n",
      kWindows, sum / kWindows, *std::max_element(cpu.begin(), cpu.end()), polls / kWindows);

  // 2. Round trips over the pair.
  const int fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
  sockaddr_ll address{};
  address.sll_family = AF_PACKET;
  address.sll_protocol = htons(ETH_P_ALL);
  // The echo owns bench1, the far end, while the support library holds bench0.
  address.sll_ifindex = static_cast<int>(if_nametoindex("bench1"));
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::fprintf(stderr, "cannot open the echo socket\n");
    return 1;
  }
  std::atomic<bool> stop{false};
  std::thread echo(Echo, fd, &stop);

  // Destination bench1, source bench0, the bench type, then bytes 14 and 15 carry the low and high
  // byte of the trip number; the rest stays zero.
  BYTE frame[100] = {};
  std::memcpy(frame, mac1, 6);
  std::memcpy(frame + 6, mac0, 6);
  frame[12] = kBenchType >> 8;
  frame[13] = kBenchType & 0xFF;
  std::vector<double> rtt;
  int lost = 0;
  for (int i = 0; i < kRoundTrips; ++i) {
    frame[14] = static_cast<BYTE>(i);
    frame[15] = static_cast<BYTE>(i >> 8);
    const auto start = std::chrono::steady_clock::now();
    if (!NEPISUPP_SendRawPacket(index, sizeof frame, frame)) {
      ++lost;
      continue;
    }
    bool back = false;
    // A reply counts only when pending comes back FALSE, it has at least 16 bytes and both
    // sequence bytes match, so a late echo of an earlier timed-out trip is skipped; a failing
    // receive ends the wait and counts as lost.
    while (!back && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500)) {
      BOOL pending = TRUE;
      DWORD length = 0;
      if (!NEPISUPP_ReceiveRawPacket(index, &pending, &length, buffer)) break;
      back = !pending && length >= 16 && buffer[14] == frame[14] && buffer[15] == frame[15];
    }
    if (!back) {
      ++lost;
      continue;
    }
    rtt.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  // The echo thread is stopped and joined before its descriptor is closed.
  stop = true;
  echo.join();
  ::close(fd);
  NEPISUPP_CloseAdapter(index);
  // Percentile needs at least one sample.
  if (rtt.empty()) {
    std::printf("round trip: no frame came back\n");
    return 1;
  }
  std::printf(
      "round trip of a 100-byte frame over veth, %zu samples (%d lost): median %.1f us, "
      "p99 %.1f us, min %.1f us, max %.1f us\n",
      rtt.size(), lost, Percentile(rtt, 0.5), Percentile(rtt, 0.99), Percentile(rtt, 0.0), Percentile(rtt, 1.0));
  return 0;
}
