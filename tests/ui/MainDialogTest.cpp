// The main dialog and the discovery dialog on real widgets, discovering simulated devices over a
// veth link in the test's own network namespace: rows and columns, icons, the status line, the
// Update button, engineering mode, the current device, and the discovery dialog's worker.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "AppFixture.h"
#include "NepInstaller/DlgDiscover.h"
#include "NetNs.h"
#include "platform/base/TextConv.h"
#include "platform/ui/qt/UiScript.h"
#include "tests/devsim/DeviceSimulator.h"

namespace nep::test {
namespace {

using devsim::DeviceConfig;
using devsim::Mac;

DeviceConfig Device(const std::string& mac, const std::string& name) {
  DeviceConfig config;
  config.mac = Mac::Parse(mac);
  config.interfaces = {"sim0"};
  config.name = name;
  return config;
}

// A V16 device with its versions, and an older one in download mode that reports neither firmware
// nor bootloader.
DeviceConfig Kitchen() {
  DeviceConfig d = Device("02:00:00:00:00:0A", "Kitchen");
  d.fwMajor = 2, d.fwMinor = 3, d.hwMajor = 2, d.hwMinor = 1, d.bootMajor = 1, d.bootMinor = 0;
  return d;
}
DeviceConfig Attic() {
  DeviceConfig d = Device("02:00:00:00:00:0B", "Attic");
  d.protocol = devsim::QueryAnswer::kOlderCodeZero;
  d.startInDownloadMode = true;
  d.fwMajor.reset(), d.fwMinor.reset(), d.bootMajor.reset(), d.bootMinor.reset();
  d.hwMajor = 1, d.hwMinor = 2;
  return d;
}

// A picture of the window for people to look at: <build>/screenshots/<what>.png.
void SaveScreenshot(QWidget* window, const char* what) {
  const QString dir = QStringLiteral(NEP_SCREENSHOT_DIR);
  QDir().mkpath(dir);
  const QString file = dir + QStringLiteral("/%1.png").arg(QString::fromLatin1(what));
  // Only for people to look at: a folder this user may not write (a run under sudo made it) costs
  // the picture, not the test.
  if (!window->grab().save(file)) std::fprintf(stderr, "screenshot not written: %s\n", file.toStdString().c_str());
}

QImage IconImage(const QIcon& icon) { return icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32); }

class MainDialogTest : public SimulatedDevicesAppTest {
 protected:
  QTreeWidget* Tree(CNepInstallerDlg& d) { return qobject_cast<QTreeWidget*>(d.m_ListDevices.GetSafeHwnd()); }
};

// Normal mode: one row per device with the six columns as shown, the download-mode icon for the
// device in download mode, -1.-1 for versions not reported, the first row selected and current,
// and the count in grey in the status line (still bold from the start); Update enabled.
TEST_F(MainDialogTest, NormalModeListsTheDevicesFound) {
  UsePool({"nep0"});
  Start({Kitchen(), Attic()});
  RunMainDialog([&](CNepInstallerDlg& d) {
    CListCtrl& list = d.m_ListDevices;
    EXPECT_EQ(d.GetWindowText(), L"Kestrune");
    EXPECT_FALSE(d.m_BtnSelectAll.IsWindowVisible());
    EXPECT_EQ(d.m_BtnDiscover.GetWindowText(), L"&Discover...");
    EXPECT_EQ(d.m_BtnUpdate.GetWindowText(), L"&Firmware...");

    const std::wstring headings[] = {L"Mac Address", L"Name", L"IP Address", L"Firmware", L"Hardware", L"Bootloader"};
    const int widths[] = {160, 172, 100, 65, 65, 65};
    ASSERT_EQ(list.GetColumnCount(), 6);
    for (int c = 0; c < 6; ++c) {
      EXPECT_EQ(list.GetColumnHeading(c), headings[c]);
      if (c != 1 && c != 2) {
        EXPECT_EQ(list.GetColumnWidth(c), widths[c]);
      }
    }
    // The Name column gives up what the IP column grew by: the columns still fit the list.
    EXPECT_EQ(list.GetColumnWidth(1) + list.GetColumnWidth(2), 172 + 100);
    // The IP column holds "DOWNLOAD MODE!" whole, with the margins the style keeps around a text.
    QTreeWidget* tree = Tree(d);
    const int margins = 2 * (tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1);
    EXPECT_GE(list.GetColumnWidth(2),
              tree->fontMetrics().horizontalAdvance(QStringLiteral("DOWNLOAD MODE!")) + margins);
    EXPECT_GT(list.GetColumnWidth(2), 100);

    ASSERT_EQ(list.GetItemCount(), 2);
    const int kitchen = RowOf(list, "02:00:00:00:00:0A");
    const int attic = RowOf(list, "02:00:00:00:00:0B");
    ASSERT_GE(kitchen, 0);
    ASSERT_GE(attic, 0);
    const std::wstring kitchenRow[] = {L"02:00:00:00:00:0A", L"Kitchen", L"192.168.1.10", L"2.3", L"2.1", L"1.0"};
    const std::wstring atticRow[] = {L"02:00:00:00:00:0B", L"Attic", L"DOWNLOAD MODE!", L"-1.-1", L"1.2", L"-1.-1"};
    for (int c = 0; c < 6; ++c) {
      EXPECT_EQ(list.GetItemText(kitchen, c), kitchenRow[c]) << "column " << c;
      EXPECT_EQ(list.GetItemText(attic, c), atticRow[c]) << "column " << c;
    }

    // Icons 132 and 133 of the branding, as tall as the rows.
    HICON normal = LoadIconResource(IDI_DEVICE), download = LoadIconResource(IDI_DEVICE_DOWNLOAD_MODE);
    EXPECT_EQ(IconImage(tree->topLevelItem(kitchen)->icon(0)), IconImage(normal->Icon));
    EXPECT_EQ(IconImage(tree->topLevelItem(attic)->icon(0)), IconImage(download->Icon));
    EXPECT_NE(IconImage(normal->Icon), IconImage(download->Icon));
    DestroyIcon(normal);
    DestroyIcon(download);
    EXPECT_GE(list.GetRowHeight(), 32);

    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 0);
    EXPECT_EQ(App().m_pCurrentDevice, App().m_DeviceList.front().get());
    EXPECT_EQ(App().m_nCheckedDevices, 1);
    EXPECT_TRUE(d.m_BtnUpdate.IsWindowEnabled());

    CFontStatic& status = d.m_StatusLabel;
    EXPECT_EQ(status.GetWindowText(), L"2 Wireless Audio Adapters found");
    EXPECT_EQ(status.m_nHeight, 16);
    EXPECT_EQ(status.m_TextColor, RGB(120, 120, 120));
    EXPECT_EQ(status.m_FaceName, L"Arial Unicode MS");
    EXPECT_EQ(status.m_bBold, 1);
    EXPECT_EQ(status.m_bLeft, 1);
  });
  // One pass found them.
  EXPECT_EQ(CountLog("Activate:  2 NEPs found."), 1);
  EXPECT_EQ(CountLog("Activate:  no NEPs found."), 0);
  EXPECT_EQ(m_Ui.ModalDialogs(), (std::vector<UINT>{IDD_DISCOVER, IDD_NEPINSTALLER_DIALOG}));
}

