// The Linux packet library on its own, inside the test's private network namespace.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "NetNs.h"
#include "platform/base/LastError.h"
#include "platform/packetlib/PacketLibrary.h"

namespace nep::test {
namespace {

int OpenNull() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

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

}  // namespace
}  // namespace nep::test
