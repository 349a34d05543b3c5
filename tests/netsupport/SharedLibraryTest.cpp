// libNEPISUPP.so itself: exactly the 25 exports, no trace log or test hook of its own, one
// last-error value with the program, and a fake installed by the test process reaching the
// library's copy of the packet library.

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "FakePacketLibrary.h"
#include "netsupport/NepiSupp.h"
#include "platform/base/LastError.h"

namespace nep::test {
namespace {

std::set<std::string> Symbols(const char* options) {
  const std::string command = std::string("nm -D ") + options + " '" NEPISUPP_FILE "'";
  std::set<std::string> names;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return names;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    const auto blank = text.rfind(' ');
    names.insert(blank == std::string::npos ? text : text.substr(blank + 1));
  }
  ::pclose(pipe);
  return names;
}

TEST(SharedLibraryTest, ExportsExactlyThe25Functions) {
  const std::set<std::string> expected = {
      "NEPISUPP_GetVersion",
      "NEPISUPP_ScanForEthernetAdapters",
      "NEPISUPP_GetAdapterDesc",
      "NEPISUPP_GetAdapterName",
      "NEPISUPP_IsWlanAdapter",
      "NEPISUPP_IsAdapterConnected",
      "NEPISUPP_HasAdapterIP",
      "NEPISUPP_GetAdapterMacAddress",
      "NEPISUPP_OpenAdapter",
      "NEPISUPP_CloseAdapter",
      "NEPISUPP_IsOpen",
      "NEPISUPP_ReceiveRawPacket",
      "NEPISUPP_SendRawPacket",
      "NEPISUPP_GetOid",
      "NEPISUPP_SetOid",
      "NEPISUPP_GetEncryptionStatus",
      "NEPISUPP_SetEncryptionStatus",
      "NEPISUPP_GetInfrastructureMode",
      "NEPISUPP_SetInfrastructureMode",
      "NEPISUPP_GetAuthenticationMode",
      "NEPISUPP_SetAuthenticationMode",
      "NEPISUPP_SetWEP",
      "NEPISUPP_GetSSID",
      "NEPISUPP_SetSSID",
      "NEPISUPP_IsWindowsXP",
  };
  ASSERT_EQ(expected.size(), 25u);
  EXPECT_EQ(Symbols("--defined-only"), expected);
}

TEST(SharedLibraryTest, CarriesNoTraceLogOfItsOwn) {
  for (const std::string& name : Symbols("--undefined-only")) {
    EXPECT_EQ(name.find("Trace"), std::string::npos) << name;
    EXPECT_EQ(name.find("QVDEBUG"), std::string::npos) << name;
  }
}

// The test programs' link-time hooks (NepTestSharedMemorySuffix, NepTestDebugOutput) stay out of
// the library's dynamic symbol table: it neither exports one nor leaves one for a program to answer.
TEST(SharedLibraryTest, CarriesNoTestHook) {
  const std::set<std::string> all = Symbols("");
  ASSERT_TRUE(all.count("NEPISUPP_GetVersion"));  // the table was read
  for (const std::string& name : all) {
    EXPECT_FALSE(name.rfind("Nep", 0) == 0 && name.find("Test") != std::string::npos) << name;
  }
}

TEST(SharedLibraryTest, InstalledFakeServesTheLibraryAndTheLastErrorIsShared) {
  packetlib::FakePacketLibrary fake;
  packetlib::FakeAdapter adapter;
  adapter.name = "eth9";
  adapter.mac = {2, 0, 0, 0, 0, 9};
  adapter.hasIpv4 = true;
  fake.AddAdapter(adapter);
  packetlib::ScopedFakePlatform installed(fake);

  UINT count = 0;
  ASSERT_TRUE(NEPISUPP_ScanForEthernetAdapters(&count, FALSE));
  ASSERT_EQ(count, 1u);
  char name[512];
  ASSERT_TRUE(NEPISUPP_GetAdapterName(0, name, sizeof name));
  EXPECT_STREQ(name, "eth9");
  BOOL hasIp = FALSE;
  ASSERT_TRUE(NEPISUPP_HasAdapterIP(0, &hasIp));
  EXPECT_EQ(hasIp, TRUE);

  ASSERT_TRUE(NEPISUPP_OpenAdapter(0));
  packetlib::FakeFaults faults;
  faults.sendError = 1231;
  fake.SetFaults(faults);
  SetLastError(0);
  const BYTE frame[60] = {};
  EXPECT_FALSE(NEPISUPP_SendRawPacket(0, sizeof frame, frame));
  EXPECT_EQ(GetLastError(), 1231u);  // set inside the library, read by the program
  fake.SetFaults({});

  // An empty enumeration empties the library's table again.
  fake.RemoveAdapter("eth9");
  ASSERT_TRUE(NEPISUPP_ScanForEthernetAdapters(&count, FALSE));
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(fake.OpenHandles("eth9"), 0);
}

}  // namespace
}  // namespace nep::test
