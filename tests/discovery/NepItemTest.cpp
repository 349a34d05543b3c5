// Device records and the device list, and opening a device's adapter.

#include <gtest/gtest.h>

#include "DiscoveryFixture.h"
#include "NetNs.h"
#include "UiTestHooks.h"
#include "device/Discover.h"
#include "device/NepItem.h"
#include "netsupport/NepiSupp.h"

namespace nep::test {
namespace {

// Builds a record with only its MAC set, for list-membership checks.
std::unique_ptr<CNepItem> Item(const wchar_t* mac) {
  auto item = std::make_unique<CNepItem>();
  item->MAC = mac;
  return item;
}

using NepItemTest = DeviceTest;

TEST_F(NepItemTest, IpTextShowsStateBeforeAddress) {
  struct Case {
    BOOL download, assigning;
    const wchar_t* ip;
    const wchar_t* shown;
  };
  for (const Case& c :
       {Case{TRUE, TRUE, L"10.0.0.1", L"DOWNLOAD MODE!"}, Case{FALSE, TRUE, L"0.0.0.0", L"Assignment in Progress"},
        Case{FALSE, FALSE, L"0.0.0.0", L"Invalid IP address"}, Case{FALSE, FALSE, L"0.0.0.00", L"0.0.0.00"},
        Case{FALSE, FALSE, L"255.255.255.255", L"255.255.255.255"}}) {
    CNepItem item;
    item.DownloadMode = c.download;
    item.AssignmentInProgress = c.assigning;
    item.IPAddress = c.ip;
    EXPECT_EQ(item.GetIpText(), c.shown) << c.ip;
  }
}

// Matching is exact on the MAC text, so a lower-case or shorter MAC is not found. Clearing an
// empty list a second time leaves it empty.
TEST_F(NepItemTest, DeviceListMatchesMacExactly) {
  CDeviceList list;
  EXPECT_FALSE(IsDeviceInList(list, *Item(L"000AF501BC7E")));
  list.push_back(Item(L"020000000001"));
  list.push_back(Item(L"000AF501BC7E"));
  EXPECT_TRUE(IsDeviceInList(list, *Item(L"000AF501BC7E")));
  EXPECT_FALSE(IsDeviceInList(list, *Item(L"000af501bc7e")));
  EXPECT_FALSE(IsDeviceInList(list, *Item(L"000AF501BC7")));

  DeleteAllDevices(list);
  EXPECT_TRUE(list.empty());
  DeleteAllDevices(list);
  EXPECT_TRUE(list.empty());
}

// With an empty pool nothing is sent, nothing asked and the status is left alone.
TEST_F(NepItemTest, EmptyPoolDiscoversNothing) {
  // Without adapters the progress bar is still given its range and position 0, but the call
  // returns FALSE and no label is used.
  CDiscover discover;
  CRecordingProgressCtrl progress;
  CRecordingStatusText status;
  CTestUi ui;
  const int label = App().m_nFrameLabel;
  EXPECT_FALSE(discover.DiscoverAllNeps(progress, App().m_DeviceList, status));
  EXPECT_EQ(progress.Calls(), (std::vector<ProgressCall>{{PBM_SETRANGE32, 0, 6}, {PBM_SETPOS, 0, 0}}));
  EXPECT_TRUE(status.Texts().empty());
  EXPECT_TRUE(ui.Boxes().empty());
  EXPECT_TRUE(App().m_DeviceList.empty());
  EXPECT_EQ(App().m_nFrameLabel, label);
}

// A failed open sets the handle to -1 over its old value of 5 and logs the description it looked
// for.
TEST_F(NepItemTest, OpenDeviceNicByAdapterDescription) {
  NEP_REQUIRE_NETNS();
  ASSERT_TRUE(AddVethPair("nep0", "sim0"));
  ASSERT_GE(ScanAdapters(), 2);

  CNepItem device;
  device.NicName = L"[nowhere9]";
  int handle = 5;
  EXPECT_FALSE(OpenDeviceNic(device, &handle));
  EXPECT_EQ(handle, -1);
  EXPECT_EQ(CountLog("OpenNdisDeviceByDesc failed to open NIC [nowhere9]  Aborting operation."), 1);

  device.NicName = DescriptionOf("nep0");
  EXPECT_TRUE(OpenDeviceNic(device, &handle));
  EXPECT_GE(handle, 0);
  char text[1024] = {};
  ASSERT_TRUE(NEPISUPP_GetAdapterDesc(handle, text, sizeof text));
  // rfind from position 0 works as a starts-with test on the adapter's description.
  EXPECT_EQ(std::string(text).rfind("[nep0]", 0), 0u);
  EXPECT_TRUE(NEPISUPP_IsOpen(handle));
  EXPECT_TRUE(CloseNdisRaw(App().m_Support, handle));
}

}  // namespace
}  // namespace nep::test
