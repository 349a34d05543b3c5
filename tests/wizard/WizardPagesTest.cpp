// The device information and container summary pages on real widgets: what they show and how it is
// formatted, the open-file dialog, the hardware check with its override and refusals, the notices
// by version, and the CNE box of engineering mode. No device is reached here.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QImage>
#include <QTest>
#include <filesystem>

#include "NepInstaller/res/WizardResource.h"
#include "WizardFixture.h"
#include "platform/base/TextConv.h"
#include "platform/ui/qt/DialogUnits.h"
#include "platform/ui/qt/Fonts.h"

namespace nep::test {
namespace {

const std::wstring kWarning = L"WARNING:";
const std::wstring kError = L"ERROR:";
const std::wstring kNotice4004 = L"Upload of a wrong firmware image may damage the Wireless Audio Adapter.";
const std::wstring kNotice4008 =
    L"Once started, the upload cannot be interrupted or aborted, in order to ensure the integrity of the Wireless "
    L"Audio Adapter.";
const std::wstring kNotice4033 =
    L"Configuration data (IP address, WEP key etc.) will be erased. After finishing the Firmware upload you need to "
    L"re-configure the NEP.";
const std::wstring kNotice4034 = L"The software version will be downgraded to a prior version.";
const std::wstring kRefusal4032 = L"ERROR: the selected file appears to be incompatible with the selected hardware";

bool Has(const std::wstring& text, const std::wstring& part) { return text.find(part) != std::wstring::npos; }

// The formats shown at a piece of a page's text (its first character, and its last).
struct Shown {
  bool bold;
  COLORREF color;
  bool centred;
};
Shown At(CRichEditCtrl& edit, const std::wstring& piece, std::size_t from = 0) {
  const std::wstring text = edit.GetWindowText();
  const std::size_t at = text.find(piece, from);
  EXPECT_NE(at, std::wstring::npos) << WideToUtf8(piece);
  if (at == std::wstring::npos) return {};
  const long first = static_cast<long>(at);
  const long last = static_cast<long>(at + piece.size() - 1);
  const CHARFORMAT2 a = edit.GetCharFormatAt(first);
  const CHARFORMAT2 b = edit.GetCharFormatAt(last);
  EXPECT_EQ(a.dwEffects & CFE_BOLD, b.dwEffects & CFE_BOLD) << WideToUtf8(piece);
  EXPECT_EQ(a.crTextColor, b.crTextColor) << WideToUtf8(piece);
  EXPECT_EQ(edit.GetParagraphAlignmentAt(first), edit.GetParagraphAlignmentAt(last)) << WideToUtf8(piece);
  return {(a.dwEffects & CFE_BOLD) != 0, a.crTextColor, edit.GetParagraphAlignmentAt(first) == PFA_CENTER};
}
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);

using PageTest = WizardTest;

// One device: the six pieces in order, the MAC bare, absent versions as -1.-1, the name line bold
// and centred, the warning word bold red, text 4004 centred, the value lines left in the face and
// size of the page.
TEST_F(PageTest, DeviceInformationOfOneDevice) {
  CNepItem* device = AddDevice(L"001122AABBCC", 2, 3);
  device->BootloaderMajor = -1;
  device->BootloaderMinor = -1;
  FirmwareWizard wizard;
  Run(wizard, [&] {
    CRichEditCtrl& edit = wizard.info.m_DeviceInfo;
    EXPECT_EQ(edit.GetWindowText(),
              L"\nKitchen (001122AABBCC)\n\n\n\t\tHardware Version\t2.3\n\t\tFirmware Version\t1.6\n"
              L"\t\tFirmware Date\t2007-03-15\n\t\tBootloader Version\t-1.-1\n\n\n\n\n\tWARNING:\n\n" +
                  kNotice4004 + L"\n");
    const Shown name = At(edit, L"Kitchen (001122AABBCC)");
    EXPECT_TRUE(name.bold && name.centred);
    EXPECT_EQ(name.color, kBlack);
    const Shown warning = At(edit, kWarning);
    EXPECT_TRUE(warning.bold && warning.centred);
    EXPECT_EQ(warning.color, kRed);
    const Shown notice = At(edit, kNotice4004);
    EXPECT_TRUE(!notice.bold && notice.centred);
    const Shown value = At(edit, L"Firmware Version\t1.6");
    EXPECT_TRUE(!value.bold && !value.centred);
    // All of it in the page's face at 10 points (200 twips), the warning word too.
    const CHARFORMAT2 face = edit.GetCharFormatAt(static_cast<long>(edit.GetWindowText().find(L"Firmware Date")));
    const CHARFORMAT2 word = edit.GetCharFormatAt(static_cast<long>(edit.GetWindowText().find(kWarning)));
    EXPECT_EQ(face.yHeight, MulDiv(TwipsToPixels(200), 1440, kLogicalDpi));
    EXPECT_EQ(word.yHeight, face.yHeight);
    EXPECT_EQ(QString::fromStdWString(face.szFaceName), MapFontFace(L"Arial Unicode MS"));
    // With no line wrapped, the lines stand where the layout expects them: the warning on line 12.
    EXPECT_EQ(edit.LineIndex(12), static_cast<int>(edit.GetWindowText().find(L"\tWARNING:")));
    // Outside engineering mode the override box is never there.
    EXPECT_FALSE(wizard.Visible(wizard.info.m_OverrideHwCheck));
    EXPECT_EQ(wizard.info.m_OverrideHwCheck.GetCheck(), BST_UNCHECKED);
  });
}

// A name long enough to wrap, yet short enough to be shown whole, pushes the lines down; the
// formats still land on their pieces.
TEST_F(PageTest, FormatsFollowTheirPiecesWhenLinesWrap) {
  CNepItem* device = AddDevice(L"001122AABBCC", 2, 3);
  device->Name = std::wstring(24, L'W') + L" " + std::wstring(24, L'M');
  FirmwareWizard wizard;
  Run(wizard, [&] {
    CRichEditCtrl& edit = wizard.info.m_DeviceInfo;
    ASSERT_NE(edit.LineIndex(12), static_cast<int>(edit.GetWindowText().find(L"\tWARNING:")));
    EXPECT_TRUE(At(edit, device->Name + L" (001122AABBCC)").bold);
    const Shown warning = At(edit, kWarning);
    EXPECT_TRUE(warning.bold && warning.centred);
    EXPECT_EQ(warning.color, kRed);
    EXPECT_FALSE(At(edit, L"Bootloader Version").bold);
  });
}

// A device's name comes from the network and a file name from the user: a carriage return with a
// line feed in either is shown as two replacement characters on the piece's own line, and the
// formats after it still land on their pieces, whole.
TEST_F(PageTest, FormatsFollowTheirPiecesAfterACarriageReturnAndLineFeed) {
  CNepItem* device = AddDevice(L"001122AABBCC", 2, 3, 2, 4);
  device->Name = L"Kit\r\nchen";
  const std::wstring path = WriteContainer({}, "fw\r\n2.vkd");
  FirmwareWizard wizard;
  Run(wizard, [&] {
    CRichEditCtrl& info = wizard.info.m_DeviceInfo;
    EXPECT_TRUE(At(info, L"Kit\uFFFD\uFFFDchen (001122AABBCC)").bold);
    const Shown warning = At(info, kWarning);
    EXPECT_TRUE(warning.bold && warning.centred);
    EXPECT_EQ(warning.color, kRed);
    EXPECT_FALSE(At(info, kNotice4004).bold);

    ChooseContainer(wizard, path);
    CRichEditCtrl& file = wizard.file.m_FileInfo;
    EXPECT_TRUE(At(file, L"fw\uFFFD\uFFFD2.vkd").centred);
    EXPECT_TRUE(At(file, L"Current Firmware Version").bold);
    const Shown word = At(file, kWarning);
    EXPECT_TRUE(word.bold && word.centred);
    EXPECT_EQ(word.color, kRed);
    EXPECT_FALSE(At(file, kNotice4008).bold);
  });
}

// Engineering mode with three marked devices: the count line in bold, centred, and the first marked
// device in list order becomes current even when another row was clicked last; the override box
// shows, clear.
TEST_F(PageTest, SeveralMarkedDevicesShowTheirCount) {
  AddDevice(L"000000000001", 2, 1);
  CNepItem* b = AddDevice(L"000000000002", 2, 1);
  CNepItem* c = AddDevice(L"000000000003", 2, 1);
  CNepItem* d = AddDevice(L"000000000004", 2, 1);
  Mark({b, c, d});
  App().m_pCurrentDevice = d;
  FirmwareWizard wizard;
  Run(wizard, [&] {
    CRichEditCtrl& edit = wizard.info.m_DeviceInfo;
    EXPECT_EQ(edit.GetWindowText(), L"\nMultiple devices (3) for Update selected\n\n");
    const Shown count = At(edit, L"Multiple devices (3) for Update selected");
    EXPECT_TRUE(count.bold && count.centred);
    EXPECT_EQ(App().m_pCurrentDevice, b);
    EXPECT_TRUE(wizard.Visible(wizard.info.m_OverrideHwCheck));
    EXPECT_EQ(wizard.info.m_OverrideHwCheck.GetCheck(), BST_UNCHECKED);
    // The box stands on the page's white, as the page's other controls do.
    QWidget* box = wizard.info.m_OverrideHwCheck.GetSafeHwnd();
    EXPECT_EQ(box->grab().toImage().pixelColor(box->width() - 2, box->height() / 2), QColor(Qt::white));
  });
}

// Next asks for the container in the open-file dialog (owned by the main window); Cancel there
// keeps the wizard on page 1 with the path as it was, and Next asks again; OK stores the path as
// typed, also of a file that does not exist.
TEST_F(PageTest, NextAsksForTheContainer) {
  AddDevice(L"001122AABBCC", 2, 3);
  App().m_Firmware.m_FilePath = L"/earlier.vkd";
  CWnd mainWindow;
  AfxSetMainWnd(&mainWindow);
  FirmwareWizard wizard;
  const std::wstring typed = Utf8ToWide(Dir()) + L"/typed-but-missing.vkd";
  Run(wizard, [&] {
    m_User.AnswerFileDialog(IDCANCEL);
    wizard.Click(ID_WIZNEXT);
    EXPECT_EQ(wizard.Shown(), &wizard.info);
    EXPECT_EQ(App().m_Firmware.m_FilePath, L"/earlier.vkd");
    ChooseContainer(wizard, typed);
    EXPECT_EQ(wizard.Shown(), &wizard.file);
    EXPECT_EQ(App().m_Firmware.m_FilePath, typed);
  });
  AfxSetMainWnd(nullptr);
  const auto dialogs = m_User.FileDialogs();
  ASSERT_EQ(dialogs.size(), 2u);
  for (const auto& d : dialogs) {
    EXPECT_TRUE(d.Request.OpenFileDialog);
    EXPECT_EQ(d.Request.DefExt, L"vkd");
    EXPECT_EQ(d.Request.FileName, L"");
    EXPECT_EQ(d.Request.Filter, L"Firmware (*.vkd)|*.vkd||");
    EXPECT_TRUE(d.Request.Flags & OFN_HIDEREADONLY);
    EXPECT_FALSE(d.Request.Flags & OFN_FILEMUSTEXIST);
    EXPECT_EQ(d.Request.Owner, &mainWindow);
  }
}

// F1 on a page reaches the application's help: there is no help file beside the executable, and
// the box says which file was looked for; the wizard stays on its page.
TEST_F(PageTest, HelpKeyNamesTheMissingHelpFile) {
  AddDevice(L"001122AABBCC", 2, 3);
  FirmwareWizard wizard;
  m_User.AnswerBoxes({IDOK});
  Run(wizard, [&] {
    QWidget* window = wizard.frame.GetSafeHwnd();
    QTest::keyClick(window->focusWidget() != nullptr ? window->focusWidget() : window, Qt::Key_F1);
    EXPECT_EQ(wizard.Shown(), &wizard.info);
    EXPECT_TRUE(wizard.frame.IsModalLoopRunning());
  });
  const std::vector<RecordedBox> boxes = m_User.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  const std::string executable = std::filesystem::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(boxes[0].Text, L"Cannot find the help file " + Utf8ToWide(executable) + L".HLP.");
  EXPECT_EQ(boxes[0].Caption, App().m_pszAppName);
}

// Cancel on page 1 or 2 ends the wizard with IDCANCEL and no update started.
TEST_F(PageTest, CancelOnTheFirstTwoPagesStartsNoUpdate) {
  AddDevice(L"001122AABBCC", 2, 3);
  const std::wstring path = WriteContainer({});
  for (int page : {1, 2}) {
    SCOPED_TRACE(page);
    FirmwareWizard wizard;
    EXPECT_EQ(Run(wizard,
                  [&] {
                    if (page == 2) ChooseContainer(wizard, path);
                    EXPECT_TRUE(wizard.Enabled(IDCANCEL));
                    wizard.Click(IDCANCEL);
                  }),
              IDCANCEL);
    EXPECT_EQ(wizard.frame.m_bUpdateStarted, FALSE);
    EXPECT_EQ(App().m_Firmware.m_NicOpened, FALSE);
  }
}

// The hardware check: the container's id must equal the device's hardware major version and its
// revision must not exceed the container's; the first page's override box (engineering mode) lets
// a misfit through. A refused container shows ERROR: and text 4032 and blocks Next; an accepted
// one leaves Back, Next and Cancel enabled.
TEST_F(PageTest, HardwareCheckAcceptsAndRefuses) {
  struct Case {
    const char* what;
    int hwMajor, hwMinor;
    bool engineering, overrideBox;
    bool accepted;
  } cases[] = {
      {"2.3 fits 2/3", 2, 3, false, false, true},       {"2.0 fits 2/3", 2, 0, false, false, true},
      {"2.4 is too new", 2, 4, false, false, false},    {"3.0 is another id", 3, 0, false, false, false},
      {"2.4 overridden", 2, 4, true, true, true},       {"3.0 overridden", 3, 0, true, true, true},
      {"2.4 not overridden", 2, 4, true, false, false}, {"-1.-1 never fits id 2", -1, -1, false, false, false},
  };
  const std::wstring path = WriteContainer({});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    App().m_DeviceList.clear();
    App().m_pCurrentDevice = nullptr;
    CNepItem* device = AddDevice(L"001122AABBCC", c.hwMajor, c.hwMinor);
    App().m_bEngineeringMode = FALSE;
    if (c.engineering) Mark({device});
    FirmwareWizard wizard;
    Run(wizard, [&] {
      if (c.overrideBox) wizard.info.m_OverrideHwCheck.Click();
      ChooseContainer(wizard, path);
      ASSERT_EQ(wizard.Shown(), &wizard.file);
      const std::wstring text = wizard.file.m_FileInfo.GetWindowText();
      EXPECT_EQ(wizard.Enabled(ID_WIZNEXT), c.accepted);
      EXPECT_TRUE(wizard.Enabled(ID_WIZBACK));
      EXPECT_TRUE(wizard.Enabled(IDCANCEL));
      EXPECT_FALSE(wizard.Enabled(ID_WIZFINISH));
      EXPECT_EQ(Has(text, kRefusal4032), !c.accepted);
      EXPECT_EQ(Has(text, L"\n" + kWarning + L"\n"), c.accepted);
      EXPECT_EQ(Has(text, L"\n" + kError + L"\n"), !c.accepted);
      // The warning word is the red one, whichever it is.
      const std::wstring& wordText = c.accepted ? kWarning : kError;
      const Shown word = At(wizard.file.m_FileInfo, wordText, text.find(L"\n" + wordText + L"\n"));
      EXPECT_EQ(word.color, kRed);
      // Refused: Next stays off; Back to page 1 and Next again checks anew.
      if (!c.accepted) {
        wizard.Click(ID_WIZNEXT);
        EXPECT_EQ(wizard.Shown(), &wizard.file);
      }
    });
  }
}