// The highlighted row is the current one, whether a click or the keyboard put the highlight there
// (arrows, Home/End, Tab into the list); each new current row writes the click's trace line once.
// Discover builds the list anew.
TEST_F(MainDialogTest, TheHighlightedRowIsCurrentAndDiscoverBuildsTheListAnew) {
  UsePool({"nep0"});
  Start({Kitchen(), Attic(), Device("02:00:00:00:00:0C", "Porch")});
  RunMainDialog([&](CNepInstallerDlg& d) {
    CListCtrl& list = d.m_ListDevices;
    ASSERT_EQ(list.GetItemCount(), 3);
    auto deviceAt = [&](int row) { return std::next(App().m_DeviceList.begin(), row)->get(); };
    auto lines = [&](int row) { return CountLog("OnNMClickListDevices " + WideToUtf8(deviceAt(row)->MAC)); };
    auto expectCurrent = [&](int row, int traced) {
      EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), row);
      EXPECT_EQ(App().m_pCurrentDevice, deviceAt(row));
      EXPECT_EQ(lines(row), traced);
      EXPECT_EQ(App().m_nCheckedDevices, 1);
    };
    EXPECT_EQ(lines(0), 0) << "the row a discovery selects is current without a click";

    ClickRow(list, 2);
    expectCurrent(2, 1);
    PressKey(list, Qt::Key_Up);
    expectCurrent(1, 1);
    PressKey(list, Qt::Key_Home);
    expectCurrent(0, 1);
    PressKey(list, Qt::Key_End);
    expectCurrent(2, 2);
    ClickRow(list, 2);  // the current row clicked again
    expectCurrent(2, 3);

    // Into the list with Tab from the buttons, then an arrow: keys go where the focus is, in the
    // active window.
    QWidget* window = list.GetSafeHwnd()->window();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    d.m_BtnDiscover.GetSafeHwnd()->setFocus();
    for (int i = 0; i < 8 && QApplication::focusWidget() != nullptr && !list.GetSafeHwnd()->hasFocus(); ++i)
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(list.GetSafeHwnd()->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    expectCurrent(1, 2);

    // A press on a row whose release never reaches the list (the focus went elsewhere meanwhile)
    // does not keep the keyboard's later moves from making their rows current.
    auto* tree = qobject_cast<QTreeWidget*>(list.GetSafeHwnd());
    const QRect lastRow = tree->visualItemRect(tree->topLevelItem(2));
    QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, QPoint(lastRow.left() + 200, lastRow.center().y()));
    d.m_BtnDiscover.GetSafeHwnd()->setFocus();
    PressKey(list, Qt::Key_Home);
    expectCurrent(0, 2);

    // Pressed with the mouse: a new discovery, a new list, row 0 current again.
    QTest::mouseClick(d.m_BtnDiscover.GetSafeHwnd(), Qt::LeftButton);
    EXPECT_EQ(list.GetItemCount(), 3);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 0);
    EXPECT_EQ(App().m_pCurrentDevice, App().m_DeviceList.front().get());
    EXPECT_EQ(App().m_nCheckedDevices, 1);
  });
  EXPECT_EQ(m_Ui.ModalDialogs(), (std::vector<UINT>{IDD_DISCOVER, IDD_NEPINSTALLER_DIALOG, IDD_DISCOVER}));
}

