// The adapter pool, built through the support library over a scripted packet library.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "DiscoveryFixture.h"
#include "FakePacketLibrary.h"
#include "WaitUntil.h"
#include "device/NicPool.h"

namespace nep::test {
namespace {

using packetlib::FakeAdapter;
using packetlib::FakeDescription;

FakeAdapter Adapter(const char* name, BYTE last, bool wireless, bool connected, bool hasIp = true,
                    std::string ssid = {}, bool canOpen = true) {
  FakeAdapter a;
  a.name = name;
  a.mac = {0x02, 0x00, 0x00, 0x00, 0x00, last};
  a.wireless = wireless;
  a.connected = connected;
  a.hasIpv4 = hasIp;
  a.ssid = std::move(ssid);
  a.canOpen = canOpen;
  return a;
}

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

class NicPoolTest : public DeviceTest {
 protected:
  packetlib::FakePacketLibrary m_Fake;
};

// Wired adapters enter the pool only when connected, in the support library's order; the "NIC %d"
// of the log counts the adapters added so far.
TEST_F(NicPoolTest, ConnectedWiredAdaptersInLibraryOrder) {
  const FakeAdapter eth0 = Adapter("eth0", 1, false, true), eth1 = Adapter("eth1", 2, false, false),
                    eth2 = Adapter("eth2", 3, false, true);
  for (const auto& a : {eth0, eth1, eth2}) m_Fake.AddAdapter(a);
  packetlib::ScopedFakePlatform installed(m_Fake);

  CNicPool& pool = App().m_NicPool;
  EXPECT_EQ(pool.BuildNicPool(), 2);

  ASSERT_EQ(pool.GetCount(), 2);
  const CNICItem& first = *pool.m_List.front();
  const CNICItem& second = *pool.m_List.back();
  EXPECT_EQ(first.Name, Wide(FakeDescription(eth0)));
  EXPECT_EQ(first.Caption, L"eth0");
  EXPECT_EQ(first.MAC, L"020000000001");
  EXPECT_EQ(first.Connected, TRUE);
  EXPECT_EQ(first.Wireless, FALSE);
  EXPECT_EQ(first.IPEnabled, TRUE);
  EXPECT_EQ(first.AdapterTypeID, 0);
  EXPECT_EQ(first.SSID, L"");
  EXPECT_EQ(second.Name, Wide(FakeDescription(eth2)));
  EXPECT_EQ(pool.m_WirelessFound, FALSE);

  const std::string desc1 = FakeDescription(eth1), desc2 = FakeDescription(eth2);
  EXPECT_EQ(CountLog("BuildNicPool: NIC 1, \"" + desc1 + "\" found"), 1);
  EXPECT_EQ(CountLog("BuildNicPool: cannot add NIC 1, \"" + desc1 + "\" to network adapter to list"), 1);
  EXPECT_EQ(CountLog("BuildNicPool: Adding NIC 1, \"" + desc2 + "\" to adapter list."), 1);
  EXPECT_EQ(CountLog("Connected=1, AdapterTypeID=0, IP enabled=1, Wireless=0, SSID=\"\""), 2);
  // Every adapter was opened to verify it, and closed again.
  EXPECT_EQ(CountLog("OpenDeviceNic"), 0);
  EXPECT_EQ(CountLog("CloseNdisRaw: closing adapter"), 3);
  for (const char* name : {"eth0", "eth1", "eth2"}) EXPECT_EQ(m_Fake.OpenHandles(name), 0) << name;
}

// Wireless adapters enter the pool connected or not; the wireless members follow the last wireless
// adapter examined, also when it cannot be opened and stays out of the pool.
TEST_F(NicPoolTest, WirelessAdaptersAndTheLastOneSeen) {
  const std::string name32 = "abcdefghijklmnopqrstuvwxyz012345";
  const FakeAdapter wlan0 = Adapter("wlan0", 1, true, false, false);
  const FakeAdapter wlan1 = Adapter("wlan1", 2, true, true, false, name32);
  const FakeAdapter eth0 = Adapter("eth0", 3, false, true, true);
  const FakeAdapter wlan2 = Adapter("wlan2", 4, true, true, true, "Caf\xC3\xA9");
  for (const auto& a : {wlan0, wlan1, eth0, wlan2}) m_Fake.AddAdapter(a);
  packetlib::ScopedFakePlatform installed(m_Fake);

  // wlan2 is listed by the scan but cannot be opened afterwards (the scan itself opens each
  // adapter for its queries, so it must be able to until the enumeration has ended).
  std::thread breaker([&] {
    WaitUntil([&] {
      const auto calls = m_Fake.Calls();
      return std::find(calls.begin(), calls.end(), "end") != calls.end();
    });
    m_Fake.EditAdapter("wlan2", [](FakeAdapter& a) { a.canOpen = false; });
  });
  CNicPool& pool = App().m_NicPool;
  const int count = pool.BuildNicPool();
  breaker.join();
  EXPECT_EQ(count, 3);

  ASSERT_EQ(pool.GetCount(), 3);
  auto it = pool.m_List.begin();
  const CNICItem& disconnected = **it++;
  const CNICItem& named = **it++;
  EXPECT_EQ((*it)->Name, Wide(FakeDescription(eth0)));
  EXPECT_EQ(disconnected.Name, Wide(FakeDescription(wlan0)));
  EXPECT_EQ(disconnected.Wireless, TRUE);
  EXPECT_EQ(disconnected.Connected, FALSE);
  EXPECT_EQ(disconnected.SSID, L"");
  EXPECT_EQ(named.SSID, Wide(name32));
  EXPECT_EQ(named.SSID.size(), 32u);

  EXPECT_EQ(pool.m_WirelessFound, TRUE);
  EXPECT_EQ(pool.m_WirelessName, Wide(FakeDescription(wlan2)));
  EXPECT_EQ(pool.m_WirelessHasIp, TRUE);
  const std::string line =
      "BuildNicPool: VerifyNicSupport failed (caption = \"wlan2\", name = \"" + FakeDescription(wlan2) + "\"";
  EXPECT_EQ(CountLog(line), 1);
  EXPECT_EQ(CountLog("SSID=\"" + name32 + "\""), 1);
}

// No scan succeeds (three tries, about 6 s): an empty pool and one line with -1.
TEST_F(NicPoolTest, NoScanSucceeds) {
  m_Fake.AddAdapter(Adapter("eth0", 1, false, true));
  packetlib::FakeFaults faults;
  faults.beginEnumerationFails = true;
  m_Fake.SetFaults(faults);
  packetlib::ScopedFakePlatform installed(m_Fake);

  CNicPool& pool = App().m_NicPool;
  EXPECT_EQ(pool.BuildNicPool(), 0);
  EXPECT_TRUE(pool.IsEmpty());
  EXPECT_EQ(pool.m_WirelessFound, FALSE);
  EXPECT_EQ(CountLog("BuildNicPool: the number of network adapters is reported to be -1"), 1);
  EXPECT_EQ(CountLog("BuildNicPool: the number of network adapters"), 1);
}

}  // namespace
}  // namespace nep::test
