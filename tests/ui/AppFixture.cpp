/*
 * Fixture for the installer's user interface. SetUp gives each test a temporary directory as
 * XDG_CONFIG_HOME, raises trace output to verbose and builds a CNepInstallerApp; TearDown drops
 * the app before the directory and the variable. The free helpers drive the Qt tree widget behind
 * a list control with mouse clicks at computed points and key presses.
 */
#include "AppFixture.h"

#include <QStyle>
#include <QTest>
#include <QTreeWidget>
#include <cstdlib>

#include "netsupport/NepiSupp.h"
#include "platform/base/TextConv.h"
#include "trace/QVDebug.h"

namespace nep::test {

void AppTest::SetUp() {
  m_Dir = std::make_unique<ScopedTempDir>();
  // Configuration the app reads or writes stays inside the test's directory.
  setenv("XDG_CONFIG_HOME", ConfigDir().c_str(), 1);
  // Detail lines (levels 5 to 7) are part of what the tests read.
  QVDebugSetVerboseLevel(TRACE_VERBOSE);
  MakeApp(L"NepInstaller");
}

void AppTest::TearDown() {
  // The app goes before the directory it may still use.
  m_App.reset();
  m_Dir.reset();
  unsetenv("XDG_CONFIG_HOME");
}

void AppTest::MakeApp(const wchar_t* name) {
  // The old app is dropped before the new one is built, so two never exist at once.
  m_App.reset();
  LocalizeSetup setup;
  setup.ModuleDir = Utf8ToWide(ModuleDir());
  setup.RegisterFileType = false;
  m_App = std::make_unique<CNepInstallerApp>(setup, name);
}

void AppTest::RunMainDialog(const std::function<void(CNepInstallerDlg&)>& action) {
  CNepInstallerDlg dialog;
  App().m_pMainWnd = &dialog;
  // Runs the action once the dialog is modal, then closes it so DoModal returns.
  m_Ui.WhenModal(IDD_NEPINSTALLER_DIALOG, [&](CDialog& d) {
    action(static_cast<CNepInstallerDlg&>(d));
    d.EndDialog(IDCANCEL);
  });
  dialog.DoModal();
  App().m_pMainWnd = nullptr;
}

std::vector<std::string> AppTest::LogLines() const { return ReadLogLines(m_Dir->File("NEPI.Log")); }

int AppTest::CountLog(const std::string& text) const {
  int n = 0;
  for (const auto& line : LogLines())
    if (line.find(text) != std::string::npos) ++n;
  return n;
}

int RowOf(CListCtrl& list, const std::string& mac) {
  for (int row = 0; row < list.GetItemCount(); ++row)
    if (list.GetItemText(row, 0) == Utf8ToWide(mac)) return row;
  return -1;
}

void ClickRow(CListCtrl& list, int row) {
  auto* tree = qobject_cast<QTreeWidget*>(list.GetSafeHwnd());
  const QRect rect = tree->visualItemRect(tree->topLevelItem(row));
  // 200 pixels in from the row's left edge, on the row's text rather than its check box.
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(rect.left() + 200, rect.center().y()));
}

void ClickCheckBox(CListCtrl& list, int row) {
  auto* tree = qobject_cast<QTreeWidget*>(list.GetSafeHwnd());
  const QRect rect = tree->visualItemRect(tree->topLevelItem(row));
  // Half the indicator width plus 4 lands on the check box at the row's start.
  const int x = tree->style()->pixelMetric(QStyle::PM_IndicatorWidth) / 2 + 4;
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(x, rect.center().y()));
}

void PressKey(CWnd& control, int key) {
  // Focus first, so the key reaches this control.
  control.GetSafeHwnd()->setFocus();
  QTest::keyClick(control.GetSafeHwnd(), static_cast<Qt::Key>(key));
}

}  // namespace nep::test
