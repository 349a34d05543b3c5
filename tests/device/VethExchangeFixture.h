// The program's adapter "nep0" opened over a veth link whose far end "sim0" the device simulator
// plays, in the test's private network namespace: the set-up of the exchange's wire tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "DeviceTestSupport.h"
#include "NetNs.h"
#include "device/FrameFormat.h"
#include "device/NepiSupport.h"
#include "netsupport/NepiSupp.h"
#include "tests/devsim/DeviceSimulator.h"

namespace nep::test {

class VethExchangeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    NEP_REQUIRE_NETNS();
    ASSERT_TRUE(AddVethPair("nep0", "sim0"));
    ASSERT_TRUE(SetLinkUp("nep0", false));
    ASSERT_TRUE(RunIp({"link", "set", "nep0", "address", "02:00:00:00:00:01"}));
    ASSERT_TRUE(SetLinkUp("nep0", true));

    m_Dir = std::make_unique<ScopedTempDir>();
    m_App = std::make_unique<TestDeviceApp>();

    CNepiSupport& support = App().m_Support;
    support.EnsureSupportInit();
    // One scan as GetNumAdapters makes it, without its pause.
    UINT count = 0;
    ASSERT_TRUE(NEPISUPP_ScanForEthernetAdapters(&count, FALSE));
    support.m_NumAdapters = static_cast<int>(count);
    ASSERT_TRUE(OpenNdisDeviceByDesc("[nep0]", support, &m_Handle));
  }

  void TearDown() override {
    if (m_Handle != kNoAdapter && m_App) CloseNdisRaw(App().m_Support, m_Handle);
    m_Sim.reset();
    m_App.reset();
    m_Dir.reset();
  }

  CDeviceContext& App() { return m_App->App(); }

  // Starts the simulator with the one device 02:00:00:00:00:02 on sim0 (changed by the caller's
  // function).
  void StartDevice(const std::function<void(devsim::DeviceConfig&)>& change = {}) {
    devsim::DeviceConfig dev;
    dev.mac = devsim::Mac::Parse("02:00:00:00:00:02");
    dev.interfaces = {"sim0"};
    if (change) change(dev);
    m_Sim = std::make_unique<devsim::DeviceSimulator>();
    std::string why;
    ASSERT_TRUE(m_Sim->AddDevice(dev, &why)) << why;
    ASSERT_TRUE(m_Sim->Start(&why)) << why;
  }

  std::unique_ptr<ScopedTempDir> m_Dir;
  std::unique_ptr<TestDeviceApp> m_App;
  std::unique_ptr<devsim::DeviceSimulator> m_Sim;
  int m_Handle = kNoAdapter;
};

}  // namespace nep::test
