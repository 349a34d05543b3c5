// The dialog layer on real widgets (offscreen platform): dialogs from templates in dialog units,
// modal runs and their results, the keyboard and close rules, controls by id, the list view's
// notifications, the rich edit's lines and formats, message boxes and the open-file dialog through
// the script, and the calls of a worker thread.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <memory>
#include <thread>

#include "ScriptedUi.h"
#include "platform/ui/Launcher.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/qt/Button.h"
#include "platform/ui/qt/Dialog.h"
#include "platform/ui/qt/DialogUnits.h"
#include "platform/ui/qt/FileDialog.h"
#include "platform/ui/qt/ImageList.h"
#include "platform/ui/qt/ListBox.h"
#include "platform/ui/qt/ListCtrl.h"
#include "platform/ui/qt/ProgressBar.h"
#include "platform/ui/qt/RichEditCtrl.h"
#include "platform/ui/qt/Static.h"
#include "platform/ui/qt/UiThread.h"

namespace nep::test {
namespace {

constexpr UINT kTestDialog = 9001;
constexpr UINT kTestPage = 9002;
constexpr int kOkButton = IDOK;
constexpr int kCancelButton = IDCANCEL;
constexpr int kFinishButton = 9100;
constexpr int kCheck = 9101;
constexpr int kList = 9102;
constexpr int kProgress = 9103;
constexpr int kStatus = 9104;
constexpr int kRich = 9105;
constexpr int kListBox = 9106;
constexpr int kPlaceholder = 9107;

const DialogTemplate kDialog = {
    kTestDialog,
    L"Layer test",
    300,
    200,
    L"MS Shell Dlg",
    8,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
    0,
    {
        {kStatus, ControlKind::Static, L"Static", 4, 4, 150, 10, WS_VISIBLE | SS_LEFT},
        {IDC_STATIC, ControlKind::Static, L"", 200, 4, 117, 223, WS_VISIBLE | SS_BITMAP, 0, 135},
        {kList, ControlKind::ListView, L"", 4, 20, 190, 80,
         WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS},
        {kProgress, ControlKind::ProgressBar, L"", 4, 104, 150, 10, WS_VISIBLE | WS_BORDER},
        {kCheck, ControlKind::Button, L"Check", 4, 118, 80, 10, WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX},
        {kRich, ControlKind::RichEdit, L"", 4, 130, 100, 40, WS_VISIBLE | ES_MULTILINE | ES_READONLY},
        {kListBox, ControlKind::ListBox, L"", 110, 130, 80, 40, WS_VISIBLE | WS_VSCROLL | LBS_NOINTEGRALHEIGHT},
        {kPlaceholder, ControlKind::Static, L"", 0, 0, 60, 40, SS_ETCHEDFRAME},
        {kOkButton, ControlKind::Button, L"OK", 130, 180, 50, 14, WS_VISIBLE | WS_TABSTOP},
        {kCancelButton, ControlKind::Button, L"Cancel", 185, 180, 50, 14, WS_VISIBLE | WS_TABSTOP},
        {kFinishButton, ControlKind::Button, L"&Finish", 240, 180, 50, 14, WS_VISIBLE | WS_TABSTOP},
    }};
const DialogTemplateResource kDialogResource(kDialog);

const DialogTemplate kPage = {kTestPage,
                              L"",
                              60,
                              40,
                              L"MS Shell Dlg",
                              8,
                              WS_CHILD | WS_DISABLED,
                              0,
                              {{kStatus, ControlKind::Static, L"Page text", 2, 2, 50, 10, WS_VISIBLE}}};
const DialogTemplateResource kPageResource(kPage);

// A dialog that records what reached it.
class CTestDialog : public CDialog {
 public:
  CTestDialog() : CDialog(kTestDialog) {
    MapCommand(kFinishButton, &CTestDialog::OnFinish);
    MapNotify(NM_CLICK, kList, &CTestDialog::OnListClick);
    MapNotify(LVN_ITEMCHANGED, kList, &CTestDialog::OnListChanged);
  }
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    ++m_nInits;
    if (m_bEndInInit) EndDialog(77);
    if (m_OnInit) m_OnInit(*this);
    return TRUE;
  }
  void DoDataExchange(CDataExchange* pDX) override {
    DDX_Control(pDX, kList, m_List);
    DDX_Control(pDX, kProgress, m_Progress);
    DDX_Control(pDX, kStatus, m_Status);
    DDX_Control(pDX, kCheck, m_Check);
    DDX_Control(pDX, kRich, m_Rich);
    DDX_Control(pDX, kListBox, m_ListBox);
  }
  void OnOK() override {
    ++m_nOk;
    if (!m_bKeepOpen) CDialog::OnOK();
  }
  void OnCancel() override {
    ++m_nCancel;
    if (!m_bKeepOpen) CDialog::OnCancel();
  }
  void OnFinish() { EndDialog(12325); }
  void OnListClick(NMHDR* header, LRESULT* result) {
    m_Clicks.push_back(reinterpret_cast<NMITEMACTIVATE*>(header)->iItem);
    *result = 0;
  }
  void OnListChanged(NMHDR* header, LRESULT* result) {
    m_Changes.push_back(*reinterpret_cast<NMLISTVIEW*>(header));
    *result = 0;
  }