// A container that cannot be read is refused like an incompatible one, also with the override box
// ticked, and reading it never waits (a FIFO is not opened).
TEST_F(PageTest, UnreadableContainersAreRefused) {
  CNepItem* device = AddDevice(L"001122AABBCC", 2, 3);
  Mark({device});
  Container shortOne;
  shortOne.fileBytes = 95;
  const std::string fifo = Dir() + "/pipe.vkd";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = Dir() + "/folder.vkd";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  struct Case {
    const char* what;
    std::wstring path;
  } cases[] = {
      {"missing", Utf8ToWide(Dir()) + L"/missing.vkd"},
      {"95 bytes", WriteContainer(shortOne, "short.vkd")},
      {"FIFO", Utf8ToWide(fifo)},
      {"directory", Utf8ToWide(folder)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FirmwareWizard wizard;
    Run(wizard, [&] {
      wizard.info.m_OverrideHwCheck.Click();
      ChooseContainer(wizard, c.path);
      ASSERT_EQ(wizard.Shown(), &wizard.file);
      const std::wstring text = wizard.file.m_FileInfo.GetWindowText();
      EXPECT_FALSE(wizard.Enabled(ID_WIZNEXT));
      EXPECT_TRUE(Has(text, kRefusal4032));
      EXPECT_TRUE(Has(text, L"\n" + kError + L"\n"));
      // Nothing of the container is shown but its name.
      const std::size_t slash = c.path.find_last_of(L'/');
      EXPECT_TRUE(Has(text, L"\n" + c.path.substr(slash + 1) + L"\n"));
      EXPECT_TRUE(Has(text, L"\t\tSoftware Version\t\n\t\tSoftware Date\t\n"));
      EXPECT_FALSE(wizard.Visible(wizard.file.m_SkipCneCheck));
    });
  }
}

// A container whose file name is no UTF-8 is read by the bytes of its name, as the file dialog
// hands it over: the summary accepts it like any other.
TEST_F(PageTest, ContainerNameThatIsNoUtf8IsRead) {
  AddDevice(L"001122AABBCC", 2, 3);
  const std::wstring path = WriteContainer({}, "fw-\xFF\xE9t\xC3.vkd");
  FirmwareWizard wizard;
  Run(wizard, [&] {
    ChooseContainer(wizard, path);
    ASSERT_EQ(wizard.Shown(), &wizard.file);
    const std::wstring text = wizard.file.m_FileInfo.GetWindowText();
    EXPECT_TRUE(wizard.Enabled(ID_WIZNEXT));
    EXPECT_FALSE(Has(text, kRefusal4032));
    EXPECT_EQ(App().m_Firmware.m_FilePath, path);
  });
}

// A container that does not fit its file is refused as the download would refuse it, also with the
// override box ticked: a section that runs past the end of the file, a file of 2 GiB or more. What
// its header says is shown.
TEST_F(PageTest, ContainersThatDoNotFitTheirFileAreRefused) {
  CNepItem* device = AddDevice(L"001122AABBCC", 2, 3);
  Mark({device});
  Container cut;
  cut.imageBytes = 3000;
  cut.fileBytes = kVkdHeaderBytes + 2999;
  const std::wstring big = WriteContainer({}, "big.vkd");
  std::error_code error;
  std::filesystem::resize_file(Dir() + "/big.vkd", std::uintmax_t{1} << 31, error);
  ASSERT_FALSE(error) << "no sparse file of 2 GiB here: " << error.message();
  struct Case {
    const char* what;
    std::wstring path;
  } cases[] = {
      {"image one byte past the end", WriteContainer(cut, "cut.vkd")},
      {"2 GiB", big},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FirmwareWizard wizard;
    Run(wizard, [&] {
      wizard.info.m_OverrideHwCheck.Click();
      ChooseContainer(wizard, c.path);
      ASSERT_EQ(wizard.Shown(), &wizard.file);
      const std::wstring text = wizard.file.m_FileInfo.GetWindowText();
      EXPECT_FALSE(wizard.Enabled(ID_WIZNEXT));
      EXPECT_TRUE(Has(text, kRefusal4032));
      EXPECT_TRUE(Has(text, L"\n" + kError + L"\n"));
      EXPECT_TRUE(Has(text, L"\t\tSoftware Version\t2.7\n\t\tSoftware Date\t2008-10-01\n"));
      EXPECT_FALSE(wizard.Visible(wizard.file.m_SkipCneCheck));
    });
  }
  // The same container whole is accepted.
  cut.fileBytes = kVkdHeaderBytes + 3000;
  FirmwareWizard wizard;
  Run(wizard, [&] {
    ChooseContainer(wizard, WriteContainer(cut, "whole.vkd"));
    EXPECT_TRUE(wizard.Enabled(ID_WIZNEXT));
    EXPECT_FALSE(Has(wizard.file.m_FileInfo.GetWindowText(), kRefusal4032));
  });
  std::filesystem::remove(Dir() + "/big.vkd");
}

// Several marked devices: every one must have the container's hardware id, and (as the download
// only traces a misfit) in engineering mode every one's revision is checked too, not only the
// current device's. The text has no device lines and ends with ERROR: and the refusal.
TEST_F(PageTest, SeveralMarkedDevicesAreCheckedEach) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> hardware;  // of the three marked devices, in list order
    bool overrideBox;
    bool accepted;
  } cases[] = {
      {"ids 2, 2, 3", {{2, 0}, {2, 0}, {3, 0}}, false, false},
      {"ids 2, 2, 3 with the first too new", {{2, 9}, {2, 0}, {3, 0}}, false, false},
      {"revisions 1, 1, 5", {{2, 1}, {2, 1}, {2, 5}}, false, false},
      {"revisions 1, 1, 5 overridden", {{2, 1}, {2, 1}, {2, 5}}, true, true},
      {"all fit", {{2, 0}, {2, 3}, {2, 1}}, false, true},
  };
  const std::wstring path = WriteContainer({});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    App().m_DeviceList.clear();
    App().m_pCurrentDevice = nullptr;
    AddDevice(L"0000000000FF", 7, 7);  // not marked: never looked at
    std::vector<CNepItem*> marked;
    for (std::size_t i = 0; i < c.hardware.size(); ++i)
      marked.push_back(AddDevice(L"00000000000" + std::to_wstring(i), c.hardware[i].first, c.hardware[i].second));
    Mark(marked);
    FirmwareWizard wizard;
    Run(wizard, [&] {
      if (c.overrideBox) wizard.info.m_OverrideHwCheck.Click();
      ChooseContainer(wizard, path);
      const std::wstring text = wizard.file.m_FileInfo.GetWindowText();
      EXPECT_EQ(wizard.Enabled(ID_WIZNEXT), c.accepted);
      EXPECT_FALSE(Has(text, L"Current Firmware Version"));
      EXPECT_FALSE(Has(text, kNotice4008));
      const std::wstring tail = L"\t\tSoftware Date\t2008-10-01\n";
      if (c.accepted) {
        EXPECT_TRUE(text.ends_with(tail)) << WideToUtf8(text);
      } else {
        EXPECT_TRUE(text.ends_with(tail + L"ERROR:\n\n\n" + kRefusal4032)) << WideToUtf8(text);
      }
    });
  }
}