// Engineering mode: its caption, "Select all", check boxes and no icons, and the count of marked
// devices through clicks, the keyboard and "Select all".
TEST_F(MainDialogTest, EngineeringModeCountsTheMarkedDevices) {
  App().m_bEngineeringMode = 1;
  UsePool({"nep0"});
  Start({Device("02:00:00:00:00:01", "One"), Device("02:00:00:00:00:02", "Two"), Device("02:00:00:00:00:03", "Three"),
         Device("02:00:00:00:00:04", "Four"), Device("02:00:00:00:00:05", "Five")});
  RunMainDialog([&](CNepInstallerDlg& d) {
    CListCtrl& list = d.m_ListDevices;
    EXPECT_EQ(d.GetWindowText(), L"Kestrune (Engineering Mode)");
    EXPECT_TRUE(d.m_BtnSelectAll.IsWindowVisible());
    ASSERT_EQ(list.GetItemCount(), 5);
    EXPECT_TRUE(list.GetExtendedStyle() & LVS_EX_CHECKBOXES);
    EXPECT_EQ(list.GetImageList(LVSIL_SMALL), nullptr);
    EXPECT_TRUE(Tree(d)->topLevelItem(0)->icon(0).isNull());
    EXPECT_EQ(App().m_nCheckedDevices, 0);

    ClickCheckBox(list, 1);
    ClickCheckBox(list, 3);
    EXPECT_EQ(App().m_nCheckedDevices, 2);
    EXPECT_TRUE(list.GetCheck(1));
    ClickRow(list, 1);  // an already checked row
    CNepItem* current = App().m_pCurrentDevice;
    PressKey(list, Qt::Key_Down);
    EXPECT_EQ(App().m_nCheckedDevices, 2);
    EXPECT_EQ(App().m_pCurrentDevice, current) << "page 1 takes the first marked device, not the highlighted one";
    ClickCheckBox(list, 3);
    EXPECT_EQ(App().m_nCheckedDevices, 1);
    auto it = App().m_DeviceList.begin();
    EXPECT_FALSE((*it++)->MarkedForUpdate);
    EXPECT_TRUE((*it++)->MarkedForUpdate);

    QTest::mouseClick(d.m_BtnSelectAll.GetSafeHwnd(), Qt::LeftButton);
    EXPECT_EQ(d.m_BtnSelectAll.GetCheck(), BST_CHECKED);
    EXPECT_EQ(App().m_nCheckedDevices, 5);
    for (int row = 0; row < 5; ++row) EXPECT_TRUE(list.GetCheck(row));
    for (const auto& device : App().m_DeviceList) EXPECT_TRUE(device->MarkedForUpdate);
    QTest::mouseClick(d.m_BtnSelectAll.GetSafeHwnd(), Qt::LeftButton);
    EXPECT_EQ(App().m_nCheckedDevices, 0);
    for (int row = 0; row < 5; ++row) EXPECT_FALSE(list.GetCheck(row));
  });
}

