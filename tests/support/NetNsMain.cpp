// GoogleTest entry for tests that cross real links: the process enters a private network
// namespace before GoogleTest (or anything else) starts a thread. Whatever links a test creates
// are removed when it ends, so the tests of one program may run in one process, in any order.
#include <gtest/gtest.h>

#include <cstdio>

#include "NetNs.h"

namespace {

class RemoveLinksAfterEachTest : public ::testing::EmptyTestEventListener {
  // Runs once the test's fixture is gone, and with it the sockets it had open on the links.
  void OnTestEnd(const ::testing::TestInfo& test) override {
    if (!nep::test::RemoveNonLoopbackLinks()) {
      std::fprintf(stderr, "note: links left after %s.%s could not be removed\n", test.test_suite_name(), test.name());
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::string why;
  if (!nep::test::EnterPrivateNetNamespace(&why)) {
    std::fprintf(stderr, "note: tests that need a private network namespace %s (%s)\n",
                 nep::test::PrivateNetNamespaceRequired() ? "fail, as CI=true requires" : "are skipped", why.c_str());
  }
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new RemoveLinksAfterEachTest);
  return RUN_ALL_TESTS();
}
