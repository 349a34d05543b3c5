// CPU cost of one discovery pass over one adapter, with one simulated device answering on the far
// end of a veth link in a private network namespace. The pass's wall time is fixed by its seven
// 400 ms windows (about 2.8 s); what matters is how much of it the discovering thread spends on
// the processor.
//
// Usage: bench_discovery [passes]   (default 3)

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "NetNs.h"
#include "UiTestHooks.h"
#include "device/DeviceContext.h"
#include "device/Discover.h"
#include "localize/QVLocalize.h"
#include "netsupport/NepiSupp.h"
#include "platform/base/TextConv.h"
#include "tests/devsim/DeviceSimulator.h"

namespace {

double Seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::wstring DescriptionOf(const std::string& ifname, int count) {
  for (int i = 0; i < count; ++i) {
    char text[1024] = {};
    if (NEPISUPP_GetAdapterDesc(i, text, sizeof text) && std::string(text).rfind("[" + ifname + "]", 0) == 0)
      return Utf8ToWide(text);
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  const int passes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::string why;
  if (!nep::test::EnterPrivateNetNamespace(&why)) {
    std::fprintf(stderr, "cannot enter a private network namespace: %s\n", why.c_str());
    return 1;
  }
  if (!nep::test::AddVethPair("nep0", "sim0")) {
    std::fprintf(stderr, "cannot create the veth pair\n");
    return 1;
  }
  // The log goes to a directory of its own.
  char dir[] = "/tmp/nep-bench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  std::filesystem::current_path(dir);

  nep::devsim::DeviceSimulator sim;
  nep::devsim::DeviceConfig device;
  device.mac = nep::devsim::Mac::Parse("02:00:00:00:00:0A");
  device.interfaces = {"sim0"};
  sim.AddDevice(device);
  if (!sim.Start(&why)) {
    std::fprintf(stderr, "simulator: %s\n", why.c_str());
    return 1;
  }

  LocalizeSetup setup;
  setup.ModuleDir = std::filesystem::current_path().wstring();
  setup.RegisterFileType = false;
  CQVLocalize localize(setup);
  CDeviceContext app(localize);
  app.m_Support.EnsureSupportInit();
  UINT count = 0;
  if (!NEPISUPP_ScanForEthernetAdapters(&count, FALSE)) {
    std::fprintf(stderr, "adapter scan failed\n");
    return 1;
  }
  app.m_Support.m_NumAdapters = static_cast<int>(count);
  auto item = std::make_unique<CNICItem>();
  item->Name = DescriptionOf("nep0", app.m_Support.m_NumAdapters);
  item->Connected = TRUE;
  app.m_NicPool.m_List.push_back(std::move(item));

  CDiscover discover;
  CRecordingProgressCtrl progress;
  CRecordingStatusText status;
  CTestUi ui;
  double worstCpu = 0, totalCpu = 0, totalWall = 0;
  for (int pass = 0; pass < passes; ++pass) {
    DeleteAllDevices(app.m_DeviceList);
    const double cpu0 = Seconds(CLOCK_THREAD_CPUTIME_ID), wall0 = Seconds(CLOCK_MONOTONIC);
    const BOOL sent = discover.DiscoverAllNeps(progress, app.m_DeviceList, status);
    const double cpu = Seconds(CLOCK_THREAD_CPUTIME_ID) - cpu0, wall = Seconds(CLOCK_MONOTONIC) - wall0;
    std::printf("pass %d: %s, %zu device(s), wall %.3f s, CPU %.4f s\n", pass + 1, sent ? "sent" : "NOT SENT",
                app.m_DeviceList.size(), wall, cpu);
    worstCpu = std::max(worstCpu, cpu);
    totalCpu += cpu;
    totalWall += wall;
  }
  std::printf("discovery pass over one adapter: mean CPU %.4f s (worst %.4f s), mean wall %.3f s\n", totalCpu / passes,
              worstCpu, totalWall / passes);
  sim.Stop();
  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);
  return 0;
}
