// GoogleTest entry for the tests of the user interface: real widgets on the offscreen platform,
// the dialog layer's Qt backend, and a scripted user for the whole program (a box that no test
// answers fails the test instead of waiting for someone to click it).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <filesystem>
#include <string>

#include "ScriptedUi.h"
#include "platform/ui/qt/QtUi.h"

#ifdef NEP_QT_TEST_NETNS
#include "NetNs.h"
#endif

// Memory that third-party libraries of the user interface keep to the end of the process (the font
// configuration's caches, GLib's and D-Bus's one-time set-ups), for LeakSanitizer. Never a
// suppression of our own code.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libdbus-1.so\n";
}

int main(int argc, char** argv) {
#ifdef NEP_QT_TEST_NETNS
  // Before anything starts a thread (Qt does).
  nep::test::SetUpPrivateNetNamespaceForTests();
#endif
  // Never a real display, whatever the environment offers.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Qt wants a runtime directory of the user's; without one it makes its own in the temporary
  // directory and leaves it there. The tests get one of their own, removed at the end.
  std::string runtimeDir;
  if (getenv("XDG_RUNTIME_DIR") == nullptr) {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] != 0 ? tmp : "/tmp") + "/nep-qt-runtime.XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) {
      runtimeDir = pattern;
      setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
    }
  }
  ::testing::InitGoogleTest(&argc, argv);
  int result = 0;
  {
    QApplication app(argc, argv);
    CQtUi ui;
    nep::test::CScriptedUi user;
    result = RUN_ALL_TESTS();
  }
  if (!runtimeDir.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(runtimeDir, ignored);
  }
  return result;
}
