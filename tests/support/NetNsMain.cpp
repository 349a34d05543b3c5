// GoogleTest entry for tests that cross real links: the process enters a private network
// namespace before GoogleTest (or anything else) starts a thread. CTest runs every test in a
// process of its own, so every test gets a namespace of its own.
#include <gtest/gtest.h>

#include <cstdio>

#include "NetNs.h"

int main(int argc, char** argv) {
  std::string why;
  if (!nep::test::EnterPrivateNetNamespace(&why))
    std::fprintf(stderr, "note: tests that need a private network namespace are skipped (%s)\n", why.c_str());
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