// A discovery builds the rows anew, all unchecked: "Select all" is unchecked with them, so that
// one click on it marks every device again.
TEST_F(MainDialogTest, DiscoveryUnchecksSelectAll) {
  App().m_bEngineeringMode = 1;
  UsePool({"nep0"});
  Start({Device("02:00:00:00:00:01", "One"), Device("02:00:00:00:00:02", "Two"), Device("02:00:00:00:00:03", "Three")});
  RunMainDialog([&](CNepInstallerDlg& d) {
    CListCtrl& list = d.m_ListDevices;
    QWidget* selectAll = d.m_BtnSelectAll.GetSafeHwnd();
    QTest::mouseClick(selectAll, Qt::LeftButton);
    ASSERT_EQ(App().m_nCheckedDevices, 3);

    QTest::mouseClick(d.m_BtnDiscover.GetSafeHwnd(), Qt::LeftButton);
    ASSERT_EQ(list.GetItemCount(), 3);
    EXPECT_EQ(d.m_BtnSelectAll.GetCheck(), BST_UNCHECKED);
    EXPECT_EQ(App().m_nCheckedDevices, 0);
    for (int row = 0; row < 3; ++row) EXPECT_FALSE(list.GetCheck(row));

    QTest::mouseClick(selectAll, Qt::LeftButton);
    EXPECT_EQ(d.m_BtnSelectAll.GetCheck(), BST_CHECKED);
    EXPECT_EQ(App().m_nCheckedDevices, 3);
    for (int row = 0; row < 3; ++row) EXPECT_TRUE(list.GetCheck(row));
    for (const auto& device : App().m_DeviceList) EXPECT_TRUE(device->MarkedForUpdate);
  });
}

// Esc, Enter and the close box do nothing while the worker runs; the worker's end closes it with
// the device list complete.
TEST_F(MainDialogTest, DiscoveryDialogEndsOnlyByItsWorker) {
  UsePool({"nep0"});
  Start({Kitchen(), Attic()});
  bool stayed = false;
  std::wstring caption;
  m_Ui.WhenModal(IDD_DISCOVER, [&](CDialog& d) {
    caption = d.GetWindowText();
    QWidget* window = d.GetSafeHwnd();
    QTest::keyClick(window, Qt::Key_Escape);
    QTest::keyClick(window, Qt::Key_Return);
    window->close();
    stayed = d.IsModalLoopRunning() && window->isVisible();
  });
  RunMainDialog([&](CNepInstallerDlg& d) { EXPECT_EQ(d.m_ListDevices.GetItemCount(), 2); });
  EXPECT_TRUE(stayed);
  EXPECT_EQ(caption, L"Kestrune - Discovering Wireless Audio Adapters");
  EXPECT_EQ(App().m_DeviceList.size(), 2u);
}

