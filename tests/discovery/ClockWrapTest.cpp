// Response windows across the wrap of the millisecond clock. The executable is linked with the
// program's clocks wrapped (ProgramClock.h), so a test can move the clock to just before 2^32 ms.

#include <gtest/gtest.h>

#include "DiscoveryFixture.h"
#include "NetNs.h"
#include "ProgramClock.h"
#include "device/Discover.h"
#include "device/NepItem.h"
#include "platform/base/Clock.h"
#include "tests/devsim/DeviceSimulator.h"

namespace nep::test {
namespace {

using devsim::DeviceConfig;
using devsim::DeviceSimulator;
using devsim::Mac;

using ClockWrapTest = DeviceTest;

// The search starts 250 ms before the clock wraps; the device answers 300 ms after each request
// (its acknowledgement comes at once). Windows measured as a sum past 2^32 would end after their
// first read, and all four requests would be spent before the answer came. Measured as elapsed
// time, the second request's window runs across the wrap and takes the answer.
TEST_F(ClockWrapTest, FindDeviceWindowRunsAcrossTheWrap) {
  NEP_REQUIRE_NETNS();
  ASSERT_TRUE(AddVethPair("nep0", "sim0"));
  ASSERT_GE(ScanAdapters(), 2);
  DeviceSimulator sim;
  DeviceConfig device;
  device.mac = Mac::Parse("00:0A:F5:01:BC:7E");
  device.interfaces = {"sim0"};
  device.faults.replyDelayMs = 300;
  ASSERT_TRUE(sim.AddDevice(device));
  std::string why;
  ASSERT_TRUE(sim.Start(&why)) << why;

  CNepItem item;
  item.NicName = DescriptionOf("nep0");
  int handle = -1;
  ASSERT_TRUE(OpenDeviceNic(item, &handle));
  ++App().m_nFrameLabel;
  CDiscover discover;
  ResponseFrame response;
  ScopedProgramClock clock;
  clock.SetMilliseconds(0xFFFFFFFFu - 250u);
  const DWORD before = timeGetTime();
  EXPECT_TRUE(discover.FindDevice(handle, L"00:0A:F5:01:BC:7E", item.NicName, &response));
  const DWORD after = timeGetTime();
  ASSERT_GT(before, 0xF0000000u);
  ASSERT_LT(after, 0x10000000u) << "the clock did not wrap during the search";

  EXPECT_EQ(response.SourceMac, L"000AF501BC7E");
  EXPECT_TRUE(CloseNdisRaw(App().m_Support, handle));
}

}  // namespace
}  // namespace nep::test
