// The wizard framework on real widgets (offscreen platform), with small pages that record their
// hooks: the buttons' states as the wizard moves, the hooks' order and vetoes, jumps by id, Cancel,
// Finish, the keyboard and close rules of the frame, and the destruction of the pages' windows.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "NepInstaller/NewWizDialog.h"
#include "NepInstaller/WizardFW.h"
#include "ScriptedUi.h"
#include "TempDir.h"
#include "device/DeviceContext.h"
#include "localize/QVLocalize.h"
#include "platform/base/TextConv.h"
#include "platform/ui/qt/DialogUnits.h"

namespace nep::test {
namespace {

// Four small page templates: a page's template id is also its id for jumps.
constexpr UINT kPageIds[] = {9301, 9302, 9303, 9304};
constexpr int kPageText = 9310;
constexpr INT_PTR kEndedByTest = 4711;

DialogTemplate PageTemplate(UINT id) {
  return {id,
          L"",
          60,
          40,
          L"MS Shell Dlg",
          8,
          WS_CHILD | WS_DISABLED,
          0,
          {{kPageText, ControlKind::Static, L"page " + std::to_wstring(id), 2, 2, 50, 10, WS_VISIBLE}}};
}
const DialogTemplate kTemplates[] = {PageTemplate(kPageIds[0]), PageTemplate(kPageIds[1]), PageTemplate(kPageIds[2]),
                                     PageTemplate(kPageIds[3])};
const DialogTemplateResource kTemplateResources[] = {
    DialogTemplateResource(kTemplates[0]), DialogTemplateResource(kTemplates[1]), DialogTemplateResource(kTemplates[2]),
    DialogTemplateResource(kTemplates[3])};

using Log = std::vector<std::string>;

// A page that notes every hook it is asked and answers as told.
class CTestPage : public CNewWizPage {
 public:
  CTestPage(std::string name, UINT templateId, Log* log)
      : CNewWizPage(templateId), m_Name(std::move(name)), m_pLog(log) {}

  BOOL OnCreatePage() override { return Note("OnCreatePage", m_bCreateResult); }
  void OnDestroyPage() override { Note("OnDestroyPage", 0); }
  BOOL OnKillActive() override { return Note("OnKillActive", m_bKillResult); }
  void OnSetActive() override {
    Note("OnSetActive", 0);
    if (m_OnSetActive) m_OnSetActive(*this);
  }
  BOOL OnQueryCancel() override { return Note("OnQueryCancel", m_bCancelResult); }
  LRESULT OnWizardBack() override { return Note("OnWizardBack", m_nBackResult); }
  LRESULT OnWizardNext() override { return Note("OnWizardNext", m_nNextResult); }
  BOOL OnWizardFinish() override { return Note("OnWizardFinish", m_bFinishResult); }

  BOOL m_bCreateResult = TRUE;
  BOOL m_bKillResult = TRUE;
  BOOL m_bCancelResult = TRUE;
  BOOL m_bFinishResult = TRUE;
  LRESULT m_nBackResult = 0;
  LRESULT m_nNextResult = 0;
  std::function<void(CTestPage&)> m_OnSetActive;

 private:
  template <class T>
  T Note(const char* hook, T result) {
    m_pLog->push_back(m_Name + "." + hook);
    return result;
  }
  std::string m_Name;
  Log* m_pLog;
};

// The framework's frame on the firmware wizard's template, placing its pages at 1010.
class CTestWizard : public CNewWizDialog {
 public:
  BOOL OnInitDialog() override {
    m_nPlaceholderID = IDC_WIZ_PLACEHOLDER;
    return CNewWizDialog::OnInitDialog();
  }
  using CNewWizDialog::GotoNextPage;
};

struct Buttons {
  bool back, next, finish;
  bool operator==(const Buttons&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Buttons& b) {
  return os << "{back " << b.back << ", next " << b.next << ", finish " << b.finish << "}";
}

class WizardFramework : public ::testing::Test {
 public:
  // Pages A, B, C (and D when asked for) on their own templates, added in that order.
  void MakePages(int count) {
    const char* names[] = {"A", "B", "C", "D"};
    for (int i = 0; i < count; ++i) {
      m_Pages.push_back(std::make_unique<CTestPage>(names[i], kPageIds[i], &m_Log));
      m_Wizard.AddPage(m_Pages.back().get(), kPageIds[i]);
    }
  }
  CTestPage& Page(int i) { return *m_Pages[static_cast<std::size_t>(i)]; }