// The notices outside engineering mode, by the device's firmware major version d and the
// container's software major version s (both unsigned): 4033 when they differ or s is all ones,
// 4034 when s is below d.
TEST_F(PageTest, NoticesByVersion) {
  struct Case {
    int device;
    std::int32_t software;
    bool erased, downgraded;
  } cases[] = {
      {2, 2, false, false}, {3, 2, true, true}, {2, 3, true, false}, {-1, 2, true, true}, {-1, -1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.device << " / " << c.software);
    App().m_DeviceList.clear();
    App().m_pCurrentDevice = nullptr;
    AddDevice(L"001122AABBCC", 2, 3, c.device, 4);
    Container container;
    container.softwareMajor = c.software;
    const std::wstring path = WriteContainer(container);
    FirmwareWizard wizard;
    Run(wizard, [&] {
      ChooseContainer(wizard, path);
      std::wstring notices = kNotice4008;
      if (c.erased) notices += L"\n" + kNotice4033;
      if (c.downgraded) notices += L"\n" + kNotice4034;
      const std::wstring text = wizard.file.m_FileInfo.GetWindowText();
      EXPECT_TRUE(text.ends_with(L"\n" + kWarning + L"\n" + notices)) << WideToUtf8(text);
      // Every notice paragraph is centred, not bold.
      for (const std::wstring* n : {&kNotice4008, &kNotice4033, &kNotice4034}) {
        if (!Has(text, *n)) continue;
        const Shown shown = At(wizard.file.m_FileInfo, *n);
        EXPECT_TRUE(shown.centred && !shown.bold);
      }
    });
  }
}

