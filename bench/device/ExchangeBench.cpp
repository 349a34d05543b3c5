// SendEx round trips per second and CPU seconds per exchange against the device simulator over a
// veth pair in a private network namespace, beside the raw frame round-trip time of the same link
// (a request on a plain packet socket until the device's acknowledgement arrives).
//
//   bench_device_exchange [exchanges]        (default 2000)
//
// The program's side writes its trace log as the program does ("NEPI.Log" in a temporary
// directory, a line for every frame received): its cost is part of an exchange.
#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "NetNs.h"
#include "TempDir.h"
#include "bench/BenchClock.h"
#include "bench/BenchLink.h"
#include "device/DeviceContext.h"
#include "device/FrameExchange.h"
#include "device/FrameFormat.h"
#include "localize/QVLocalize.h"
#include "netsupport/NepiSupp.h"
#include "tests/devsim/DeviceSimulator.h"
#include "trace/QVDebug.h"

namespace {

using Clock = std::chrono::steady_clock;
using nep::devsim::Mac;

using nep::bench::ProcessCpuSeconds;
using nep::bench::ThreadCpuSeconds;

// Median of the request-to-acknowledgement times on a plain packet socket, in microseconds.
double RawRoundTripMicros(const std::string& ifname, const Mac& pc, const Mac& dev, int count) {
  const int fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
  const int ifindex = static_cast<int>(::if_nametoindex(ifname.c_str()));
  sockaddr_ll sll{};
  sll.sll_family = AF_PACKET;
  sll.sll_protocol = htons(ETH_P_ALL);
  sll.sll_ifindex = ifindex;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&sll), sizeof sll) != 0) {
    std::perror("raw socket");
    std::exit(1);
  }
  std::vector<double> times;
  std::vector<uint8_t> buffer(2048);
  for (int i = 0; i < count; ++i) {
    const uint16_t label = static_cast<uint16_t>(0x8000 + i);
    std::vector<uint8_t> payload = {0x01, 0x00, 0x25, 0x00};
    const auto frame = nep::devsim::wire::BuildFrame(dev, pc, 0x00, label, 0, payload);
    const auto start = Clock::now();
    ::send(fd, frame.data(), frame.size(), 0);
    bool acked = false;
    while (!acked && Clock::now() - start < std::chrono::seconds(1)) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      sockaddr_ll from{};
      socklen_t len = sizeof from;
      const ssize_t n = ::recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 36 || from.sll_pkttype == PACKET_OUTGOING) continue;
      nep::devsim::wire::Parsed parsed;
      if (!nep::devsim::wire::ParseFrame(buffer.data(), static_cast<size_t>(n), &parsed)) continue;
      if ((parsed.type & 7) == 3 && parsed.label == label) acked = true;
      if ((parsed.type & 7) == 2) {  // acknowledge the reply, so the device does not send it again
        const auto ack = nep::devsim::wire::BuildFrame(dev, pc, 0x03, parsed.label, 0, {});
        ::send(fd, ack.data(), ack.size(), 0);
      }
    }
    if (acked) times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  ::close(fd);
  if (times.empty()) return 0;
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int exchanges = argc > 1 ? std::atoi(argv[1]) : 2000;
  if (!nep::bench::SetUpBenchLink("02:00:00:00:00:01")) return 1;
  const Mac pc = Mac::Parse("02:00:00:00:00:01");
  const Mac dev = Mac::Parse("02:00:00:00:00:02");

  nep::devsim::DeviceSimulator sim;
  nep::devsim::DeviceConfig config;
  config.mac = dev;
  config.interfaces = {"sim0"};
  std::string why;
  if (!sim.AddDevice(config, &why) || !sim.Start(&why)) {
    std::fprintf(stderr, "simulator: %s\n", why.c_str());
    return 1;
  }

  const double rawMicros = RawRoundTripMicros("nep0", pc, dev, std::min(exchanges, 1000));
  sim.ForgetLabels();

  nep::test::ScopedTempDir dir;
  LocalizeSetup setup;
  setup.ModuleDir = L".";
  setup.RegisterFileType = false;
  CQVLocalize localize(setup);
  CDeviceContext app(localize);
  CNepiSupport& support = app.m_Support;
  support.EnsureSupportInit();
  UINT count = 0;
  NEPISUPP_ScanForEthernetAdapters(&count, FALSE);
  support.m_NumAdapters = static_cast<int>(count);
  int handle = kNoAdapter;
  if (!OpenNdisDeviceByDesc("[nep0]", support, &handle)) {
    std::fprintf(stderr, "cannot open nep0 through the support library\n");
    return 1;
  }

  std::printf("exchanges per run                  %d\n", exchanges);
  std::printf("raw frame round trip (median)      %.1f us\n", rawMicros);
  int failures = 0;
  // The log as the program writes it (the working directory, committed to disk line by line),
  // then on tmpfs, where the commit costs nothing: the difference is the log's share.
  for (const char* where : {"disk", "/dev/shm"}) {
    std::unique_ptr<nep::test::ScopedTempDir> shm;
    if (std::string(where) == "/dev/shm") {
      setenv("TMPDIR", "/dev/shm", 1);
      shm = std::make_unique<nep::test::ScopedTempDir>();
    }
    const BYTE payload[] = {0x01, 0x00, 0x25, 0x00};
    const double threadCpu0 = ThreadCpuSeconds();
    const double processCpu0 = ProcessCpuSeconds();
    const auto start = Clock::now();
    for (int i = 0; i < exchanges; ++i) {
      FrameControl control;
      if (!SendEx(&control, handle, L"020000000002", FRAME_READ, sizeof payload, payload, &app.m_pResponse)) {
        ++failures;
      }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double threadCpu = ThreadCpuSeconds() - threadCpu0;
    const double processCpu = ProcessCpuSeconds() - processCpu0;
    const double perExchangeMicros = seconds / exchanges * 1e6;
    std::printf("log on %s:\n", where);
    std::printf("  SendEx round trips per second    %.1f\n", exchanges / seconds);
    std::printf("  wall time per exchange           %.1f us\n", perExchangeMicros);
    std::printf("  CPU per exchange, program thread %.6f s\n", threadCpu / exchanges);
    std::printf("  CPU per exchange, whole process  %.6f s (simulator thread included)\n", processCpu / exchanges);
    if (rawMicros > 0) std::printf("  exchange / raw round trip        %.2f\n", perExchangeMicros / rawMicros);
  }
  std::printf("failed exchanges                   %d\n", failures);
  CloseNdisRaw(support, handle);
  return failures == 0 ? 0 : 2;
}
