// One firmware update of a simulated device over a veth pair in a private network namespace, with
// each download protocol, from a container of 1 MiB: wall time and CPU seconds of the update, and
// the chunk rate it achieved beside the link's limit, one raw frame round trip per chunk (a
// full-size write request on a plain packet socket until the device's reply has arrived, its
// acknowledgement included).
//
//   bench_firmware [tmpfs-dir] [disk-dir] [runs]     (defaults /dev/shm, /var/tmp, 3)
//   NEP_BENCH_RAW_HELPER=1 bench_firmware ...        the same through the raw-access helper
//
// Each configuration runs several times; the run of median wall time is shown, beside the median
// of the raw round trips measured before each run (the machine may be shared).
//
// The program writes its trace log as it always does ("NEPI.Log" in the current directory, a line
// for every frame received, each line committed to the file system). The update runs once with the
// current directory on tmpfs and once on disk. The device answers at once and starts in download
// mode, and engineering mode is on: the figures are the transfer's, not the fixed waits around it.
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
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "NetNs.h"
#include "bench/BenchClock.h"
#include "bench/BenchLink.h"
#include "device/DeviceContext.h"
#include "device/Discover.h"
#include "device/NepFirmware.h"
#include "device/VkdHeader.h"
#include "localize/QVLocalize.h"
#include "netsupport/NepiSupp.h"
#include "platform/base/TextConv.h"
#include "tests/devsim/DeviceSimulator.h"

namespace {

using Clock = std::chrono::steady_clock;
using nep::devsim::Mac;

constexpr std::size_t kContainerBytes = 1 << 20;
constexpr std::int32_t kCneBytes = 64 * 1024;

using nep::bench::ProcessCpuSeconds;
using nep::bench::ThreadCpuSeconds;

// Median time from a full-size write request until the device's reply, in microseconds.
double RawRoundTripMicros(const std::string& ifname, const Mac& pc, const Mac& dev, int count) {
  const int fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
  sockaddr_ll sll{};
  sll.sll_family = AF_PACKET;
  sll.sll_protocol = htons(ETH_P_ALL);
  sll.sll_ifindex = static_cast<int>(::if_nametoindex(ifname.c_str()));
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&sll), sizeof sll) != 0) {
    std::perror("raw socket");
    std::exit(1);
  }
  // As large as a V16 chunk record: 10 + 1442 bytes.
  std::vector<uint8_t> payload;
  nep::devsim::wire::AppendRecord(payload, 0x0777, std::vector<uint8_t>(1448, 0x5A));
  std::vector<double> times;
  std::vector<uint8_t> buffer(2048);
  for (int i = 0; i < count; ++i) {
    const uint16_t label = static_cast<uint16_t>(0xC000 + i);
    const auto frame = nep::devsim::wire::BuildFrame(dev, pc, 0x01, label, 0, payload);
    const auto start = Clock::now();
    ::send(fd, frame.data(), frame.size(), 0);
    bool acked = false, answered = false;
    while (!(acked && answered) && Clock::now() - start < std::chrono::seconds(1)) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      sockaddr_ll from{};
      socklen_t len = sizeof from;
      const ssize_t n = ::recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 36 || from.sll_pkttype == PACKET_OUTGOING) continue;
      nep::devsim::wire::Parsed parsed;
      if (!nep::devsim::wire::ParseFrame(buffer.data(), static_cast<size_t>(n), &parsed) || parsed.label != label)
        continue;
      if ((parsed.type & 7) == 3) acked = true;
      if ((parsed.type & 7) == 2) {
        answered = true;
        const auto ack = nep::devsim::wire::BuildFrame(dev, pc, 0x03, parsed.label, 0, {});
        ::send(fd, ack.data(), ack.size(), 0);
      }
    }
    if (acked && answered) times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  ::close(fd);
  if (times.empty()) return 0;
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