// Between the end of the discovery window and the end of its worker the program still serves the
// worker; a click on Discover, Enter or Esc queued then reaches no window: no discovery inside the
// discovery, the main dialog stays, the rows come once. The window is ended here at once, so the
// worker still discovers for a while after it.
TEST_F(MainDialogTest, InputAfterTheDiscoveryWindowEndsReachesNoWindow) {
  UsePool({"nep0"});
  Start({Kitchen(), Attic()});
  bool gapServed = false;
  bool discoveryReturned = false;
  RunMainDialog([&](CNepInstallerDlg& d) {
    m_Ui.WhenModal(IDD_DISCOVER, [](CDialog& discovery) { discovery.EndDialog(IDCANCEL); });
    m_Ui.WhenModalEnds(IDD_DISCOVER, [&](CDialog&) {
      QWidget* button = d.m_BtnDiscover.GetSafeHwnd();
      const QPointF inside = QRectF(button->rect()).center();
      const QPointF global = button->mapToGlobal(inside);
      QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonPress, inside, global, Qt::LeftButton,
                                                          Qt::LeftButton, Qt::NoModifier));
      QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonRelease, inside, global, Qt::LeftButton,
                                                          Qt::NoButton, Qt::NoModifier));
      QCoreApplication::postEvent(d.GetSafeHwnd(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
      QCoreApplication::postEvent(d.GetSafeHwnd(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
      // Queued after the input: it runs only if the program serves its queue in the gap.
      QMetaObject::invokeMethod(
          button, [&] { gapServed = !discoveryReturned; }, Qt::QueuedConnection);
    });
    QTest::mouseClick(d.m_BtnDiscover.GetSafeHwnd(), Qt::LeftButton);
    discoveryReturned = true;
    QCoreApplication::processEvents();
    EXPECT_TRUE(d.IsModalLoopRunning());
    EXPECT_EQ(d.m_ListDevices.GetItemCount(), 2);
  });
  EXPECT_TRUE(gapServed);
  EXPECT_EQ(m_Ui.ModalDialogs(), (std::vector<UINT>{IDD_DISCOVER, IDD_NEPINSTALLER_DIALOG, IDD_DISCOVER}));
  EXPECT_EQ(App().m_DeviceList.size(), 2u);
}

// The user's boxes as the layer shows them; everything else goes to the scripted user.
class RealBoxes : public IUiScript {
 public:
  explicit RealBoxes(CScriptedUi& scripted) : m_Scripted(scripted), m_pPrevious(SetUiScript(this)) {}
  ~RealBoxes() override { SetUiScript(m_pPrevious); }
  bool AnswerMessageBox(const std::wstring&, const std::wstring&, UINT, int*) override { return false; }
  bool AnswerFileDialog(const FileDialogRequest& request, int* result, std::wstring* path) override {
    return m_Scripted.AnswerFileDialog(request, result, path);
  }
  void OnModalLoop(CDialog& dialog, bool running) override { m_Scripted.OnModalLoop(dialog, running); }

 private:
  CScriptedUi& m_Scripted;
  IUiScript* m_pPrevious;
};