  CListCtrl m_List;
  CProgressBar m_Progress;
  CStatic m_Status;
  CButton m_Check;
  CRichEditCtrl m_Rich;
  CListBox m_ListBox;
  int m_nInits = 0;
  int m_nOk = 0;
  int m_nCancel = 0;
  bool m_bKeepOpen = false;
  bool m_bEndInInit = false;
  std::function<void(CTestDialog&)> m_OnInit;
  std::vector<int> m_Clicks;
  std::vector<NMLISTVIEW> m_Changes;
};

// Runs the dialog modally with the action inside its loop; gives DoModal's result.
INT_PTR RunWith(CTestDialog& dialog, CScriptedUi& ui, std::function<void(CTestDialog&)> action) {
  ui.WhenModal(kTestDialog, [action](CDialog& d) { action(static_cast<CTestDialog&>(d)); });
  return dialog.DoModal();
}

void Key(CDialog& dialog, int key) {
  QWidget* window = dialog.GetSafeHwnd();
  QWidget* target = window->focusWidget() != nullptr ? window->focusWidget() : window;
  QTest::keyClick(target, static_cast<Qt::Key>(key));
}

TEST(DialogUnits, MulDivRoundsHalvesAwayFromZero) {
  struct Case {
    int n, num, den, result;
  } cases[] = {{117, 6, 4, 176}, {223, 13, 8, 362}, {431, 6, 4, 647}, {89, 13, 8, 145}, {290, 13, 8, 471},
               {3, 1, 2, 2},     {-3, 1, 2, -2},    {5, 1, 0, -1},    {-7, 3, -2, 11}};
  for (const Case& c : cases) EXPECT_EQ(MulDiv(c.n, c.num, c.den), c.result) << c.n << "*" << c.num << "/" << c.den;
  EXPECT_EQ(TwipsToPixels(1800), 120);
  EXPECT_EQ(PointsToPixels(8), 11);
}

// The window and its controls stand where the template's dialog units say, a picture takes its
// picture's size, and the controls start as their styles say.
TEST(DialogLayer, TemplateBuildsWindowAndControlsInDialogUnits) {
  CScriptedUi ui;
  CTestDialog dialog;
  dialog.m_OnInit = [](CTestDialog& d) {
    QWidget* window = d.GetSafeHwnd();
    EXPECT_EQ(window->size(), QSize(450, 325));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Layer test"));
    EXPECT_EQ(d.m_List.GetSafeHwnd()->geometry(), QRect(6, 33, 285, 130));
    EXPECT_EQ(d.m_Status.GetWindowText(), L"Static");
    // The side picture of the branding: 175 x 360 pixels in a 117 x 223 control.
    const QList<QLabel*> labels = window->findChildren<QLabel*>();
    const auto picture = std::find_if(labels.begin(), labels.end(), [](QLabel* l) { return !l->pixmap().isNull(); });
    ASSERT_NE(picture, labels.end());
    EXPECT_EQ((*picture)->size(), QSize(175, 360));
    // Hidden without WS_VISIBLE; every push button is no default button.
    EXPECT_TRUE(d.GetDlgItem(kPlaceholder)->GetSafeHwnd()->isHidden());
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
      EXPECT_FALSE(button->isDefault());
      EXPECT_FALSE(button->autoDefault());
    }
    // GetDlgItem gives the bound member, and an object of the control's class otherwise.
    EXPECT_EQ(d.GetDlgItem(kList), &d.m_List);
    EXPECT_NE(dynamic_cast<CButton*>(d.GetDlgItem(kFinishButton)), nullptr);
    EXPECT_EQ(d.GetDlgItem(4242), nullptr);
    d.EndDialog(IDOK);
  };
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.m_nInits, 1);
  // The window is gone with the run; the members are unbound and answer with nothing.
  EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);
  EXPECT_EQ(dialog.m_List.GetItemCount(), 0);
}

