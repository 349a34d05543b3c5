#pragma once
// A fake packet library installed for the test's lifetime, with helpers to script adapters and
// scan them into the support library's table.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakePacketLibrary.h"
#include "netsupport/EthernetAdapterList.h"
#include "netsupport/NepiSupp.h"
#include "platform/base/LastError.h"

namespace nep::test {

inline packetlib::FakeAdapter Ethernet(const std::string& name, BYTE lastMacByte) {
  packetlib::FakeAdapter adapter;
  adapter.name = name;
  adapter.mac = {0x02, 0x00, 0x00, 0x00, 0x00, lastMacByte};
  return adapter;
}

inline packetlib::FakeAdapter Wireless(const std::string& name, BYTE lastMacByte, const std::string& ssid) {
  packetlib::FakeAdapter adapter = Ethernet(name, lastMacByte);
  adapter.wireless = true;
  adapter.ssid = ssid;
  return adapter;
}

class FakeNetTest : public ::testing::Test {
 protected:
  FakeNetTest() : installed_(fake) {}
  ~FakeNetTest() override { theAdapterList.Clear(); }

  // Scans with the check of the OS left out; returns the count (-1 when the scan failed).
  int Scan() {
    UINT count = 12345;
    if (!NEPISUPP_ScanForEthernetAdapters(&count, FALSE)) return -1;
    return static_cast<int>(count);
  }

  std::string NameAt(int index) {
    char buffer[512] = {};
    return NEPISUPP_GetAdapterName(index, buffer, sizeof buffer) ? buffer : "<none>";
  }

  int Count(const std::string& call) {
    int n = 0;
    for (const std::string& line : fake.Calls()) n += line == call;
    return n;
  }

  packetlib::FakePacketLibrary fake;

 private:
  packetlib::ScopedFakePlatform installed_;
};

inline OSVERSIONINFOA Version(DWORD platform, DWORD major, DWORD minor) {
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  version.dwPlatformId = platform;
  version.dwMajorVersion = major;
  version.dwMinorVersion = minor;
  return version;
}

}  // namespace nep::test