// A worker still at work after its window was ended may still ask a box (an adapter that cannot be
// opened): that box takes the user's Enter while everything else is held back.
TEST_F(MainDialogTest, BoxOfAWorkerStillAtWorkTakesTheUsersInput) {
  UsePool({"nep0"});
  AddMissingAdapter(L"[gone0] no such adapter");
  Start({Kitchen()});
  m_Ui.AnswerBoxes({IDOK});
  int boxesSeen = 0;
  RunMainDialog([&](CNepInstallerDlg& d) {
    RealBoxes boxes(m_Ui);
    m_Ui.WhenModal(IDD_DISCOVER, [](CDialog& discovery) { discovery.EndDialog(IDCANCEL); });
    // One Enter for each box that comes up. A box that ignored it would keep the worker waiting
    // for ever: after a long while it fails the test and is answered by its button.
    QTimer poll;
    QPointer<QMessageBox> last;
    int pollsUp = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      if (box == last) {
        if (++pollsUp == 300 && !box->buttons().isEmpty()) {
          ADD_FAILURE() << "the box did not take the user's Enter";
          box->buttons().front()->click();
        }
        return;
      }
      last = box;
      pollsUp = 0;
      ++boxesSeen;
      QCoreApplication::postEvent(box, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
    });
    poll.start(100);
    QTest::mouseClick(d.m_BtnDiscover.GetSafeHwnd(), Qt::LeftButton);
    EXPECT_TRUE(d.IsModalLoopRunning());
    EXPECT_EQ(d.m_ListDevices.GetItemCount(), 1);
  });
  EXPECT_EQ(boxesSeen, 1);
}

// Nothing in the first pass: a second one, which finds the device that answers by then.
TEST_F(MainDialogTest, SecondPassWhenTheFirstFindsNothing) {
  UsePool({"nep0"});
  DeviceConfig late = Kitchen();
  late.faults.silent = true;
  Start({late});
  // Once the first pass has sent its seven requests, the device answers from then on.
  std::thread waker([&] {
    m_Sim.WaitForFrames([](const devsim::FrameRecord& f) { return f.IsFromProgram() && f.dst == Mac::Discovery(); }, 7,
                        std::chrono::seconds(30));
    m_Sim.UpdateDevice(late.mac, [](DeviceConfig& c) { c.faults.silent = false; });
  });
  RunMainDialog([&](CNepInstallerDlg& d) { EXPECT_EQ(d.m_ListDevices.GetItemCount(), 1); });
  waker.join();
  EXPECT_EQ(CountLog("Activate:  no NEPs found."), 1);
  EXPECT_EQ(CountLog("Activate:  1 NEPs found."), 1);
}

// Two passes without devices: the status line says so in red, Update stays disabled, no device is
// current.
TEST_F(MainDialogTest, NoDeviceFound) {
  UsePool({"nep0"});
  Start({});
  RunMainDialog([&](CNepInstallerDlg& d) {
    EXPECT_EQ(d.m_ListDevices.GetItemCount(), 0);
    EXPECT_EQ(d.m_ListDevices.GetColumnWidth(1), 172);
    EXPECT_EQ(d.m_ListDevices.GetColumnWidth(2), 100);
    EXPECT_EQ(d.m_StatusLabel.GetWindowText(), L"No Wireless Audio Adapters can be found.");
    EXPECT_EQ(d.m_StatusLabel.m_nHeight, 16);
    EXPECT_EQ(d.m_StatusLabel.m_TextColor, RGB(255, 0, 0));
    EXPECT_EQ(d.m_StatusLabel.m_bBold, 1);
    EXPECT_FALSE(d.m_BtnUpdate.IsWindowEnabled());
    EXPECT_EQ(App().m_pCurrentDevice, nullptr);
  });
  EXPECT_EQ(CountLog("Activate:  no NEPs found."), 2);
  EXPECT_EQ(CountLog("WRN  Discover: no NEPs found!"), 1);
}

// An adapter that cannot be opened: its box comes from the worker, is shown on the user-interface
// thread with the program's name, and discovery goes on with the next adapter.
TEST_F(MainDialogTest, AdapterBoxFromTheWorker) {
  AddMissingAdapter(L"[gone0] no such adapter");
  UsePool({"nep0"});
  Start({Kitchen()});
  m_Ui.AnswerBoxes({IDOK});
  RunMainDialog([&](CNepInstallerDlg& d) { EXPECT_EQ(d.m_ListDevices.GetItemCount(), 1); });
  const std::vector<RecordedBox> boxes = m_Ui.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text.rfind(L"Failed to open the network adapter: ", 0), 0u);
  EXPECT_NE(boxes[0].Text.find(L"[gone0] no such adapter"), std::wstring::npos);
  EXPECT_EQ(boxes[0].Caption, L"NepInstaller");
  EXPECT_TRUE(boxes[0].OnUiThread);
}