// Results of a modal run: a value of EndDialog, the keys and the window manager's close, and the
// IDCANCEL / IDOK commands held back while their buttons are disabled.
TEST(DialogLayer, ModalResultsFollowKeysCloseAndEndDialog) {
  struct Case {
    const char* what;
    std::function<void(CTestDialog&)> action;
    INT_PTR result;
    int oks, cancels;
  } cases[] = {
      {"EndDialog with a value",
       [](CTestDialog& d) {
         d.GetDlgItem(kFinishButton)->GetSafeHwnd()->setFocus();
         QTest::mouseClick(d.GetDlgItem(kFinishButton)->GetSafeHwnd(), Qt::LeftButton);
       },
       12325, 0, 0},
      {"Esc", [](CTestDialog& d) { Key(d, Qt::Key_Escape); }, IDCANCEL, 0, 1},
      {"close box", [](CTestDialog& d) { d.GetSafeHwnd()->close(); }, IDCANCEL, 0, 1},
      {"Enter on the check box",
       [](CTestDialog& d) {
         d.m_Check.SetFocus();
         Key(d, Qt::Key_Return);
       },
       IDOK, 1, 0},
      {"Enter on a push button presses it",
       [](CTestDialog& d) {
         d.GetDlgItem(kFinishButton)->SetFocus();
         Key(d, Qt::Key_Return);
       },
       12325, 0, 0},
      {"Enter on the Cancel button",
       [](CTestDialog& d) {
         d.GetDlgItem(IDCANCEL)->SetFocus();
         Key(d, Qt::Key_Enter);
       },
       IDCANCEL, 0, 1},
  };
  for (const Case& c : cases) {
    CScriptedUi ui;
    CTestDialog dialog;
    EXPECT_EQ(RunWith(dialog, ui, c.action), c.result) << c.what;
    EXPECT_EQ(dialog.m_nOk, c.oks) << c.what;
    EXPECT_EQ(dialog.m_nCancel, c.cancels) << c.what;
  }
}

TEST(DialogLayer, KeysAndCloseAreHeldBackWhileTheirButtonIsDisabledOrIgnored) {
  CScriptedUi ui;
  CTestDialog dialog;
  const INT_PTR result = RunWith(dialog, ui, [](CTestDialog& d) {
    d.GetDlgItem(IDCANCEL)->EnableWindow(FALSE);
    d.GetDlgItem(IDOK)->EnableWindow(FALSE);
    d.m_Check.SetFocus();
    Key(d, Qt::Key_Escape);
    Key(d, Qt::Key_Return);
    d.GetSafeHwnd()->close();
    EXPECT_EQ(d.m_nCancel + d.m_nOk, 0);
    // Enabled again, but the dialog itself ignores them: it stays.
    d.GetDlgItem(IDCANCEL)->EnableWindow(TRUE);
    d.m_bKeepOpen = true;
    Key(d, Qt::Key_Escape);
    d.GetSafeHwnd()->close();
    EXPECT_EQ(d.m_nCancel, 2);
    EXPECT_TRUE(d.IsModalLoopRunning());
    EXPECT_TRUE(d.GetSafeHwnd()->isVisible());
    d.EndDialog(5);
  });
  EXPECT_EQ(result, 5);
}

TEST(DialogLayer, EndDialogDuringInitialisationEndsWithoutShowing) {
  CScriptedUi ui;
  CTestDialog dialog;
  dialog.m_bEndInInit = true;
  EXPECT_EQ(dialog.DoModal(), 77);
  EXPECT_TRUE(ui.ModalDialogs().empty());  // no loop ran
}

