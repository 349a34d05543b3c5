// The boxes' caption is the title the application object set: the program's object is a global
// whose constructor sets it during static initialisation, before this test's own code runs and in
// whatever order the objects of the other files are initialised.

#include <gtest/gtest.h>

#include <vector>

#include "ScriptedUi.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/qt/WinApp.h"

namespace nep::test {
namespace {

// Built as the program builds its application object: by static initialisation of this file,
// which the linker places before the files of the user-interface library.
CWinApp g_EarlyApp(L"EarlyTitle");

TEST(AppTitle, TheBoxesCarryTheTitleSetByAGlobalApplicationObject) {
  EXPECT_EQ(GetAppTitle(), L"EarlyTitle");
  CScriptedUi ui;
  ui.AnswerBoxes({IDOK});
  EXPECT_EQ(AfxMessageBox(L"a box", MB_OK), IDOK);
  const std::vector<RecordedBox> boxes = ui.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Caption, L"EarlyTitle");
  EXPECT_EQ(boxes[0].Text, L"a box");

  // A later application object's title replaces it, as a test's own object does.
  {
    CWinApp later(L"LaterTitle");
    ui.AnswerBoxes({IDOK});
    AfxMessageBox(L"another box", MB_OK);
    ASSERT_EQ(ui.Boxes().size(), 2u);
    EXPECT_EQ(ui.Boxes()[1].Caption, L"LaterTitle");
  }
}

}  // namespace
}  // namespace nep::test
