// The Linux packet library on its own, inside the test's private network namespace.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "NetNs.h"
#include "platform/base/LastError.h"
#include "platform/packetlib/PacketLibrary.h"

namespace nep::test {
namespace {

int OpenNull() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

packetlib::OidRequest MakeRequest(DWORD type, DWORD oid, void* buffer, DWORD length) {
  packetlib::OidRequest request{};
  request.RequestType = type;
  request.Oid = oid;
  request.InformationBuffer = buffer;
  request.InformationBufferLength = length;
  return request;
}

TEST(LinuxPacketLibraryTest, AHandleClosesItsDescriptorOnceOnly) {
  NEP_REQUIRE_NETNS();
  packetlib::PacketLibrary& library = packetlib::LinuxPacketLibrary();
  // The lowest free descriptor: the adapter's socket gets it, and after the close whatever the
  // process opens next gets it again.
  const int probe = OpenNull();
  ASSERT_GE(probe, 0);
  ::close(probe);
  const packetlib::HANDLE adapter = library.OpenAdapter("lo");
  ASSERT_NE(adapter, packetlib::INVALID_HANDLE_VALUE) << "last error " << GetLastError();
  ASSERT_TRUE(library.CloseAdapter(adapter));

  const int reused = OpenNull();
  ASSERT_EQ(reused, probe);
  EXPECT_FALSE(library.CloseAdapter(adapter));
  EXPECT_EQ(GetLastError(), packetlib::ERROR_INVALID_HANDLE);
  EXPECT_NE(::fcntl(reused, F_GETFD), -1) << "a second close hit a descriptor now used elsewhere";
  ::close(reused);
}

// The answers of an open adapter to OID requests, and the length rule they share: a buffer too
// short for an answer gets NDIS_STATUS_INVALID_LENGTH with the bytes needed, and keeps its bytes.
TEST(LinuxPacketLibraryTest, OidRequestsOnLoopback) {
  NEP_REQUIRE_NETNS();
  using namespace packetlib;
  PacketLibrary& library = LinuxPacketLibrary();
  const HANDLE adapter = library.OpenAdapter("lo");
  ASSERT_NE(adapter, INVALID_HANDLE_VALUE) << "last error " << GetLastError();

  struct Case {
    DWORD type;
    DWORD oid;
    DWORD length;
    DWORD status;
    DWORD written;
    DWORD needed;
    std::vector<BYTE> answer;  // the first bytes of the buffer afterwards
  } cases[] = {
      {kRequestQuery, OID_GEN_MEDIA_IN_USE, 4, NDIS_STATUS_SUCCESS, 4, 0, {NdisMediumLoopback, 0, 0, 0}},
      {kRequestQuery, OID_GEN_MEDIA_IN_USE, 3, NDIS_STATUS_INVALID_LENGTH, 0, 4, {0xEE, 0xEE, 0xEE}},
      {kRequestQuery, OID_802_3_CURRENT_ADDRESS, 6, NDIS_STATUS_SUCCESS, 6, 0, {0, 0, 0, 0, 0, 0}},
      {kRequestQuery, OID_802_3_PERMANENT_ADDRESS, 5, NDIS_STATUS_INVALID_LENGTH, 0, 6, {0xEE}},
      {kRequestQuery, OID_802_11_SSID, 36, NDIS_STATUS_NOT_SUPPORTED, 0, 0, {0xEE}},
      {kRequestSet, OID_802_11_SSID, 36, NDIS_STATUS_NOT_SUPPORTED, 0, 0, {0xEE}},
      {kRequestSet, OID_GEN_CURRENT_PACKET_FILTER, 2, NDIS_STATUS_INVALID_LENGTH, 0, 4, {0xEE}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " oid 0x" << std::hex << c.oid << " length " << c.length);
    BYTE buffer[64];
    std::memset(buffer, 0xEE, sizeof buffer);
    OidRequest request = MakeRequest(c.type, c.oid, buffer, c.length);
    EXPECT_EQ(library.Request(adapter, &request, nullptr, TRUE), c.status);
    EXPECT_EQ(request.BytesWritten, c.written);
    EXPECT_EQ(request.BytesNeeded, c.needed);
    EXPECT_EQ(std::vector<BYTE>(buffer, buffer + c.answer.size()), c.answer);
  }

  // The packet filter is the socket's own: a set is what the next query answers.
  DWORD filter = NDIS_PACKET_TYPE_DIRECTED | NDIS_PACKET_TYPE_BROADCAST;
  OidRequest set = MakeRequest(kRequestSet, OID_GEN_CURRENT_PACKET_FILTER, &filter, sizeof filter);
  EXPECT_EQ(library.Request(adapter, &set, nullptr, TRUE), NDIS_STATUS_SUCCESS);
  DWORD answered = 0;
  OidRequest query = MakeRequest(kRequestQuery, OID_GEN_CURRENT_PACKET_FILTER, &answered, sizeof answered);
  EXPECT_EQ(library.Request(adapter, &query, nullptr, TRUE), NDIS_STATUS_SUCCESS);
  EXPECT_EQ(answered, filter);

  EXPECT_TRUE(library.CloseAdapter(adapter));
  DWORD medium = 0;
  OidRequest closed = MakeRequest(kRequestQuery, OID_GEN_MEDIA_IN_USE, &medium, sizeof medium);
  EXPECT_EQ(library.Request(adapter, &closed, nullptr, TRUE), NDIS_STATUS_ADAPTER_NOT_OPEN);
}

}  // namespace
}  // namespace nep::test