// A worker's calls reach the widgets on the user-interface thread and come back only when shown
// there; its message box is shown there too, with the application's title as caption.
TEST(DialogLayer, WorkerCallsAreCarriedToTheUserInterfaceThreadAndWait) {
  CScriptedUi ui;
  ui.AnswerBoxes({IDRETRY});
  SetAppTitle(L"LayerTitle");
  CTestDialog dialog;
  std::thread worker;
  std::atomic<int> shownAfterSetPos{-1};
  std::atomic<int> boxAnswer{0};
  std::wstring textSeen;
  dialog.m_OnInit = [&](CTestDialog& d) {
    worker = std::thread([&] {
      d.m_Progress.SetRange32(0, 6);
      d.m_Progress.SetPos(4);
      // The blocking call has returned: the widget shows it already.
      int value = -1;
      RunOnUiThread([&] { value = qobject_cast<QProgressBar*>(d.m_Progress.GetSafeHwnd())->value(); });
      shownAfterSetPos = value;
      d.m_Status.SetWindowText(L"Using adapter: x");
      textSeen = d.m_Status.GetWindowText();
      boxAnswer = AfxMessageBox(L"Failed to open the network adapter: x", MB_RETRYCANCEL);
      d.SendCommand(kFinishButton);
    });
  };
  EXPECT_EQ(dialog.DoModal(), 12325);
  worker.join();
  EXPECT_EQ(shownAfterSetPos.load(), 4);
  EXPECT_EQ(textSeen, L"Using adapter: x");
  EXPECT_EQ(boxAnswer.load(), IDRETRY);
  const std::vector<RecordedBox> boxes = ui.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].OnUiThread);
  EXPECT_EQ(boxes[0].Caption, L"LayerTitle");
  EXPECT_EQ(boxes[0].Type, MB_RETRYCANCEL | MB_ICONEXCLAMATION);
}

// The real box when no script answers: the style's buttons, the chosen one's result.
class DecliningScript : public IUiScript {
 public:
  bool AnswerMessageBox(const std::wstring&, const std::wstring&, UINT, int*) override { return false; }
  bool AnswerFileDialog(const FileDialogRequest&, int*, std::wstring*) override { return false; }
};

TEST(DialogLayer, RealMessageBoxOffersTheStylesButtonsAndGivesTheChosenResult) {
  struct Case {
    UINT type;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton click;
    QMessageBox::Icon icon;
    int result;
  } cases[] = {
      {MB_RETRYCANCEL | MB_ICONEXCLAMATION, QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Retry,
       QMessageBox::Warning, IDRETRY},
      {MB_RETRYCANCEL | MB_ICONEXCLAMATION, QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Cancel,
       QMessageBox::Warning, IDCANCEL},
      {MB_OK | MB_ICONHAND, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Critical, IDOK},
      {MB_YESNO, QMessageBox::Yes | QMessageBox::No, QMessageBox::No, QMessageBox::NoIcon, IDNO},
  };
  DecliningScript declining;
  IUiScript* previous = SetUiScript(&declining);
  for (const Case& c : cases) {
    QMessageBox::StandardButtons offered;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QTimer::singleShot(50, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      offered = box->standardButtons();
      icon = box->icon();
      title = box->windowTitle();
      box->button(c.click)->click();
    });
    EXPECT_EQ(MessageBox(L"text", L"Caption", c.type), c.result);
    EXPECT_EQ(offered, c.buttons);
    EXPECT_EQ(icon, c.icon);
    EXPECT_EQ(title, QStringLiteral("Caption"));
  }
  SetUiScript(previous);
}

