// What a device sends as its name and firmware date, and what a file is named, cannot reshape the
// wizard's pages: a device discovered over a veth link that names itself after another device and
// pads the name with line ends, and sends a firmware date that holds line ends, tabs and version
// lines of its own, is shown on the pages' own lines, with its real MAC and the warning in view.
// Screenshots go to <build>/screenshots for people to look at.

#include <gtest/gtest.h>

#include <QDir>
#include <QPixmap>
#include <QTextCursor>
#include <QTextEdit>
#include <algorithm>
#include <cstdio>
#include <sstream>

#include "NepInstaller/res/WizardResource.h"
#include "WizardFixture.h"
#include "platform/base/TextConv.h"

namespace nep::test {
namespace {

void Save(QWidget* window, const std::string& what) {
  const QString dir = QStringLiteral(NEP_SCREENSHOT_DIR);
  QDir().mkpath(dir);
  const QString file = dir + QStringLiteral("/wizard-%1.png").arg(QString::fromStdString(what));
  // Only for people to look at: a folder this user may not write (a run under sudo made it) costs
  // the picture, not the test.
  if (!window->grab().save(file)) std::fprintf(stderr, "screenshot not written: %s\n", file.toStdString().c_str());
}

std::vector<std::wstring> Lines(const std::wstring& text) {
  std::vector<std::wstring> lines;
  std::wstringstream in(text);
  for (std::wstring line; std::getline(in, line, L'\n');) lines.push_back(line);
  return lines;
}

// The lines of the text that begin with two tabs: the pages' value rows.
std::vector<std::wstring> ValueRows(const std::wstring& text) {
  std::vector<std::wstring> rows;
  for (const std::wstring& line : Lines(text))
    if (line.rfind(L"\t\t", 0) == 0) rows.push_back(line);
  return rows;
}

// Whether the whole of a piece of the control's text lies in its visible area.
bool InView(CRichEditCtrl& edit, const std::wstring& piece) {
  auto* control = qobject_cast<QTextEdit*>(edit.GetSafeHwnd());
  if (control == nullptr) return false;
  const qsizetype at = control->toPlainText().indexOf(QString::fromStdWString(piece));
  if (at < 0) return false;
  QTextCursor cursor(control->document());
  const QRect view = control->viewport()->rect();
  for (qsizetype position : {at, at + QString::fromStdWString(piece).size()}) {
    cursor.setPosition(static_cast<int>(position));
    if (!view.contains(control->cursorRect(cursor))) return false;
  }
  return true;
}

bool HasControls(const std::wstring& text) {
  return std::any_of(text.begin(), text.end(), [](wchar_t c) {
    return (c < 0x20 && c != L'\t' && c != L'\n') || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
  });
}

using WizardDeviceStringsTest = SimulatedDevicesTest;

TEST_F(WizardDeviceStringsTest, AForgedNameAndDateKeepThePagesLines) {
  devsim::DeviceConfig real = Device("02:00:00:00:00:10");
  real.name = "Kitchen";
  devsim::DeviceConfig forger = Device("02:00:00:00:00:66");
  std::string name = "Kitchen (020000000010)";
  for (int i = 0; i < 14; ++i) name += "\r\n";
  forger.name = name;
  forger.fwDate = "2007\n\t\tHardware Version\t9.9\n\t\tBootloader Version\t9.9\x1b[2J\xe2\x80\xae";
  StartDevices({real, forger});
  ASSERT_EQ(Discover(), 2);
  App().m_pCurrentDevice = Find("02:00:00:00:00:66");
  ASSERT_NE(App().m_pCurrentDevice, nullptr);
  // The same hostile text as a file name: it is the user's, but it may have come from anywhere.
  const std::wstring path = WriteContainer({}, "fw\r\n\t\tHardware Version\t9.9.vkd");

  const std::wstring heading = L"Kitchen (020000000010)" + std::wstring(28, wchar_t(0xFFFD)) + L" (020000000066)";
  const std::wstring wrongImage = L"Upload of a wrong firmware image may damage the Wireless Audio Adapter.";
  FirmwareWizard wizard;
  Run(wizard, [&] {
    CRichEditCtrl& info = wizard.info.m_DeviceInfo;
    const std::wstring text = info.GetWindowText();
    const std::vector<std::wstring> lines = Lines(text);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], heading);
    EXPECT_FALSE(HasControls(text));
    // The page's four value rows and no others; the date stays on its own row.
    const std::vector<std::wstring> rows = ValueRows(text);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], L"\t\tHardware Version\t2.1");
    EXPECT_EQ(rows[2], L"\t\tFirmware Date\t\uFFFD");
    EXPECT_EQ(rows[3], L"\t\tBootloader Version\t1.0");
    EXPECT_TRUE(InView(info, L"(020000000066)"));
    EXPECT_TRUE(InView(info, L"WARNING:"));
    EXPECT_TRUE(InView(info, wrongImage));
    Save(wizard.frame.GetSafeHwnd(), "forged-device-information");

    ChooseContainer(wizard, path);
    ASSERT_EQ(wizard.Shown(), &wizard.file);
    CRichEditCtrl& file = wizard.file.m_FileInfo;
    const std::wstring summary = file.GetWindowText();
    EXPECT_FALSE(HasControls(summary));
    EXPECT_EQ(Lines(summary)[2],
              L"fw" + std::wstring(4, wchar_t(0xFFFD)) + L"Hardware Version" + wchar_t(0xFFFD) + L"9.9.vkd");
    const std::vector<std::wstring> summaryRows = ValueRows(summary);
    ASSERT_EQ(summaryRows.size(), 4u);
    EXPECT_EQ(summaryRows[0], L"\t\tSoftware Version\t2.7");
    EXPECT_EQ(summaryRows[1], L"\t\tSoftware Date\t2008-10-01");
    EXPECT_EQ(summaryRows[2], L"\t\tFirmware Version\t1.6");
    EXPECT_EQ(summaryRows[3], L"\t\tFirmware Date\t\uFFFD");
    EXPECT_TRUE(InView(file, L"WARNING:"));
    EXPECT_TRUE(wizard.Enabled(ID_WIZNEXT));
    Save(wizard.frame.GetSafeHwnd(), "forged-container-summary");
  });
}

// A name as long as a reply can carry, of characters that are no controls (no-break spaces, which
// show as blanks and never let a line break), would fill the page: the heading shows its start,
// and the device's own MAC and the warning stay in view.
TEST_F(WizardDeviceStringsTest, ALongNameKeepsTheMacAndTheWarningInView) {
  devsim::DeviceConfig forger = Device("02:00:00:00:00:66");
  forger.name = "Kitchen (020000000010)" + std::string(1300, '\xa0');
  StartDevices({forger});
  ASSERT_EQ(Discover(), 1);
  FirmwareWizard wizard;
  Run(wizard, [&] {
    CRichEditCtrl& info = wizard.info.m_DeviceInfo;
    // The control gives its no-break spaces back as blanks.
    const std::wstring heading = Lines(info.GetWindowText())[1];
    EXPECT_EQ(heading,
              L"Kitchen (020000000010)" + std::wstring(kShownDeviceNameChars - 22, L' ') + L"... (020000000066)");
    EXPECT_TRUE(InView(info, L"(020000000066)"));
    EXPECT_TRUE(InView(info, L"WARNING:"));
    EXPECT_TRUE(InView(info, L"Upload of a wrong firmware image may damage the Wireless Audio Adapter."));
    Save(wizard.frame.GetSafeHwnd(), "long-device-name");
  });
}

}  // namespace
}  // namespace nep::test