// An empty adapter pool: the notice at height 12, no discovery dialog, also on Discover.
TEST_F(MainDialogTest, EmptyPoolShowsTheNoticeAndRunsNoDiscovery) {
  RunMainDialog([&](CNepInstallerDlg& d) {
    const std::wstring notice =
        L"No suitable network adapters found, this programs requires at least one connected network adapter.";
    EXPECT_EQ(d.m_StatusLabel.GetWindowText(), notice);
    EXPECT_EQ(d.m_StatusLabel.m_nHeight, 12);
    EXPECT_FALSE(d.m_BtnUpdate.IsWindowEnabled());
    d.m_StatusLabel.SetFontStatic(L"Arial Unicode MS", 30, 0, 0);
    QTest::mouseClick(d.m_BtnDiscover.GetSafeHwnd(), Qt::LeftButton);
    EXPECT_EQ(d.m_StatusLabel.GetWindowText(), notice);
    EXPECT_EQ(d.m_StatusLabel.m_nHeight, 12);
    EXPECT_FALSE(d.m_BtnUpdate.IsWindowEnabled());
  });
  EXPECT_EQ(m_Ui.ModalDialogs(), std::vector<UINT>{IDD_NEPINSTALLER_DIALOG});
  EXPECT_EQ(CountLog("ERR  Discover: we have no valid NICs to perform our discovery through."), 2);
}

// F1 in the main dialog reaches the application's help, which names the help file it did not find
// beside the executable; the dialog stays.
TEST_F(MainDialogTest, HelpKeyNamesTheMissingHelpFile) {
  m_Ui.AnswerBoxes({IDOK});
  RunMainDialog([&](CNepInstallerDlg& d) {
    QWidget* window = d.GetSafeHwnd();
    QTest::keyClick(window->focusWidget() != nullptr ? window->focusWidget() : window, Qt::Key_F1);
    EXPECT_TRUE(d.IsModalLoopRunning());
  });
  const std::vector<RecordedBox> boxes = m_Ui.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  const std::string executable = std::filesystem::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(boxes[0].Text, L"Cannot find the help file " + Utf8ToWide(executable) + L".HLP.");
  EXPECT_EQ(boxes[0].Caption, L"NepInstaller");
}

// A worker that cannot start: the dialog ends at once with its error line instead of waiting for
// ever.
class CDlgDiscoverWithoutThreads : public CDlgDiscover {
 protected:
  BOOL BeginWorker() override { return FALSE; }
};

TEST_F(MainDialogTest, DiscoveryDialogWhoseWorkerCannotStartEnds) {
  UsePool({"nep0"});
  CDlgDiscoverWithoutThreads dialog;
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(CountLog("ERR  OnInitDialog Error: the discovery thread could not be started!"), 1);
  EXPECT_TRUE(m_Ui.ModalDialogs().empty());
}