  // Runs the wizard with the steps inside its modal loop; a wizard the steps leave open is ended
  // with kEndedByTest. Gives DoModal's result.
  INT_PTR Run(std::function<void()> steps) {
    bool ran = false;
    m_User.WhenModal(IDD_NEWWIZ_DIALOG, [this, &ran, steps](CDialog&) {
      ran = true;
      steps();
      if (m_Wizard.IsModalLoopRunning()) m_Wizard.EndDialog(static_cast<int>(kEndedByTest));
    });
    const INT_PTR result = m_Wizard.DoModal();
    EXPECT_TRUE(ran) << "the wizard did not run (result " << result << ")";
    return result;
  }

  Buttons State() const {
    auto enabled = [this](int id) { return m_Wizard.GetDlgItem(id)->IsWindowEnabled() == TRUE; };
    return {enabled(ID_WIZBACK), enabled(ID_WIZNEXT), enabled(ID_WIZFINISH)};
  }
  // A click as the user's: nothing happens on a disabled button.
  void Click(int id) { qobject_cast<QPushButton*>(m_Wizard.GetDlgItem(id)->GetSafeHwnd())->click(); }
  void Key(Qt::Key key) { QTest::keyClick(m_Wizard.GetSafeHwnd(), key); }
  CNewWizPage* Shown() const { return m_Wizard.GetActivePage(); }
  // The log from here on.
  Log TakeLog() {
    Log taken;
    taken.swap(m_Log);
    return taken;
  }

