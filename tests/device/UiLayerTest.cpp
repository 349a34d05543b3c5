// The dialog layer's interfaces as the device code drives them, with the test doubles.
#include <gtest/gtest.h>

#include <thread>

#include "UiTestHooks.h"
#include "platform/ui/MessageBox.h"

TEST(UiLayer, ProgressControlKeepsItsPositionInsideTheRange) {
  CRecordingProgressCtrl bar;
  bar.SetRange32(0, 20);
  EXPECT_EQ(bar.SetPos(25), 0);
  EXPECT_EQ(bar.GetPos(), 20);
  bar.SetPos(-3);
  EXPECT_EQ(bar.GetPos(), 0);
  bar.SetPos(15);
  bar.SetRange32(0, 6);  // a smaller range pulls the position in
  EXPECT_EQ(bar.GetPos(), 6);
  int lower = -1, upper = -1;
  bar.GetRange(lower, upper);
  EXPECT_EQ(lower, 0);
  EXPECT_EQ(upper, 6);
  EXPECT_EQ(bar.Positions(), (std::vector<int>{20, 0, 15}));
  EXPECT_EQ(bar.Calls().front(), (ProgressCall{PBM_SETRANGE32, 0, 20}));
}

TEST(UiLayer, StepItAdvancesAndWrapsLikeTheWindowsControl) {
  CRecordingProgressCtrl bar;
  bar.SetRange32(0, 3);
  bar.SetStep(1);
  bar.StepIt();
  bar.StepIt();
  bar.StepIt();
  EXPECT_EQ(bar.GetPos(), 3);
  bar.StepIt();  // past the end: starts over at the lower bound
  EXPECT_EQ(bar.GetPos(), 1);
  bar.OffsetPos(5);
  EXPECT_EQ(bar.GetPos(), 3);
  EXPECT_EQ(bar.Positions(), (std::vector<int>{1, 2, 3, 1, 3}));
}

TEST(UiLayer, ScriptedBoxesAreAnsweredInOrderAndRecorded) {
  CTestUi ui;
  ui.Answer({IDRETRY, IDCANCEL});
  SetAppTitle(L"NepInstaller");
  EXPECT_EQ(MessageBox(L"Error to initiate download. Do you want to retry ?", L"NepInstaller",
                       MB_RETRYCANCEL | MB_ICONEXCLAMATION),
            IDRETRY);
  EXPECT_EQ(MessageBox(L"again", L"NepInstaller", MB_RETRYCANCEL | MB_ICONEXCLAMATION), IDCANCEL);
  // Script used up: Cancel where the box offers it, else OK.
  EXPECT_EQ(MessageBox(L"third", L"c", MB_RETRYCANCEL), IDCANCEL);
  // An application box: the application's title, and the exclamation icon when none is given.
  EXPECT_EQ(AfxMessageBox(L"Failed to open the network adapter: eth9"), IDOK);
  EXPECT_EQ(AfxMessageBox(L"hand", MB_OK | MB_ICONHAND), IDOK);

  const auto boxes = ui.Boxes();
  ASSERT_EQ(boxes.size(), 5u);
  EXPECT_EQ(boxes[0].Type, MB_RETRYCANCEL | MB_ICONEXCLAMATION);
  EXPECT_EQ(boxes[0].Answer, IDRETRY);
  EXPECT_EQ(boxes[3].Caption, L"NepInstaller");
  EXPECT_EQ(boxes[3].Text, L"Failed to open the network adapter: eth9");
  EXPECT_EQ(boxes[3].Type, MB_OK | MB_ICONEXCLAMATION);
  EXPECT_EQ(boxes[4].Type, MB_OK | MB_ICONHAND);
}

TEST(UiLayer, BoxesFromAWorkerThreadReachTheHook) {
  CTestUi ui;
  ui.Answer(IDOK);
  int answer = 0;
  std::thread worker([&] { answer = AfxMessageBox(L"from the worker", MB_OK); });
  worker.join();
  EXPECT_EQ(answer, IDOK);
  EXPECT_EQ(ui.Boxes().size(), 1u);
}

TEST(UiLayer, WithoutAUserInterfaceNoQuestionLoops) {
  ASSERT_EQ(GetUiBackend(), nullptr);
  EXPECT_EQ(MessageBox(L"retry?", L"t", MB_RETRYCANCEL | MB_ICONEXCLAMATION), IDCANCEL);
  EXPECT_EQ(MessageBox(L"note", L"t", MB_OK), IDOK);
  DrainMessageQueue();
}

TEST(UiLayer, TestHookRestoresThePreviousBackend) {
  CTestUi outer;
  {
    CTestUi inner;
    EXPECT_EQ(GetUiBackend(), &inner);
  }
  EXPECT_EQ(GetUiBackend(), &outer);
}