// Columns inserted at positions past the end are appended; inserting in between moves the others;
// rows with an image list are as tall as its icons; check boxes come and go with the style.
TEST(DialogLayer, ListViewColumnsRowsIconsAndCheckBoxes) {
  CScriptedUi ui;
  CTestDialog dialog;
  RunWith(dialog, ui, [](CTestDialog& d) {
    CListCtrl& list = d.m_List;
    list.InsertColumn(0, L"Mac Address", LVCFMT_LEFT, 160);
    list.InsertColumn(1, L"Name", LVCFMT_LEFT, 172);
    list.InsertColumn(4, L"Hardware", LVCFMT_LEFT, 65);
    list.InsertColumn(2, L"Firmware", LVCFMT_LEFT, 64);
    ASSERT_EQ(list.GetColumnCount(), 4);
    EXPECT_EQ(list.GetColumnHeading(2), L"Firmware");
    EXPECT_EQ(list.GetColumnHeading(3), L"Hardware");
    EXPECT_EQ(list.GetColumnWidth(3), 65);
    EXPECT_EQ(list.GetColumnWidth(2), 64);

    CImageList images;
    ASSERT_TRUE(images.Create(32, 32, ILC_COLORDDB, 10, 10));
    HICON icon = LoadIconResource(132);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(images.Add(icon), 0);
    DestroyIcon(icon);
    EXPECT_EQ(images.Add(nullptr), -1);
    list.SetImageList(&images, LVSIL_SMALL);
    EXPECT_EQ(list.InsertItem(0, L"A", 0), 0);
    EXPECT_EQ(list.InsertItem(7, L"B", 0), 1);  // past the end: appended
    list.SetItemText(1, 3, L"2.1");
    EXPECT_EQ(list.GetItemText(1, 3), L"2.1");
    EXPECT_GE(list.GetRowHeight(), 32);
    auto* tree = qobject_cast<QTreeWidget*>(list.GetSafeHwnd());
    EXPECT_FALSE(tree->topLevelItem(0)->icon(0).isNull());

    list.SetImageList(nullptr, LVSIL_SMALL);
    EXPECT_TRUE(tree->topLevelItem(0)->icon(0).isNull());
    EXPECT_LT(list.GetRowHeight(), 32);
    list.SetExtendedStyle(list.GetExtendedStyle() | LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    EXPECT_EQ(list.GetExtendedStyle(), LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    EXPECT_FALSE(list.GetCheck(0));
    list.SetCheck(0);
    EXPECT_TRUE(list.GetCheck(0));

    // Without icons a row is as tall as its check box needs: the box lies whole inside the row,
    // apart from the next row's, and the text begins to the right of it.
    QStyleOptionViewItem cell;
    cell.initFrom(tree->viewport());
    cell.rect = tree->visualItemRect(tree->topLevelItem(1));
    cell.rect.setWidth(tree->columnWidth(0));
    cell.font = tree->font();
    cell.text = QStringLiteral("B");
    cell.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasCheckIndicator;
    const QRect box = tree->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &cell, tree);
    const QRect text = tree->style()->subElementRect(QStyle::SE_ItemViewItemText, &cell, tree);
    EXPECT_EQ(box.height(), tree->style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, tree));
    EXPECT_GT(box.top(), cell.rect.top());
    EXPECT_LT(box.bottom(), cell.rect.bottom());
    EXPECT_GT(text.left(), box.right());
    EXPECT_TRUE(list.DeleteAllItems());
    EXPECT_EQ(list.GetItemCount(), 0);
    d.EndDialog(IDOK);
  });
}

// Every change of a row notifies, whoever made it; a click notifies NM_CLICK after it selected;
// the keyboard moves the selection without NM_CLICK; inserting and deleting notify nothing.
TEST(DialogLayer, ListViewNotifiesChangesAndMouseClicksOnly) {
  CScriptedUi ui;
  CTestDialog dialog;
  RunWith(dialog, ui, [](CTestDialog& d) {
    CListCtrl& list = d.m_List;
    list.InsertColumn(0, L"Mac Address", LVCFMT_LEFT, 160);
    list.SetExtendedStyle(LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    for (int i = 0; i < 3; ++i) list.InsertItem(i, L"row " + std::to_wstring(i));
    EXPECT_TRUE(d.m_Changes.empty());

    list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    ASSERT_EQ(d.m_Changes.size(), 1u);
    EXPECT_EQ(d.m_Changes[0].iItem, 0);
    EXPECT_EQ(d.m_Changes[0].uChanged, LVIF_STATE);
    EXPECT_TRUE(d.m_Changes[0].uNewState & LVIS_SELECTED);
    EXPECT_FALSE(d.m_Changes[0].uOldState & LVIS_SELECTED);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 0);

    d.m_Changes.clear();
    list.SetCheck(2, TRUE);
    ASSERT_EQ(d.m_Changes.size(), 1u);
    EXPECT_EQ(d.m_Changes[0].iItem, 2);
    EXPECT_EQ(d.m_Changes[0].uNewState & LVIS_STATEIMAGEMASK, INDEXTOSTATEIMAGEMASK(2));
    EXPECT_EQ(d.m_Changes[0].uOldState & LVIS_STATEIMAGEMASK, INDEXTOSTATEIMAGEMASK(1));
    d.m_Changes.clear();
    list.SetItemText(1, 0, L"renamed");
    ASSERT_EQ(d.m_Changes.size(), 1u);
    EXPECT_EQ(d.m_Changes[0].uChanged, LVIF_TEXT);

    // A click on row 1: selection moves (changes for rows 0 and 1), then NM_CLICK with row 1.
    auto* tree = qobject_cast<QTreeWidget*>(list.GetSafeHwnd());
    const QRect row1 = tree->visualItemRect(tree->topLevelItem(1));
    d.m_Changes.clear();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, row1.center() + QPoint(40, 0));
    EXPECT_EQ(d.m_Clicks, std::vector<int>{1});
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 1);
    EXPECT_FALSE(d.m_Changes.empty());

    // The arrow key selects row 2 without a click.
    d.m_Changes.clear();
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_Down);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 2);
    EXPECT_EQ(d.m_Clicks, std::vector<int>{1});
    EXPECT_FALSE(d.m_Changes.empty());

    // A click on a check box toggles it and notifies the change, then the click.
    const QRect row0 = tree->visualItemRect(tree->topLevelItem(0));
    const int checkX = tree->style()->pixelMetric(QStyle::PM_IndicatorWidth) / 2 + 4;
    d.m_Changes.clear();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(checkX, row0.center().y()));
    EXPECT_TRUE(list.GetCheck(0));
    EXPECT_EQ(d.m_Clicks.back(), 0);
    EXPECT_TRUE(std::any_of(d.m_Changes.begin(), d.m_Changes.end(), [](const NMLISTVIEW& c) {
      return c.iItem == 0 && (c.uNewState & LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2);
    }));

    d.m_Changes.clear();
    list.DeleteAllItems();
    EXPECT_TRUE(d.m_Changes.empty());
    d.EndDialog(IDOK);
  });
}