// The whole text of one device: the heading and "Current Firmware Version" bold and centred, the
// file name centred (cut after 50 characters), the versions and dates from the header and the
// device, the date bytes shown as YYYY-MM-DD.
TEST_F(PageTest, SummaryTextAndItsFormats) {
  AddDevice(L"001122AABBCC", 2, 3, 2, 4);
  const std::string fifty(46, 'n');  // with ".vkd": 50 characters
  struct Case {
    std::string file;
    std::wstring shown;
  } cases[] = {
      {fifty + ".vkd", Utf8ToWide(fifty) + L".vkd"},
      {"x" + fifty + ".vkd", L"x" + Utf8ToWide(fifty) + L".vk..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::wstring path = WriteContainer({}, c.file);
    FirmwareWizard wizard;
    Run(wizard, [&] {
      ChooseContainer(wizard, path);
      CRichEditCtrl& edit = wizard.file.m_FileInfo;
      EXPECT_EQ(edit.GetWindowText(), L"\nFile about to be uploaded:\n" + c.shown +
                                          L"\n\n\t\tSoftware Version\t2.7\n\t\tSoftware Date\t2008-10-01\n"
                                          L"\nCurrent Firmware Version\n\n\t\tFirmware Version\t2.4\n"
                                          L"\t\tFirmware Date\t2007-03-15\n\n" +
                                          kWarning + L"\n" + kNotice4008);
      const Shown heading = At(edit, L"File about to be uploaded:");
      EXPECT_TRUE(heading.bold && heading.centred);
      const Shown name = At(edit, c.shown);
      EXPECT_TRUE(!name.bold && name.centred);
      const Shown current = At(edit, L"Current Firmware Version");
      EXPECT_TRUE(current.bold && current.centred);
      const Shown value = At(edit, L"Software Date\t2008-10-01");
      EXPECT_TRUE(!value.bold && !value.centred);
      EXPECT_EQ(value.color, kBlack);
    });
  }
}

// Engineering mode: no notices; after acceptance the CNE box is there and clear, ticking it tells
// the firmware object to leave the CNE data out, and showing the page again clears both.
TEST_F(PageTest, SkipCneBoxOfEngineeringMode) {
  CNepItem* device = AddDevice(L"001122AABBCC", 2, 3);
  Mark({device});
  const std::wstring path = WriteContainer({});
  FirmwareWizard wizard;
  Run(wizard, [&] {
    ChooseContainer(wizard, path);
    const std::wstring text = wizard.file.m_FileInfo.GetWindowText();
    EXPECT_TRUE(text.ends_with(L"\n" + kWarning + L"\n")) << WideToUtf8(text);
    EXPECT_TRUE(wizard.Visible(wizard.file.m_SkipCneCheck));
    EXPECT_EQ(wizard.file.m_SkipCneCheck.GetCheck(), BST_UNCHECKED);
    EXPECT_EQ(App().m_Firmware.m_SkipCne, FALSE);
    wizard.file.m_SkipCneCheck.Click();
    EXPECT_EQ(App().m_Firmware.m_SkipCne, TRUE);
    wizard.Click(ID_WIZBACK);
    EXPECT_EQ(wizard.Shown(), &wizard.info);
    EXPECT_FALSE(wizard.Enabled(ID_WIZBACK));
    ChooseContainer(wizard, path);
    EXPECT_EQ(wizard.file.m_SkipCneCheck.GetCheck(), BST_UNCHECKED);
    EXPECT_EQ(App().m_Firmware.m_SkipCne, FALSE);
  });
}

// Back from page 2 rebuilds page 1's text and keeps the override box as the user left it; a changed
// override takes effect when page 2 is shown again.
TEST_F(PageTest, BackRebuildsTheFirstPageAndKeepsItsBox) {
  CNepItem* device = AddDevice(L"001122AABBCC", 2, 4);
  Mark({device});
  const std::wstring path = WriteContainer({});
  FirmwareWizard wizard;
  Run(wizard, [&] {
    ChooseContainer(wizard, path);
    EXPECT_FALSE(wizard.Enabled(ID_WIZNEXT));
    wizard.Click(ID_WIZBACK);
    device->Name = L"Renamed";
    wizard.info.m_OverrideHwCheck.Click();
    wizard.Click(ID_WIZBACK);  // off on the first page: nothing happens
    EXPECT_TRUE(Has(wizard.info.m_DeviceInfo.GetWindowText(), L"Kitchen"));
    ChooseContainer(wizard, path);
    EXPECT_TRUE(wizard.Enabled(ID_WIZNEXT));
    wizard.Click(ID_WIZBACK);
    EXPECT_EQ(wizard.info.m_OverrideHwCheck.GetCheck(), BST_CHECKED);
    EXPECT_TRUE(Has(wizard.info.m_DeviceInfo.GetWindowText(), L"Renamed"));
  });
}

// Engineering mode with no device marked: no download runs, and the result page follows with an
// empty list and its Show Logfile button.
TEST_F(PageTest, EngineeringModeWithoutMarkedDevicesUpdatesNothing) {
  AddDevice(L"001122AABBCC", 2, 3);
  Mark({});
  const std::wstring path = WriteContainer({});
  FirmwareWizard wizard;
  Run(wizard, [&] {
    ChooseContainer(wizard, path);
    ASSERT_TRUE(wizard.Enabled(ID_WIZNEXT));
    wizard.Click(ID_WIZNEXT);
    ASSERT_EQ(wizard.Shown(), &wizard.finish);
    EXPECT_EQ(wizard.finish.m_ResultList.GetCount(), 0);
    EXPECT_TRUE(wizard.Visible(wizard.finish.m_ResultList));
    EXPECT_TRUE(wizard.Visible(wizard.finish.m_ShowLogfileButton));
    EXPECT_FALSE(wizard.Enabled(ID_WIZBACK));
    EXPECT_TRUE(wizard.Enabled(ID_WIZFINISH));
  });
  EXPECT_EQ(wizard.frame.m_bUpdateStarted, TRUE);
  EXPECT_EQ(App().m_Firmware.m_NicOpened, FALSE);
  EXPECT_TRUE(m_User.Boxes().empty());
}

}  // namespace
}  // namespace nep::test
