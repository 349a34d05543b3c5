// GoogleTest entry for tests that cross real links: the process enters a private network
// namespace before GoogleTest (or anything else) starts a thread. Whatever links a test creates
// are removed when it ends, so the tests of one program may run in one process, in any order.
#include <gtest/gtest.h>

#include "NetNs.h"

int main(int argc, char** argv) {
  nep::test::SetUpPrivateNetNamespaceForTests();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
