// GoogleTest entry for the tests of the user interface: real widgets on the offscreen platform,
// the dialog layer's Qt backend, and a scripted user for the whole program (a box that no test
// answers fails the test instead of waiting for someone to click it).
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "ScriptedUi.h"
#include "platform/ui/qt/QtUi.h"

#ifdef NEP_QT_TEST_NETNS
#include "NetNs.h"
#endif

int main(int argc, char** argv) {
#ifdef NEP_QT_TEST_NETNS
  // Before anything starts a thread (Qt does).
  std::string why;
  if (!nep::test::EnterPrivateNetNamespace(&why))
    std::fprintf(stderr, "note: tests that need a private network namespace are skipped (%s)\n", why.c_str());
#endif
  // Never a real display, whatever the environment offers.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  CQtUi ui;
  nep::test::CScriptedUi user;
  return RUN_ALL_TESTS();
}