  CScriptedUi m_User;
  Log m_Log;
  CTestWizard m_Wizard;
  std::vector<std::unique_ptr<CTestPage>> m_Pages;
};

// Opening: the first page is created, placed at the placeholder's corner, enabled, shown and told;
// the buttons are set before its OnSetActive; the frame has no close box.
TEST_F(WizardFramework, OpensOnTheFirstPageWithTheButtonsOfItsPageCount) {
  struct Case {
    int pages;
    Buttons expected;
  } cases[] = {{3, {false, true, false}}, {1, {false, false, true}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pages);
    m_Pages.clear();
    m_Wizard.m_PageList.clear();
    m_Log.clear();
    MakePages(c.pages);
    Buttons atSetActive{};
    Page(0).m_OnSetActive = [&](CTestPage&) { atSetActive = State(); };
    EXPECT_EQ(Run([&] {
                EXPECT_EQ(State(), c.expected);
                EXPECT_EQ(Shown(), &Page(0));
                QWidget* page = Page(0).GetSafeHwnd();
                ASSERT_NE(page, nullptr);
                EXPECT_TRUE(page->isVisible());
                EXPECT_TRUE(page->isEnabled());
                EXPECT_EQ(page->parentWidget(), m_Wizard.GetSafeHwnd());
                EXPECT_EQ(page->pos(), QPoint(0, 0));
                EXPECT_EQ(page->size(), QSize(DluToPixelsX(60), DluToPixelsY(40)));
                EXPECT_FALSE(m_Wizard.GetSafeHwnd()->windowFlags() & Qt::WindowCloseButtonHint);
                // The page and its text stand on white.
                EXPECT_EQ(page->grab().toImage().pixelColor(page->width() - 2, page->height() - 2), QColor(Qt::white));
              }),
              kEndedByTest);
    EXPECT_EQ(atSetActive, c.expected);
    EXPECT_EQ(Page(0).m_pWizard, &m_Wizard);
    EXPECT_EQ(m_Log, (Log{"A.OnCreatePage", "A.OnSetActive", "A.OnKillActive", "A.OnDestroyPage"}));
  }
}

// The button table walked through: Next to a middle page and to the last, Back to a middle page
// and to the first, whatever the pages' own OnSetActive set before the frame's last word.
TEST_F(WizardFramework, BackAndNextSetTheButtonsAsTheTableSays) {
  MakePages(3);
  // Every page switches all three buttons on when shown, as a page may.
  for (auto& page : m_Pages)
    page->m_OnSetActive = [this](CTestPage&) {
      for (int id : {ID_WIZBACK, ID_WIZNEXT, ID_WIZFINISH}) m_Wizard.GetDlgItem(id)->EnableWindow(TRUE);
    };
  Run([&] {
    // The first page's OnSetActive came after the opening's settings.
    EXPECT_EQ(State(), (Buttons{true, true, true}));

    // Next to a middle page changes nothing of its own.
    for (int id : {ID_WIZBACK, ID_WIZFINISH}) m_Wizard.GetDlgItem(id)->EnableWindow(FALSE);
    Page(1).m_OnSetActive = nullptr;
    Click(ID_WIZNEXT);
    EXPECT_EQ(Shown(), &Page(1));
    EXPECT_EQ(State(), (Buttons{false, true, false}));

    // Next to the last page: Next off, Finish on, Back untouched.
    Page(2).m_OnSetActive = nullptr;
    Click(ID_WIZNEXT);
    EXPECT_EQ(Shown(), &Page(2));
    EXPECT_EQ(State(), (Buttons{false, false, true}));

    // Back to a middle page: Next on, Back and Finish as they were.
    m_Wizard.GetDlgItem(ID_WIZBACK)->EnableWindow(TRUE);
    Click(ID_WIZBACK);
    EXPECT_EQ(Shown(), &Page(1));
    EXPECT_EQ(State(), (Buttons{true, true, true}));

    // Back to the first page: Back and Finish off, Next on, although its OnSetActive enabled all.
    Click(ID_WIZBACK);
    EXPECT_EQ(Shown(), &Page(0));
    EXPECT_EQ(State(), (Buttons{false, true, false}));
  });
  // Pages shown again are told again but created once; the hidden ones stay enabled.
  const Log log = m_Log;
  EXPECT_EQ(std::count(log.begin(), log.end(), "B.OnCreatePage"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "B.OnSetActive"), 2);
  EXPECT_EQ(std::count(log.begin(), log.end(), "A.OnSetActive"), 2);
}

// One move's hooks in order: the shown page is asked, the target created and told it exists, the
// shown page asked to leave, the target placed, shown and told.
TEST_F(WizardFramework, NextRunsTheHooksInOrder) {
  MakePages(2);
  Run([&] {
    TakeLog();
    Click(ID_WIZNEXT);
    EXPECT_EQ(TakeLog(), (Log{"A.OnWizardNext", "B.OnCreatePage", "A.OnKillActive", "B.OnSetActive"}));
    EXPECT_TRUE(Page(0).GetSafeHwnd()->isHidden());
    EXPECT_TRUE(Page(0).GetSafeHwnd()->isEnabled());
    EXPECT_FALSE(Page(0).m_bActive);
    EXPECT_TRUE(Page(1).m_bActive);
    Click(ID_WIZBACK);  // Back is off on page B: the frame never enabled it
    EXPECT_TRUE(TakeLog().empty());
    m_Wizard.GetDlgItem(ID_WIZBACK)->EnableWindow(TRUE);
    Click(ID_WIZBACK);
    EXPECT_EQ(TakeLog(), (Log{"B.OnWizardBack", "B.OnKillActive", "A.OnSetActive"}));
  });
}

// Vetoes and targets that lead nowhere leave the wizard on the shown page with its buttons.
TEST_F(WizardFramework, VetoesAndUnknownTargetsChangeNothing) {
  struct Case {
    const char* what;
    std::function<void(WizardFramework&)> setup;
    Log hooks;  // what the click of Next runs
  } cases[] = {
      {"Next stays", [](WizardFramework& t) { t.Page(0).m_nNextResult = -1; }, {"A.OnWizardNext"}},
      {"no page of that id", [](WizardFramework& t) { t.Page(0).m_nNextResult = 4242; }, {"A.OnWizardNext"}},
      {"shown page vetoes leaving",
       [](WizardFramework& t) { t.Page(0).m_bKillResult = FALSE; },
       {"A.OnWizardNext", "B.OnCreatePage", "A.OnKillActive"}},
      {"target refuses its creation",
       [](WizardFramework& t) { t.Page(1).m_bCreateResult = FALSE; },
       {"A.OnWizardNext", "B.OnCreatePage"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_Pages.clear();
    m_Wizard.m_PageList.clear();
    MakePages(3);
    c.setup(*this);
    Run([&] {
      TakeLog();
      const Buttons before = State();
      Click(ID_WIZNEXT);
      EXPECT_EQ(TakeLog(), c.hooks);
      EXPECT_EQ(Shown(), &Page(0));
      EXPECT_TRUE(Page(0).GetSafeHwnd()->isVisible());
      EXPECT_EQ(State(), before);
      // A page made but refused (or left) stays hidden.
      if (Page(1).m_bCreated) {
        EXPECT_TRUE(Page(1).GetSafeHwnd()->isHidden());
      }
      Page(0).m_bKillResult = TRUE;  // so the frame may go
    });
  }
}

// A page that will not be left blocks Back, Next, Finish and GotoNextPage, but not Cancel.
TEST_F(WizardFramework, KillActiveVetoBlocksEverythingButCancel) {
  MakePages(3);
  EXPECT_EQ(Run([&] {
              Click(ID_WIZNEXT);
              ASSERT_EQ(Shown(), &Page(1));
              m_Wizard.GetDlgItem(ID_WIZBACK)->EnableWindow(TRUE);
              m_Wizard.GetDlgItem(ID_WIZFINISH)->EnableWindow(TRUE);
              Page(1).m_bKillResult = FALSE;
              TakeLog();
              Click(ID_WIZBACK);
              Click(ID_WIZNEXT);
              m_Wizard.GotoNextPage();
              Click(ID_WIZFINISH);
              EXPECT_EQ(Shown(), &Page(1));
              EXPECT_TRUE(m_Wizard.IsModalLoopRunning());
              EXPECT_EQ(TakeLog(), (Log{"B.OnWizardBack", "B.OnKillActive", "B.OnWizardNext", "C.OnCreatePage",
                                        "B.OnKillActive", "B.OnKillActive", "B.OnKillActive"}));
              Click(IDCANCEL);
            }),
            IDCANCEL);
  // The vetoing page keeps its window until the frame's goes; the others are destroyed.
  EXPECT_EQ(std::count(m_Log.begin(), m_Log.end(), "B.OnDestroyPage"), 0);
  EXPECT_EQ(std::count(m_Log.begin(), m_Log.end(), "A.OnDestroyPage"), 1);
  EXPECT_TRUE(Page(1).m_bCreated);
  EXPECT_FALSE(Page(0).m_bCreated);
  EXPECT_EQ(Page(1).GetSafeHwnd(), nullptr);
}

// Hooks may jump by template id, forwards and back; the frame's buttons follow the target's place.
TEST_F(WizardFramework, JumpsByTemplateId) {
  MakePages(4);
  Run([&] {
    Page(0).m_nNextResult = kPageIds[3];
    Click(ID_WIZNEXT);
    EXPECT_EQ(Shown(), &Page(3));
    EXPECT_EQ(State(), (Buttons{false, false, true}));
    EXPECT_FALSE(Page(1).m_bCreated);
    m_Wizard.GetDlgItem(ID_WIZBACK)->EnableWindow(TRUE);
    Page(3).m_nBackResult = kPageIds[2];
    Click(ID_WIZBACK);
    EXPECT_EQ(Shown(), &Page(2));
    EXPECT_EQ(State(), (Buttons{true, true, true}));
    Page(2).m_nBackResult = kPageIds[0];
    Click(ID_WIZBACK);
    EXPECT_EQ(Shown(), &Page(0));
    EXPECT_EQ(State(), (Buttons{false, true, false}));
  });
}

// GotoNextPage moves on without asking the shown page and always enables Back.
TEST_F(WizardFramework, GotoNextPageEnablesBack) {
  MakePages(3);
  Run([&] {
    TakeLog();
    m_Wizard.GotoNextPage();
    EXPECT_EQ(TakeLog(), (Log{"B.OnCreatePage", "A.OnKillActive", "B.OnSetActive"}));
    EXPECT_EQ(State(), (Buttons{true, true, false}));
    m_Wizard.GetDlgItem(ID_WIZBACK)->EnableWindow(FALSE);
    m_Wizard.GotoNextPage();
    EXPECT_EQ(Shown(), &Page(2));
    EXPECT_EQ(State(), (Buttons{true, false, true}));
    // Nothing follows the last page: nothing happens.
    TakeLog();
    m_Wizard.GotoNextPage();
    EXPECT_EQ(Shown(), &Page(2));
    EXPECT_TRUE(TakeLog().empty());
  });
}

// Cancel asks every created page in list order, shown or not, and stops at the first that refuses;
// pages never created are not asked.
TEST_F(WizardFramework, CancelAsksTheCreatedPagesInOrder) {
  MakePages(4);
  EXPECT_EQ(Run([&] {
              Click(ID_WIZNEXT);
              Click(ID_WIZNEXT);  // A, B, C created; C shown; D never
              Page(1).m_bCancelResult = FALSE;
              TakeLog();
              Click(IDCANCEL);
              EXPECT_EQ(TakeLog(), (Log{"A.OnQueryCancel", "B.OnQueryCancel"}));
              EXPECT_TRUE(m_Wizard.IsModalLoopRunning());
              Page(1).m_bCancelResult = TRUE;
              Click(IDCANCEL);
              EXPECT_EQ(TakeLog(), (Log{"A.OnQueryCancel", "B.OnQueryCancel", "C.OnQueryCancel"}));
            }),
            IDCANCEL);
  // The frame's end destroyed the created pages' windows in list order.
  EXPECT_EQ(m_Log, (Log{"A.OnKillActive", "A.OnDestroyPage", "B.OnKillActive", "B.OnDestroyPage", "C.OnKillActive",
                        "C.OnDestroyPage"}));
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(Page(i).m_bCreated);
  // The page shown at the end is still marked active: destruction leaves that flag alone.
  EXPECT_TRUE(Page(2).m_bActive);
}

// Finish: the shown page may refuse to leave, every created page may refuse to finish; otherwise
// the wizard ends with the Finish command's id.
TEST_F(WizardFramework, FinishAsksTheShownPageThenEveryCreatedPage) {
  MakePages(2);
  EXPECT_EQ(Run([&] {
              Click(ID_WIZNEXT);
              TakeLog();
              Page(1).m_bKillResult = FALSE;
              Click(ID_WIZFINISH);
              EXPECT_EQ(TakeLog(), (Log{"B.OnKillActive"}));
              Page(1).m_bKillResult = TRUE;
              Page(0).m_bFinishResult = FALSE;
              Click(ID_WIZFINISH);
              EXPECT_EQ(TakeLog(), (Log{"B.OnKillActive", "A.OnWizardFinish"}));
              EXPECT_TRUE(m_Wizard.IsModalLoopRunning());
              Page(0).m_bFinishResult = TRUE;
              Click(ID_WIZFINISH);
              EXPECT_EQ(TakeLog(), (Log{"B.OnKillActive", "A.OnWizardFinish", "B.OnWizardFinish"}));
              // The shown page was not hidden first.
              EXPECT_TRUE(Page(1).GetSafeHwnd()->isVisible());
            }),
            ID_WIZFINISH);
}

// The frame's keys and close: Esc and the window manager's close act as Cancel while Cancel is
// enabled and do nothing while it is disabled.
TEST_F(WizardFramework, EscAndCloseActAsCancelOnlyWhileCancelIsEnabled) {
  struct Case {
    const char* what;
    std::function<void(WizardFramework&)> act;
  } cases[] = {
      {"Esc", [](WizardFramework& t) { t.Key(Qt::Key_Escape); }},
      {"close", [](WizardFramework& t) { t.m_Wizard.GetSafeHwnd()->close(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_Pages.clear();
    m_Wizard.m_PageList.clear();
    MakePages(2);
    EXPECT_EQ(Run([&] {
                m_Wizard.GetDlgItem(IDCANCEL)->EnableWindow(FALSE);
                TakeLog();
                c.act(*this);
                EXPECT_TRUE(m_Wizard.IsModalLoopRunning());
                EXPECT_TRUE(TakeLog().empty());
                m_Wizard.GetDlgItem(IDCANCEL)->EnableWindow(TRUE);
                c.act(*this);
                EXPECT_EQ(TakeLog(), (Log{"A.OnQueryCancel"}));
              }),
              IDCANCEL);
  }
}

// Enter presses the focused button; with no button focused it does nothing while Finish is
// disabled, and acts as Finish once Finish is enabled (the last page).
TEST_F(WizardFramework, EnterPressesTheFocusedButtonElseFinishWhileEnabled) {
  MakePages(2);
  EXPECT_EQ(Run([&] {
              // No push button has the focus: Enter does nothing.
              m_Wizard.GetDlgItem(ID_WIZNEXT)->GetSafeHwnd()->clearFocus();
              Page(0).GetSafeHwnd()->setFocus();
              TakeLog();
              Key(Qt::Key_Return);
              EXPECT_TRUE(m_Wizard.IsModalLoopRunning());
              EXPECT_TRUE(TakeLog().empty());
              // The focused Next button is pressed.
              m_Wizard.GetDlgItem(ID_WIZNEXT)->SetFocus();
              Key(Qt::Key_Return);
              EXPECT_EQ(Shown(), &Page(1));
              ASSERT_EQ(State(), (Buttons{false, false, true}));
              // On the last page, with no button focused: Finish, asked of the pages as Finish asks.
              if (QWidget* focus = m_Wizard.GetSafeHwnd()->focusWidget()) focus->clearFocus();
              TakeLog();
              Key(Qt::Key_Enter);
              EXPECT_FALSE(m_Wizard.IsModalLoopRunning());
              EXPECT_EQ(TakeLog(), (Log{"B.OnKillActive", "A.OnWizardFinish", "B.OnWizardFinish"}));
            }),
            ID_WIZFINISH);
}

// The firmware wizard's frame: its placeholder, the buttons' texts from the string table, and the
// flag of a started update, clear until a page sets it.
TEST(WizardFW, PlacesPagesAtItsPlaceholderWithTheButtonTexts) {
  ScopedTempDir dir;
  LocalizeSetup setup;
  setup.ModuleDir = Utf8ToWide(dir.path());
  setup.RegisterFileType = false;
  CQVLocalize localize(setup);
  CDeviceContext app(localize);
  CScriptedUi user;
  Log log;
  CWizardFW wizard;
  CTestPage a("A", kPageIds[0], &log);
  CTestPage b("B", kPageIds[1], &log);
  wizard.AddPage(&a, kPageIds[0]);
  wizard.AddPage(&b, kPageIds[1]);
  EXPECT_EQ(wizard.m_nPlaceholderID, 0u);
  user.WhenModal(IDD_NEWWIZ_DIALOG, [&](CDialog&) {
    EXPECT_EQ(wizard.m_nPlaceholderID, static_cast<UINT>(IDC_WIZ_PLACEHOLDER));
    EXPECT_EQ(wizard.GetDlgItemText(ID_WIZBACK), L"< &Previous");
    EXPECT_EQ(wizard.GetDlgItemText(ID_WIZNEXT), L"&Next >");
    EXPECT_EQ(wizard.GetDlgItemText(ID_WIZFINISH), L"&Finish!");
    EXPECT_EQ(wizard.GetDlgItemText(IDCANCEL), L"&Cancel");
    EXPECT_EQ(wizard.GetSafeHwnd()->windowTitle(), QStringLiteral("Kestrune"));
    // The placeholder is an invisible frame at the frame's top-left corner.
    CWnd* placeholder = wizard.GetDlgItem(IDC_WIZ_PLACEHOLDER);
    EXPECT_TRUE(placeholder->GetSafeHwnd()->isHidden());
    EXPECT_EQ(a.GetSafeHwnd()->pos(), placeholder->GetSafeHwnd()->pos());
    wizard.GetDlgItem(ID_WIZFINISH)->EnableWindow(TRUE);
    qobject_cast<QPushButton*>(wizard.GetDlgItem(ID_WIZFINISH)->GetSafeHwnd())->click();
  });
  EXPECT_EQ(wizard.DoModal(), ID_WIZFINISH);
  EXPECT_EQ(wizard.m_bUpdateStarted, FALSE);
}

}  // namespace
}  // namespace nep::test
