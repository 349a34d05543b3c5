// The adapter table: scan, the records' properties, the index rule of the exports, the IP
// Helper's marks and the OS check, against the scripted packet library.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "FakeNetFixture.h"

namespace nep::test {
namespace {

using packetlib::FakeAdapter;

// The fixture adds nothing to FakeNetTest: each test gets a fresh scripted library installed for
// its lifetime, and the base destructor clears the shared adapter table so records from one test
// never reach the next.
class AdapterTableTest : public FakeNetTest {};

// The tunnel adapter sits between two Ethernet ones so the test shows that kept records are
// packed: indexes count the kept adapters, not their positions in the enumeration.
TEST_F(AdapterTableTest, KeepsOnly802_3AdaptersInEnumerationOrder) {
  fake.AddAdapter(Ethernet("eth0", 1));
  FakeAdapter tunnel = Ethernet("tun0", 2);
  // Only the medium differs from the Ethernet defaults, so the medium alone decides the drop.
  tunnel.medium = packetlib::NdisMediumTunnel;
  fake.AddAdapter(tunnel);
  fake.AddAdapter(Ethernet("eth1", 3));

  // Scan returns the count the export wrote, or -1 when the export returned FALSE.
  ASSERT_EQ(Scan(), 2);
  EXPECT_EQ(NameAt(0), "eth0");
  EXPECT_EQ(NameAt(1), "eth1");  // moved up past the dropped adapter
  EXPECT_EQ(NameAt(2), "<none>");
  // The dropped adapter was opened and asked like the others, and nothing stays open.
  EXPECT_EQ(Count("query tun0 0x00010104"), 1);
  // OpenHandles counts handles still open under a name, OpenCount every open ever made, so
  // together they show each adapter, kept or dropped, was opened and closed again.
  for (const char* name : {"eth0", "tun0", "eth1"}) {
    EXPECT_EQ(fake.OpenHandles(name), 0) << name;
    // Once by the construction, once for the medium query.
    EXPECT_EQ(fake.OpenCount(name), 2) << name;
  }
  // A scan leaves every kept record closed; frames need an explicit OpenAdapter first.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(NEPISUPP_IsOpen(i), FALSE);

  // 512 bytes is the smallest buffer the text exports accept, as TextsNeedA512ByteBuffer pins
  // down.
  char description[512];
  ASSERT_TRUE(NEPISUPP_GetAdapterDesc(1, description, sizeof description));
  // The description joins the name, the library's description text and the MAC in colon-separated
  // hex; index 1 reaches eth1 because the tunnel was dropped.
  EXPECT_STREQ(description, "[eth1] fake (02:00:00:00:00:03)");
  BYTE mac[6] = {};
  ASSERT_TRUE(NEPISUPP_GetAdapterMacAddress(1, mac));
  // Ethernet() builds MACs 02:00:00:00:00:n, so the last byte 3 identifies eth1.
  const BYTE expected[6] = {2, 0, 0, 0, 0, 3};
  EXPECT_EQ(std::memcmp(mac, expected, 6), 0);
  // Every open set the packet filter to directed plus broadcast.
  EXPECT_EQ(fake.PacketFilter("eth0"), 9u);
}

// With nothing enumerated the scan still succeeds with a count of 0, and index 0 names no record.
TEST_F(AdapterTableTest, EmptyEnumerationIsSuccessWithNoAdapters) {
  EXPECT_EQ(Scan(), 0);
  EXPECT_EQ(NEPISUPP_IsOpen(0), FALSE);
}

// The first adapter that cannot be opened stops the scan: records before it stay, adapters after
// it are never tried.
TEST_F(AdapterTableTest, AdapterThatCannotBeOpenedFailsTheScanAndKeepsTheOnesBefore) {
  fake.AddAdapter(Ethernet("eth0", 1));
  FakeAdapter locked = Ethernet("eth1", 2);
  locked.canOpen = false;
  locked.openError = ERROR_ACCESS_DENIED;
  fake.AddAdapter(locked);
  fake.AddAdapter(Ethernet("eth2", 3));

  // 777 is a sentinel that shows the export leaves the count alone when it fails.
  UINT count = 777;
  EXPECT_FALSE(NEPISUPP_ScanForEthernetAdapters(&count, FALSE));
  EXPECT_EQ(count, 777u);  // not written
  // The refusal is what the caller can report ("access denied" without raw-socket rights).
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // eth0 was recorded before the failure and stays reachable; eth1 never became a record.
  EXPECT_EQ(NameAt(0), "eth0");
  EXPECT_EQ(NameAt(1), "<none>");
  EXPECT_EQ(fake.OpenCount("eth2"), 0);
  EXPECT_EQ(Count("end"), 1);  // the enumeration was ended
}

// A failing name query fails the whole scan rather than skipping the adapter.
TEST_F(AdapterTableTest, AdapterWithoutNameFailsTheScan) {
  FakeAdapter nameless = Ethernet("eth0", 1);
  nameless.nameFails = true;
  fake.AddAdapter(nameless);
  EXPECT_EQ(Scan(), -1);
  EXPECT_EQ(fake.OpenCount("eth0"), 0);  // an empty name is never opened
}

TEST_F(AdapterTableTest, QueriesThatAnAdapterDoesNotAnswer) {
  FakeAdapter noMedium = Wireless("wlan0", 1, "net");
  // Refusing the physical-medium query hides the wireless flag that Wireless() set, so the FALSE
  // read below comes from the missing answer, not from the adapter's kind.
  noMedium.statuses[packetlib::OID_GEN_PHYSICAL_MEDIUM] = packetlib::NDIS_STATUS_NOT_SUPPORTED;
  fake.AddAdapter(noMedium);
  FakeAdapter noStatus = Ethernet("eth1", 2);
  // A failed connect-status query, unlike the refused medium above, cuts the record short.
  noStatus.statuses[packetlib::OID_GEN_MEDIA_CONNECT_STATUS] = packetlib::NDIS_STATUS_FAILURE;
  fake.AddAdapter(noStatus);
  FakeAdapter down = Ethernet("eth2", 3);
  down.connected = false;
  fake.AddAdapter(down);

  ASSERT_EQ(Scan(), 3);
  // 7 is neither TRUE nor FALSE, so each check proves the export wrote the flag.
  BOOL flag = 7;
  BYTE mac[6];
  // No physical-medium answer: not wireless, and the rest of the record is read.
  ASSERT_TRUE(NEPISUPP_IsWlanAdapter(0, &flag));
  EXPECT_EQ(flag, FALSE);
  ASSERT_TRUE(NEPISUPP_IsAdapterConnected(0, &flag));
  EXPECT_EQ(flag, TRUE);
  // No connect-status answer: not connected, and the MAC query never came.
  ASSERT_TRUE(NEPISUPP_IsAdapterConnected(1, &flag));
  EXPECT_EQ(flag, FALSE);
  ASSERT_TRUE(NEPISUPP_GetAdapterMacAddress(1, mac));
  EXPECT_EQ(std::memcmp(mac, "\0\0\0\0\0\0", 6), 0);
  // No handle is left open on eth1 although its record was cut short.
  EXPECT_EQ(fake.OpenHandles("eth1"), 0);
  // Disconnected answers as such and keeps its MAC.
  ASSERT_TRUE(NEPISUPP_IsAdapterConnected(2, &flag));
  EXPECT_EQ(flag, FALSE);
  ASSERT_TRUE(NEPISUPP_GetAdapterMacAddress(2, mac));
  EXPECT_EQ(mac[5], 3);
}

// A rescan replaces the table: handles opened through the old table are closed, and indexes at or
// past the new count are refused.
TEST_F(AdapterTableTest, SecondScanClosesOpenAdaptersAndVoidsIndexes) {
  fake.AddAdapter(Ethernet("eth0", 1));
  fake.AddAdapter(Ethernet("eth1", 2));
  ASSERT_EQ(Scan(), 2);
  ASSERT_TRUE(NEPISUPP_OpenAdapter(1));
  ASSERT_EQ(fake.OpenHandles("eth1"), 1);

  // The next enumeration returns only eth0, so index 1 names nothing after the rescan.
  fake.RemoveAdapter("eth1");
  ASSERT_EQ(Scan(), 1);
  EXPECT_EQ(fake.OpenHandles("eth1"), 0);
  EXPECT_FALSE(NEPISUPP_IsOpen(1));
  // Opening index 1 fails because it now equals the count, not because of any state eth1 had.
  EXPECT_FALSE(NEPISUPP_OpenAdapter(1));
}

// Each case fails one step of the enumeration; every one must fail the scan, leave the count
// unwritten and close any handle it had opened.
TEST_F(AdapterTableTest, FailuresOfTheEnumerationFailTheScan) {
  struct Case {
    const char* what;
    std::function<void(packetlib::FakeFaults&)> fault;
  };
  const Case cases[] = {
      {"begin", [](auto& f) { f.beginEnumerationFails = true; }},
      {"release", [](auto& f) { f.releaseEntryFails = true; }},
      {"end", [](auto& f) { f.endEnumerationFails = true; }},
  };
  fake.AddAdapter(Ethernet("eth0", 1));
  // Each case starts from a fresh FakeFaults, so only the step it names fails.
  for (const Case& c : cases) {
    packetlib::FakeFaults faults;
    c.fault(faults);
    fake.SetFaults(faults);
    UINT count = 99;
    EXPECT_FALSE(NEPISUPP_ScanForEthernetAdapters(&count, FALSE)) << c.what;
    EXPECT_EQ(count, 99u) << c.what;
    EXPECT_EQ(fake.OpenHandles("eth0"), 0) << c.what;
  }
}

// Every export that takes an index, called so that it would write into the sentinels.
struct IndexedCall {
  // Label added to every failed expectation.
  const char* name;
  // Gives every export one shape: the index, a DWORD sentinel for scalar outputs and a byte buffer
  // for texts and arrays; exports that take neither ignore them.
  std::function<BOOL(int, DWORD*, BYTE*)> call;
};

// Text exports are told 1600 bytes, the size checkAll provides, so a refusal can never come from a
// short buffer.
std::vector<IndexedCall> IndexedCalls() {
  return {
      {"GetAdapterDesc",
       [](int i, DWORD*, BYTE* b) { return NEPISUPP_GetAdapterDesc(i, reinterpret_cast<char*>(b), 1600); }},
      {"GetAdapterName",
       [](int i, DWORD*, BYTE* b) { return NEPISUPP_GetAdapterName(i, reinterpret_cast<char*>(b), 1600); }},
      {"IsWlanAdapter", [](int i, DWORD* v, BYTE*) { return NEPISUPP_IsWlanAdapter(i, reinterpret_cast<BOOL*>(v)); }},
      {"IsAdapterConnected",
       [](int i, DWORD* v, BYTE*) { return NEPISUPP_IsAdapterConnected(i, reinterpret_cast<BOOL*>(v)); }},
      {"HasAdapterIP", [](int i, DWORD* v, BYTE*) { return NEPISUPP_HasAdapterIP(i, reinterpret_cast<BOOL*>(v)); }},
      {"GetAdapterMacAddress", [](int i, DWORD*, BYTE* b) { return NEPISUPP_GetAdapterMacAddress(i, b); }},
      {"OpenAdapter", [](int i, DWORD*, BYTE*) { return NEPISUPP_OpenAdapter(i); }},
      {"CloseAdapter", [](int i, DWORD*, BYTE*) { return NEPISUPP_CloseAdapter(i); }},
      {"IsOpen", [](int i, DWORD*, BYTE*) { return NEPISUPP_IsOpen(i); }},
      {"ReceiveRawPacket",
       [](int i, DWORD* v, BYTE* b) { return NEPISUPP_ReceiveRawPacket(i, reinterpret_cast<BOOL*>(v), v, b); }},
      {"SendRawPacket", [](int i, DWORD*, BYTE* b) { return NEPISUPP_SendRawPacket(i, 60, b); }},
      {"GetOid", [](int i, DWORD* v, BYTE* b) { return NEPISUPP_GetOid(i, packetlib::OID_GEN_MEDIA_IN_USE, b, 4, v); }},
      {"SetOid",
       [](int i, DWORD* v, BYTE* b) { return NEPISUPP_SetOid(i, packetlib::OID_GEN_CURRENT_PACKET_FILTER, b, 4, v); }},
      {"GetEncryptionStatus", [](int i, DWORD* v, BYTE*) { return NEPISUPP_GetEncryptionStatus(i, v); }},
      {"SetEncryptionStatus", [](int i, DWORD*, BYTE*) { return NEPISUPP_SetEncryptionStatus(i, 1); }},
      {"GetInfrastructureMode", [](int i, DWORD* v, BYTE*) { return NEPISUPP_GetInfrastructureMode(i, v); }},
      {"SetInfrastructureMode", [](int i, DWORD*, BYTE*) { return NEPISUPP_SetInfrastructureMode(i, 1); }},
      {"GetAuthenticationMode", [](int i, DWORD* v, BYTE*) { return NEPISUPP_GetAuthenticationMode(i, v); }},
      {"SetAuthenticationMode", [](int i, DWORD*, BYTE*) { return NEPISUPP_SetAuthenticationMode(i, 1); }},
      {"SetWEP", [](int i, DWORD*, BYTE* b) { return NEPISUPP_SetWEP(i, 0, 5, b); }},
      {"GetSSID", [](int i, DWORD* v, BYTE* b) { return NEPISUPP_GetSSID(i, v, b); }},
      {"SetSSID", [](int i, DWORD*, BYTE* b) { return NEPISUPP_SetSSID(i, 4, b); }},
  };
}

// The index is checked before any other work: before a scan, at the count and below zero, every
// export returns FALSE, writes nothing and makes no library call.
TEST_F(AdapterTableTest, EveryIndexedExportRefusesAnIndexThatNamesNoRecord) {
  fake.AddAdapter(Wireless("wlan0", 1, "net"));
  auto checkAll = [&](int index, const char* when) {
    for (const IndexedCall& c : IndexedCalls()) {
      DWORD value = 0xA5A5A5A5;
      BYTE buffer[1600];
      std::memset(buffer, 0xEE, sizeof buffer);
      EXPECT_EQ(c.call(index, &value, buffer), FALSE) << c.name << " " << when;
      EXPECT_EQ(value, 0xA5A5A5A5u) << c.name << " " << when;
      EXPECT_EQ(buffer[0], 0xEE) << c.name << " " << when;
    }
  };
  checkAll(0, "before the first scan");
  ASSERT_EQ(Scan(), 1);
  // Dropping the scan's records leaves only the calls of the two index checks below for the final
  // emptiness check.
  fake.ClearRecords();
  checkAll(1, "index equal to the count");
  checkAll(-1, "negative index");
  EXPECT_TRUE(fake.Calls().empty());  // nothing reached the packet library
}

// A 511-byte buffer is refused with nothing written; 512 bytes succeeds.
TEST_F(AdapterTableTest, TextsNeedA512ByteBuffer) {
  fake.AddAdapter(Ethernet("eth0", 1));
  ASSERT_EQ(Scan(), 1);
  // Both text exports share the rule, so one loop over their addresses covers them.
  for (auto get : {&NEPISUPP_GetAdapterDesc, &NEPISUPP_GetAdapterName}) {
    char buffer[600];
    std::memset(buffer, 'z', sizeof buffer);
    EXPECT_FALSE(get(0, buffer, 511));
    EXPECT_EQ(buffer[0], 'z');
    EXPECT_TRUE(get(0, buffer, 512));
    // The byte after the terminator is still 'z', so a successful get writes the text and its NUL
    // only.
    EXPECT_EQ(buffer[std::strlen(buffer) + 1], 'z');  // the NUL and nothing beyond
  }
}

// The library writes 700 unterminated characters; the result is cut to 511 characters plus a NUL
// even in a 1024-byte buffer, so the record's 512 bytes bound the copy, not the caller's buffer.
TEST_F(AdapterTableTest, TextsAreTerminatedWithinTheirBuffersWhateverTheLibraryWrote) {
  FakeAdapter adapter = Ethernet("eth0", 1);
  adapter.description = std::string(700, 'd');
  adapter.unterminatedTexts = true;
  fake.AddAdapter(adapter);
  ASSERT_EQ(Scan(), 1);
  char buffer[1024];
  std::memset(buffer, 'z', sizeof buffer);
  ASSERT_TRUE(NEPISUPP_GetAdapterDesc(0, buffer, sizeof buffer));
  EXPECT_EQ(std::strlen(buffer), 511u);
  EXPECT_EQ(buffer[512], 'z');
}

// A valid index with a null buffer still answers TRUE.
TEST_F(AdapterTableTest, MacAddressAcceptsANullPointer) {
  fake.AddAdapter(Ethernet("eth0", 1));
  ASSERT_EQ(Scan(), 1);
  EXPECT_EQ(NEPISUPP_GetAdapterMacAddress(0, nullptr), TRUE);
}

// The IP marks come from the IP Helper list read during the scan and matched by MAC, so a change
// to ipv4Adapters shows only after the next scan.
TEST_F(AdapterTableTest, IpHelperMarksAdaptersByMac) {
  FakeAdapter withIp = Ethernet("eth0", 1);
  withIp.hasIpv4 = true;
  fake.AddAdapter(withIp);
  fake.AddAdapter(Ethernet("eth1", 2));
  ASSERT_EQ(Scan(), 2);
  BOOL hasIp = 7;
  ASSERT_TRUE(NEPISUPP_HasAdapterIP(0, &hasIp));
  EXPECT_EQ(hasIp, TRUE);
  ASSERT_TRUE(NEPISUPP_HasAdapterIP(1, &hasIp));
  EXPECT_EQ(hasIp, FALSE);

  // The IP Helper's entry is matched on its first six address bytes, whatever its length says.
  iphlp::Ipv4Adapter other;
  // The name matches neither adapter, so only the MAC can tie this entry to eth1.
  other.name = "renamed";
  other.mac = {2, 0, 0, 0, 0, 2};
  // A length of 0 would match nothing if it were honoured; eth1 being marked shows it is ignored.
  other.macLength = 0;
  other.address = "10.0.0.2";
  fake.ipv4Adapters = std::vector<iphlp::Ipv4Adapter>{other};
  ASSERT_EQ(Scan(), 2);
  ASSERT_TRUE(NEPISUPP_HasAdapterIP(0, &hasIp));
  EXPECT_EQ(hasIp, FALSE);
  ASSERT_TRUE(NEPISUPP_HasAdapterIP(1, &hasIp));
  EXPECT_EQ(hasIp, TRUE);

  // No adapter with IPv4 at all: success, nothing marked.
  fake.ipv4Adapters = std::vector<iphlp::Ipv4Adapter>{};
  ASSERT_EQ(Scan(), 2);
  ASSERT_TRUE(NEPISUPP_HasAdapterIP(1, &hasIp));
  EXPECT_EQ(hasIp, FALSE);
}

// GetAdaptersInfo follows the size-then-list pattern: a null buffer gets ERROR_BUFFER_OVERFLOW and
// the size needed, here two whole IP_ADAPTER_INFO entries.
TEST(IpHelperTest, SizeQueryThenList) {
  packetlib::FakePacketLibrary fake;
  iphlp::Ipv4Adapter a;
  a.name = "eth0";
  a.mac = {1, 2, 3, 4, 5, 6};
  a.address = "192.0.2.7";
  iphlp::Ipv4Adapter b = a;
  b.name = "eth1";
  fake.ipv4Adapters = std::vector<iphlp::Ipv4Adapter>{a, b};
  packetlib::ScopedFakePlatform installed(fake);

  ULONG size = 0;
  ASSERT_EQ(GetAdaptersInfo(nullptr, &size), ERROR_BUFFER_OVERFLOW);
  ASSERT_EQ(size, 2 * sizeof(IP_ADAPTER_INFO));
  std::vector<IP_ADAPTER_INFO> list(2);
  // Room for one entry is still too small for two.
  ULONG tooSmall = sizeof(IP_ADAPTER_INFO);
  EXPECT_EQ(GetAdaptersInfo(list.data(), &tooSmall), ERROR_BUFFER_OVERFLOW);
  ASSERT_EQ(GetAdaptersInfo(list.data(), &size), 0u);
  EXPECT_STREQ(list[0].AdapterName, "eth0");
  // Entries are chained through Next inside the caller's array, and the last entry ends the chain.
  EXPECT_EQ(list[0].Next, &list[1]);
  EXPECT_EQ(list[1].Next, nullptr);
  EXPECT_EQ(list[1].AddressLength, 6u);
  EXPECT_EQ(list[1].Address[5], 6);
  EXPECT_STREQ(list[1].IpAddressList.IpAddress, "192.0.2.7");
}

// This runs against the real system, so it checks only what every listed entry must satisfy.
TEST(IpHelperTest, RealListHoldsOnlyAdaptersWithAnIpv4Address) {
  std::vector<iphlp::Ipv4Adapter> adapters;
  ASSERT_TRUE(iphlp::ListIpv4Adapters(&adapters));
  for (const auto& adapter : adapters) {
    EXPECT_FALSE(adapter.address.empty()) << adapter.name;
    EXPECT_NE(adapter.address, "0.0.0.0") << adapter.name;
    EXPECT_NE(adapter.name, "lo") << "the loopback interface is no adapter";
  }
}

// Each case scripts one reported platform and version and pins the kind GetOsKind derives from it,
// an unknown platform id 0 included.
TEST_F(AdapterTableTest, OsKindOfEachPlatform) {
  struct Case {
    DWORD platform, major, minor;
    int kind;
  };
  const Case cases[] = {
      {VER_PLATFORM_WIN32_WINDOWS, 4, 0, 1},  {VER_PLATFORM_WIN32_WINDOWS, 4, 10, 1},
      {VER_PLATFORM_WIN32_WINDOWS, 4, 90, 2}, {VER_PLATFORM_WIN32_WINDOWS, 4, 20, 0},
      {VER_PLATFORM_WIN32_NT, 3, 51, 0},      {VER_PLATFORM_WIN32_NT, 4, 0, 2},
      {VER_PLATFORM_WIN32_NT, 5, 2, 2},       {VER_PLATFORM_WIN32_NT, 6, 0, 0},
      {VER_PLATFORM_LINUX, 6, 1, 2},          {0, 3, 1, 0},
  };
  for (const Case& c : cases) {
    fake.osVersion = Version(c.platform, c.major, c.minor);
    EXPECT_EQ(theAdapterList.GetOsKind(), c.kind) << c.platform << " " << c.major << "." << c.minor;
  }
  // With no scripted version, GetOsKind answers for the running Linux system.
  fake.osVersion.reset();
  EXPECT_EQ(theAdapterList.GetOsKind(), 2) << "this Linux system";
}

// With the OS check on, a refused system fails the scan, keeps the count unwritten and leaves the
// previous table whole.
TEST_F(AdapterTableTest, RefusedOsLeavesThePreviousTable) {
  fake.AddAdapter(Ethernet("eth0", 1));
  ASSERT_EQ(Scan(), 1);
  fake.AddAdapter(Ethernet("eth1", 2));
  fake.osVersion = Version(VER_PLATFORM_WIN32_NT, 6, 1);
  UINT count = 5;
  EXPECT_FALSE(NEPISUPP_ScanForEthernetAdapters(&count, TRUE));
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(NameAt(0), "eth0");
  EXPECT_EQ(NameAt(1), "<none>");
  // Without the check the same system scans.
  EXPECT_EQ(Scan(), 2);
  // And Linux itself scans at once with the check.
  fake.osVersion.reset();
  // The same count variable, still 5 from the refused scan, is now written with 2.
  EXPECT_TRUE(NEPISUPP_ScanForEthernetAdapters(&count, TRUE));
  EXPECT_EQ(count, 2u);
}

TEST(VersionTest, Is1_40) { EXPECT_EQ(NEPISUPP_GetVersion(), 0x00010028u); }

TEST(VersionTest, WindowsXpOnlyOnNt5_1) {
  struct Case {
    DWORD platform, major, minor;
    BOOL isXp;
  };
  const Case cases[] = {
      {VER_PLATFORM_WIN32_NT, 5, 1, TRUE},  {VER_PLATFORM_WIN32_NT, 5, 0, FALSE},
      {VER_PLATFORM_WIN32_NT, 5, 2, FALSE}, {VER_PLATFORM_WIN32_WINDOWS, 4, 10, FALSE},
      {VER_PLATFORM_LINUX, 5, 1, FALSE},
  };
  packetlib::FakePacketLibrary fake;
  packetlib::ScopedFakePlatform installed(fake);
  for (const Case& c : cases) {
    fake.osVersion = Version(c.platform, c.major, c.minor);
    BOOL isXp = 7;
    EXPECT_EQ(NEPISUPP_IsWindowsXP(&isXp), TRUE);
    EXPECT_EQ(isXp, c.isXp) << c.platform << " " << c.major << "." << c.minor;
  }
  // Without a scripted version the running Linux system is not XP.
  fake.osVersion.reset();
  BOOL isXp = 7;
  EXPECT_EQ(NEPISUPP_IsWindowsXP(&isXp), TRUE);
  EXPECT_EQ(isXp, FALSE);
}

}  // namespace
}  // namespace nep::test