std::vector<BYTE> Container() {
  std::vector<BYTE> bytes(kContainerBytes);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(i * 7 + i / 251);
  VkdHeader header{};
  std::memcpy(header.Date, "20070315", 8);
  header.HardwareId = 2;
  header.MaxHardwareRevision = 3;
  header.CneSection.Offset = kVkdHeaderBytes;
  header.CneSection.Size = kCneBytes;
  header.ImageSection.Offset = kVkdHeaderBytes + kCneBytes + 16;
  header.ImageSection.Size = static_cast<std::int32_t>(kContainerBytes) - header.ImageSection.Offset - 1;
  std::memcpy(bytes.data(), &header, sizeof header);
  return bytes;
}

struct Result {
  bool ok = false;
  std::size_t chunks = 0;
  double seconds = 0, threadCpu = 0, processCpu = 0, rawMicros = 0;
  // Medians per frame: from the program's frame to the device's reply (the device's share), and
  // from the reply to the program's next frame (the program's share), as the device saw them.
  double deviceMicros = 0, programMicros = 0;
};

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Turnaround times from the simulator's frame log: the device's reply to each download frame, and
// the program's next download frame after that reply.
void Turnarounds(const std::vector<nep::devsim::FrameRecord>& frames, Result* r) {
  using nep::devsim::FrameDir;
  std::vector<double> device, program;
  const nep::devsim::FrameRecord* lastIn = nullptr;
  const nep::devsim::FrameRecord* lastReply = nullptr;
  for (const auto& f : frames) {
    const bool downloadFrame = f.chunkIndex >= 0;
    if (f.dir == FrameDir::kIn && downloadFrame && (f.FrameClass() == 1 || f.FrameClass() == 4)) {
      if (lastReply) program.push_back(std::chrono::duration<double, std::micro>(f.time - lastReply->time).count());
      lastIn = &f;
      lastReply = nullptr;
    } else if (f.dir == FrameDir::kOut && f.FrameClass() == 2 && lastIn && f.label == lastIn->label) {
      device.push_back(std::chrono::duration<double, std::micro>(f.time - lastIn->time).count());
      lastReply = &f;
      lastIn = nullptr;
    }
  }
  r->deviceMicros = Median(device);
  r->programMicros = Median(program);
}