// A list control that goes while its widget stays takes its click callback along: a click then
// reaches nobody, and the control bound to the widget since keeps its own.
TEST(DialogLayer, ListViewControlThatGoesLeavesNoClickBehind) {
  CScriptedUi ui;
  CTestDialog dialog;
  RunWith(dialog, ui, [](CTestDialog& d) {
    d.m_List.InsertColumn(0, L"Name", LVCFMT_LEFT, 160);
    for (int i = 0; i < 3; ++i) d.m_List.InsertItem(i, L"row " + std::to_wstring(i));
    auto* tree = qobject_cast<QTreeWidget*>(d.m_List.GetSafeHwnd());
    auto click = [&](int row) {
      const QRect rect = tree->visualItemRect(tree->topLevelItem(row));
      QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
    };

    auto other = std::make_unique<CListCtrl>();
    ASSERT_TRUE(other->SubclassDlgItem(kList, &d));
    click(1);
    EXPECT_EQ(d.m_Clicks, std::vector<int>{1});
    other.reset();
    click(2);
    EXPECT_EQ(d.m_Clicks, std::vector<int>{1});
    EXPECT_EQ(d.m_List.GetNextItem(-1, LVNI_SELECTED), 2);

    // Bound over the member, the member bound again, and the other one gone after it.
    other = std::make_unique<CListCtrl>();
    ASSERT_TRUE(other->SubclassDlgItem(kList, &d));
    d.UpdateData(FALSE);
    other.reset();
    click(0);
    EXPECT_EQ(d.m_Clicks, (std::vector<int>{1, 0}));
    d.EndDialog(IDOK);
  });
}