// What a device sends as its name is shown on one line of its row: a device that names itself
// after another one and pads the name with line ends, one whose name is 1,290 line ends, one with
// terminal controls and one with a NUL (the name ends there, as in the log) leave every row one
// line tall, every device's row and MAC in view, and the list's own count right.
TEST_F(MainDialogTest, DeviceNamesKeepTheirRowsOneLineTall) {
  std::string forged = "Kitchen (020000000010)";
  for (int i = 0; i < 14; ++i) forged += "\r\n";
  // The list's rows are all as tall as its first one: the tallest name comes first.
  const std::vector<DeviceConfig> devices = {
      Device("02:00:00:00:00:01", std::string(1290, '\n')), Device("02:00:00:00:00:02", forged),
      Device("02:00:00:00:00:03",
             "\x1b]0;owned\x07\x1b[2J\x85\x9b"
             "31m\x7f"),
      Device("02:00:00:00:00:04", std::string("Attic\0Cellar\n\n\n", 15)), Device("02:00:00:00:00:10", "Kitchen")};
  UsePool({"nep0"});
  Start(devices);
  RunMainDialog([&](CNepInstallerDlg& d) {
    CListCtrl& list = d.m_ListDevices;
    QTreeWidget* tree = Tree(d);
    ASSERT_EQ(list.GetItemCount(), 5);
    const std::wstring r(1, wchar_t(0xFFFD));
    const std::pair<std::string, std::wstring> shown[] = {
        {"02:00:00:00:00:01", std::wstring(1290, wchar_t(0xFFFD))},
        {"02:00:00:00:00:02", L"Kitchen (020000000010)" + std::wstring(28, wchar_t(0xFFFD))},
        {"02:00:00:00:00:03", r + L"]0;owned" + r + r + L"[2J" + r + r + L"31m" + r},
        {"02:00:00:00:00:04", L"Attic"},
        {"02:00:00:00:00:10", L"Kitchen"},
    };
    EXPECT_EQ(RowOf(list, "02:00:00:00:00:01"), 0);
    std::vector<int> heights;
    for (const auto& [mac, name] : shown) {
      SCOPED_TRACE(mac);
      const int row = RowOf(list, mac);
      ASSERT_GE(row, 0);
      EXPECT_EQ(list.GetItemText(row, 1), name);
      const QRect rect = tree->visualItemRect(tree->topLevelItem(row));
      heights.push_back(rect.height());
      EXPECT_TRUE(tree->viewport()->rect().contains(rect)) << "row " << row << " out of view";
    }
    EXPECT_EQ(d.m_StatusLabel.GetWindowText(), L"5 Wireless Audio Adapters found");
    SaveScreenshot(d.GetSafeHwnd(), "hostile-device-names");

    // One line's height: that of the same rows when every device has a plain name.
    for (const DeviceConfig& device : devices)
      ASSERT_TRUE(m_Sim.UpdateDevice(device.mac, [](DeviceConfig& c) { c.name = "Plain"; }));
    QTest::mouseClick(d.m_BtnDiscover.GetSafeHwnd(), Qt::LeftButton);
    ASSERT_EQ(list.GetItemCount(), 5);
    const int lineHeight = list.GetRowHeight();
    EXPECT_GE(lineHeight, 32);
    for (int height : heights) EXPECT_EQ(height, lineHeight);
  });
  // The log reads the name with the NUL as the list does.
  EXPECT_GE(CountLog("MAC=020000000004, name=Attic, DownloadMode=0"), 1);
}

// An interface whose name is not UTF-8 is in the adapter pool, shown with its odd byte escaped,
// and discovery reaches the devices behind it through its real name.
TEST_F(MainDialogTest, AnAdapterWhoseNameIsNotUtf8IsListedAndReached) {
  const std::string odd =
      "n\xff"
      "0";
  ASSERT_TRUE(RunIp({"link", "set", "nep0", "down"}));
  ASSERT_TRUE(RunIp({"link", "set", "nep0", "name", odd}));
  ASSERT_TRUE(SetLinkUp(odd, true));
  unsigned char mac[6];
  ASSERT_TRUE(ReadMac(odd, mac));
  char macText[18];
  std::snprintf(macText, sizeof macText, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4],
                mac[5]);
  ASSERT_GE(App().m_NicPool.BuildNicPool(), 1);
  const std::wstring description = L"[n\\xff0] veth (" + Utf8ToWide(macText) + L")";
  const auto& pool = App().m_NicPool.m_List;
  EXPECT_EQ(std::count_if(pool.begin(), pool.end(), [&](const auto& item) { return item->Name == description; }), 1);
  Start({Kitchen()});
  RunMainDialog([&](CNepInstallerDlg& d) {
    EXPECT_EQ(d.m_ListDevices.GetItemCount(), 1);
    EXPECT_EQ(RowOf(d.m_ListDevices, "02:00:00:00:00:0A"), 0);
  });
  EXPECT_EQ(CountLog("Failed to open the network adapter"), 0);
  RunIp({"link", "del", odd});
}

}  // namespace
}  // namespace nep::test