Result RunUpdate(const std::string& workDir, nep::devsim::QueryAnswer protocol, const Mac& pc, const Mac& dev) {
  Result result;
  const auto previous = std::filesystem::current_path();
  std::filesystem::create_directories(workDir);
  std::filesystem::current_path(workDir);
  std::filesystem::remove("NEPI.Log");
  const auto container = Container();
  std::ofstream("bench.vkd", std::ios::binary).write(reinterpret_cast<const char*>(container.data()), container.size());

  // The frame log holds the whole transfer (four frames per chunk), for the turnaround times.
  nep::devsim::SimulatorOptions options;
  options.maxFrameLog = 4000;
  nep::devsim::DeviceSimulator sim(options);
  nep::devsim::DeviceConfig config;
  config.mac = dev;
  config.interfaces = {"sim0"};
  config.protocol = protocol;
  config.startInDownloadMode = true;
  config.faults.neverLeaveDownloadMode = true;
  std::string why;
  if (!sim.AddDevice(config, &why) || !sim.Start(&why)) {
    std::fprintf(stderr, "simulator: %s\n", why.c_str());
    std::exit(1);
  }
  result.rawMicros = RawRoundTripMicros("nep0", pc, dev, 500);
  sim.ForgetLabels();

  {
    LocalizeSetup setup;
    setup.ModuleDir = L".";
    setup.RegisterFileType = false;
    CQVLocalize localize(setup);
    CDeviceContext app(localize);
    app.m_bEngineeringMode = TRUE;
    CNepiSupport& support = app.m_Support;
    support.EnsureSupportInit();
    UINT count = 0;
    NEPISUPP_ScanForEthernetAdapters(&count, FALSE);
    support.m_NumAdapters = static_cast<int>(count);

    CNepItem device;
    device.MAC = Utf8ToWide(dev.Text());
    device.DownloadMode = TRUE;
    device.HardwareMajor = 2;
    device.HardwareMinor = 1;
    for (int i = 0; i < support.m_NumAdapters; ++i) {
      char text[1024] = {};
      if (NEPISUPP_GetAdapterDesc(i, text, sizeof text) && std::string(text).rfind("[nep0]", 0) == 0)
        device.NicName = Utf8ToWide(text);
    }
    CFirmwarePage page;  // no bars: the user interface's cost is not the transfer's
    CNepFirmware& fw = app.m_Firmware;
    fw.Init(&device, &page);
    if (!fw.m_NicOpened) {
      std::fprintf(stderr, "cannot open nep0 through the support library\n");
      std::exit(1);
    }

    const double thread0 = ThreadCpuSeconds(), process0 = ProcessCpuSeconds();
    const auto start = Clock::now();
    result.ok = fw.PerformDownload(std::filesystem::absolute("bench.vkd").wstring()) != FALSE;
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.threadCpu = ThreadCpuSeconds() - thread0;
    result.processCpu = ProcessCpuSeconds() - process0;
    CloseNdisRaw(support, fw.m_NicHandle);
  }
  Turnarounds(sim.Frames(), &result);
  const auto download = sim.Download(dev);
  for (const auto& t : download.v16) result.chunks += t.chunks.size() + 1;           // start record too
  for (const auto& s : download.sections) result.chunks += s.frameSizes.size() + 1;  // start record too
  sim.Stop();
  std::filesystem::current_path(previous);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string tmpfsDir = (argc > 1 ? argv[1] : "/dev/shm") + std::string("/nep_bench_firmware");
  const std::string diskDir = (argc > 2 ? argv[2] : "/var/tmp") + std::string("/nep_bench_firmware");
  const int runs = std::max(1, argc > 3 ? std::atoi(argv[3]) : 3);
  if (!nep::bench::SetUpBenchLink("02:00:00:00:00:01")) return 1;
  const Mac pc = Mac::Parse("02:00:00:00:00:01");
  const Mac dev = Mac::Parse("02:00:00:00:00:02");

  std::printf("container %zu bytes; frames per update include the start records\n", kContainerBytes);
  std::printf("%-6s %-6s %7s %7s %8s %8s %9s %9s %9s %9s %6s\n", "proto", "log", "frames", "wall s", "cpu prog",
              "cpu proc", "raw rt us", "us/frame", "dev us", "prog us", "ratio");
  int failed = 0;
  for (const auto& [logName, dir] : {std::pair{"tmpfs", tmpfsDir}, std::pair{"disk", diskDir}}) {
    for (auto protocol : {nep::devsim::QueryAnswer::kV16, nep::devsim::QueryAnswer::kOlderAbsent}) {
      std::vector<Result> results;
      std::vector<double> raw;
      for (int run = 0; run < runs; ++run) {
        results.push_back(RunUpdate(dir, protocol, pc, dev));
        raw.push_back(results.back().rawMicros);
      }
      std::sort(results.begin(), results.end(), [](const Result& a, const Result& b) { return a.seconds < b.seconds; });
      Result r = results[results.size() / 2];
      r.rawMicros = Median(raw);
      for (const Result& each : results) r.ok = r.ok && each.ok;
      const double perFrame = r.chunks ? r.seconds / r.chunks * 1e6 : 0;
      // Achieved frame rate over the rate of one raw round trip per frame.
      const double ratio = perFrame > 0 ? r.rawMicros / perFrame : 0;
      std::printf("%-6s %-6s %7zu %7.3f %8.3f %8.3f %9.1f %9.1f %9.1f %9.1f %6.2f%s\n",
                  protocol == nep::devsim::QueryAnswer::kV16 ? "V16" : "older", logName, r.chunks, r.seconds,
                  r.threadCpu, r.processCpu, r.rawMicros, perFrame, r.deviceMicros, r.programMicros, ratio,
                  r.ok ? "" : "  (update FAILED)");
      if (!r.ok) ++failed;
    }
    std::filesystem::remove_all(dir);
  }
  return failed == 0 ? 0 : 2;
}