// Lines as laid out: a wrapped paragraph counts each of its lines; the formats go to the selected
// characters and to the paragraphs that hold them, and no further.
TEST(DialogLayer, RichEditCountsWrappedLinesAndFormatsTheSelection) {
  CScriptedUi ui;
  CTestDialog dialog;
  dialog.m_OnInit = [](CTestDialog& d) {
    // Before the dialog is first shown, as a page formats its text.
    CRichEditCtrl& edit = d.m_Rich;
    const std::wstring text =
        L"\nName (001122AABBCC)\n\nwords that go on and on until the line has to wrap at least once here\nlast\n";
    edit.SetWindowText(text);
    EXPECT_EQ(edit.GetWindowText(), text);
    EXPECT_EQ(edit.LineIndex(0), 0);
    EXPECT_EQ(edit.LineIndex(1), 1);
    EXPECT_EQ(edit.LineIndex(2), 21);
    EXPECT_EQ(edit.LineIndex(3), 22);
    const int lines = edit.GetLineCount();
    EXPECT_GE(lines, 7);  // the long paragraph wraps
    const int lastLine = edit.LineIndex(lines - 2);
    EXPECT_EQ(text.substr(static_cast<std::size_t>(lastLine), 4), L"last");
    EXPECT_GT(edit.LineIndex(4), 22);                                     // inside the long paragraph
    EXPECT_EQ(edit.LineIndex(lines - 1), static_cast<int>(text.size()));  // the empty line at the end
    EXPECT_EQ(edit.LineIndex(lines), -1);

    edit.SetSel(0, -1);
    PARAFORMAT2 tabs;
    tabs.dwMask = PFM_TABSTOPS;
    tabs.cTabCount = 2;
    tabs.rgxTabs[0] = 300;
    tabs.rgxTabs[1] = 1800;
    EXPECT_TRUE(edit.SetParaFormat(tabs));
    // Lines 1 to 2: the name line only.
    edit.SetSel(edit.LineIndex(1), edit.LineIndex(2));
    PARAFORMAT2 centred;
    centred.dwMask = PFM_ALIGNMENT;
    centred.wAlignment = PFA_CENTER;
    edit.SetParaFormat(centred);
    CHARFORMAT2 bold;
    bold.dwMask = CFM_BOLD | CFM_COLOR | CFM_SIZE | CFM_FACE;
    bold.dwEffects = CFE_BOLD;
    bold.crTextColor = RGB(255, 0, 0);
    bold.yHeight = 200;
    bold.szFaceName = L"Arial Unicode MS";
    edit.SetSelectionCharFormat(bold);
    EXPECT_EQ(edit.GetParagraphAlignmentAt(1), PFA_CENTER);
    EXPECT_EQ(edit.GetParagraphAlignmentAt(0), PFA_LEFT);
    EXPECT_EQ(edit.GetParagraphAlignmentAt(20), PFA_CENTER);  // the name line's own line end
    EXPECT_EQ(edit.GetParagraphAlignmentAt(21), PFA_LEFT);
    const CHARFORMAT2 shown = edit.GetCharFormatAt(3);
    EXPECT_TRUE(shown.dwEffects & CFE_BOLD);
    EXPECT_EQ(shown.crTextColor, RGB(255, 0, 0));
    EXPECT_EQ(shown.yHeight, 195);  // 13 pixels, the nearest to 10 points at 96 dots per inch
    EXPECT_FALSE(edit.GetCharFormatAt(22).dwEffects & CFE_BOLD);
    d.EndDialog(IDOK);
  };
  dialog.DoModal();
}

// A child dialog (a page) from its template: hidden and disabled as it says, placed at another
// control's corner, coloured, and gone with DestroyWindow after OnDestroy.
class CTestPage : public CDialog {
 public:
  CTestPage() : CDialog(kTestPage) {}
  void OnDestroy() override { ++m_nDestroyed; }
  int m_nDestroyed = 0;
};

