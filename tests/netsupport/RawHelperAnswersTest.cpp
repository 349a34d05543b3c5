// The packet library against a raw-access helper that answers opens oddly (OddAnswerHelper.cpp):
// every descriptor that arrives with an answer the library does not use is closed, so that no
// answer, however often it comes, leaves descriptors open in the process.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "NetNs.h"
#include "platform/base/LastError.h"
#include "platform/packetlib/PacketLibrary.h"

extern "C" __attribute__((visibility("default"))) const char* NepRawHelperOverride() { return NEP_ODD_ANSWER_HELPER; }

namespace nep::test {
namespace {

std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

TEST(RawHelperAnswers, DescriptorsOfAnAnswerNotUsedAreClosed) {
  NEP_REQUIRE_NETNS();
  packetlib::PacketLibrary& library = packetlib::LinuxPacketLibrary();
  // The helper's answer follows the first word of the name: too short, too long, a refusal, a
  // descriptor too many, one too few. An answer out of step ends the helper (its control socket
  // with it), and the next open starts another.
  const char* const odd[] = {"short", "long", "refused", "extra", "one"};
  for (const char* word : odd) ASSERT_TRUE(AddVethPair(std::string(word) + "0", std::string(word) + "1"));
  ASSERT_TRUE(AddVethPair("plain0", "plain1"));

  // A proper answer first, so that what the library keeps for good (the helper's control socket)
  // is in place before counting.
  packetlib::HANDLE plain = library.OpenAdapter("plain0");
  ASSERT_NE(plain, packetlib::INVALID_HANDLE_VALUE) << GetLastError();
  EXPECT_TRUE(library.CloseAdapter(plain));
  const std::size_t before = OpenDescriptors();

  for (const char* word : odd) {
    SCOPED_TRACE(word);
    const std::string name = std::string(word) + "0";
    for (int round = 0; round < 3; ++round) {
      EXPECT_EQ(library.OpenAdapter(name.c_str()), packetlib::INVALID_HANDLE_VALUE);
      EXPECT_LE(OpenDescriptors(), before);
    }
  }

  // What is answered properly is still opened with the two descriptors it came with, and closed.
  plain = library.OpenAdapter("plain0");
  ASSERT_NE(plain, packetlib::INVALID_HANDLE_VALUE) << GetLastError();
  EXPECT_EQ(OpenDescriptors(), before + 2);
  EXPECT_TRUE(library.CloseAdapter(plain));
  EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
}  // namespace nep::test