TEST(DialogLayer, ChildDialogIsCreatedHiddenPlacedColouredAndDestroyed) {
  CScriptedUi ui;
  CTestDialog dialog;
  CTestPage page;
  RunWith(dialog, ui, [&](CTestDialog& d) {
    ASSERT_TRUE(page.Create(kTestPage, &d));
    EXPECT_FALSE(page.Create(kTestPage, &d));  // it has its window
    EXPECT_TRUE(page.GetSafeHwnd()->isHidden());
    EXPECT_FALSE(page.IsWindowEnabled());
    CRect rect;
    d.GetDlgItem(kListBox)->GetWindowRect(&rect);
    d.ScreenToClient(&rect);
    EXPECT_EQ(rect.left, DluToPixelsX(110));
    EXPECT_EQ(rect.top, DluToPixelsY(130));
    page.SetWindowPos(nullptr, rect.left, rect.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    page.EnableWindow(TRUE);
    page.ShowWindow(SW_SHOW);
    EXPECT_TRUE(page.IsWindowVisible());
    EXPECT_EQ(page.GetSafeHwnd()->pos(), QPoint(rect.left, rect.top));
    EXPECT_EQ(page.GetSafeHwnd()->size(), QSize(DluToPixelsX(60), DluToPixelsY(40)));
    page.SetCtlColors(RGB(0, 0, 0), RGB(255, 255, 255));
    EXPECT_EQ(page.GetSafeHwnd()->grab().toImage().pixelColor(DluToPixelsX(58), DluToPixelsY(38)), QColor(Qt::white));
    EXPECT_EQ(page.GetDlgItemText(kStatus), L"Page text");
    EXPECT_TRUE(page.DestroyWindow());
    EXPECT_EQ(page.m_nDestroyed, 1);
    EXPECT_EQ(page.GetSafeHwnd(), nullptr);
    d.EndDialog(IDOK);
  });
}

// A page left created when its frame goes loses its window with it, and can be created anew in
// the next frame.
TEST(DialogLayer, ChildDialogGoneWithItsParentCanBeCreatedAgain) {
  CScriptedUi ui;
  CTestPage page;
  for (int run = 0; run < 2; ++run) {
    CTestDialog dialog;
    RunWith(dialog, ui, [&](CTestDialog& d) {
      ASSERT_TRUE(page.Create(kTestPage, &d)) << "run " << run;
      EXPECT_EQ(page.GetDlgItemText(kStatus), L"Page text");
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(page.GetSafeHwnd(), nullptr);
    EXPECT_EQ(page.GetDlgItem(kStatus), nullptr);
  }
  EXPECT_EQ(page.m_nDestroyed, 0);  // its own OnDestroy never ran: the parent's window took it along
}

TEST(DialogLayer, ListBoxKeepsLinesInTheOrderAdded) {
  CScriptedUi ui;
  CTestDialog dialog;
  RunWith(dialog, ui, [](CTestDialog& d) {
    EXPECT_EQ(d.m_ListBox.AddString(L"Update for device with MAC: 02 .. succeeded"), 0);
    EXPECT_EQ(d.m_ListBox.AddString(L"Update for device with MAC: 01 .. failed"), 1);
    EXPECT_EQ(d.m_ListBox.GetCount(), 2);
    EXPECT_EQ(d.m_ListBox.GetText(1), L"Update for device with MAC: 01 .. failed");
    EXPECT_EQ(d.m_ListBox.GetText(2), L"");
    d.m_ListBox.ResetContent();
    EXPECT_EQ(d.m_ListBox.GetCount(), 0);
    d.EndDialog(IDOK);
  });
}

TEST(DialogLayer, OpenFileDialogIsAnsweredByTheScriptWithWhatItWasAskedFor) {
  CScriptedUi ui;
  ui.AnswerFileDialog(IDOK, L"/tmp/none/typed.vkd");
  ui.AnswerFileDialog(IDCANCEL);
  CTestDialog owner;
  CFileDialog dialog(TRUE, L"vkd", L"", OFN_HIDEREADONLY, L"Firmware (*.vkd)|*.vkd||", &owner);
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.GetPathName(), L"/tmp/none/typed.vkd");
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(dialog.GetPathName(), L"/tmp/none/typed.vkd");  // kept from before
  const std::vector<RecordedFileDialog> dialogs = ui.FileDialogs();
  ASSERT_EQ(dialogs.size(), 2u);
  const FileDialogRequest& request = dialogs[0].Request;
  EXPECT_EQ(request.Filter, L"Firmware (*.vkd)|*.vkd||");
  EXPECT_EQ(request.DefExt, L"vkd");
  EXPECT_EQ(request.Owner, &owner);
  EXPECT_TRUE(request.Flags & OFN_HIDEREADONLY);
  EXPECT_EQ(CFileDialog::ToNameFilters(L"Firmware (*.vkd)|*.vkd||"), L"Firmware (*.vkd)");
  EXPECT_EQ(CFileDialog::ToNameFilters(L"Logs|*.log;*.txt|All (*.*)|*.*||"), L"Logs (*.log *.txt);;All (*.*)");
}

TEST(DialogLayer, MessagePumpHandlesPendingEventsOnTheUserInterfaceThreadOnly) {
  int handled = 0;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [&] { ++handled; }, Qt::QueuedConnection);
  std::thread([] { DrainMessageQueue(); }).join();
  EXPECT_EQ(handled, 0);
  DrainMessageQueue();
  EXPECT_EQ(handled, 1);
}

TEST(DialogLayer, DesktopOpenerGetsAnAbsolutePath) {
  CScriptedUi ui;
  EXPECT_TRUE(OpenFileWithDesktop(L"NEPI.Log"));
  const std::vector<std::wstring> launched = ui.Launched();
  ASSERT_EQ(launched.size(), 1u);
  EXPECT_EQ(launched[0].front(), L'/');
  EXPECT_EQ(launched[0].substr(launched[0].size() - 9), L"/NEPI.Log");
}

}  // namespace
}  // namespace nep::test
