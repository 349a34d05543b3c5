// The self-painted label: the rules of its flags, and what it paints (background, font, colour,
// alignment, plain text) on a real widget.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFontMetrics>
#include <QImage>
#include <QWidget>

#include "NepInstaller/FontStatic.h"
#include "ScriptedUi.h"
#include "platform/ui/qt/Dialog.h"
#include "platform/ui/qt/Fonts.h"

namespace nep::test {
namespace {

constexpr UINT kLabelDialog = 9201;
constexpr int kLabel = 1003;

const DialogTemplate kDialog = {kLabelDialog,
                                L"Label",
                                330,
                                40,
                                L"MS Shell Dlg",
                                8,
                                WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                                0,
                                {{kLabel, ControlKind::Static, L"Static", 4, 4, 322, 20, WS_VISIBLE | SS_LEFT}}};
const DialogTemplateResource kDialogResource(kDialog);

// A label whose font can never be made.
class CFontlessStatic : public CFontStatic {
 protected:
  BOOL CreatePaintFont(QFont*) const override { return FALSE; }
};

class CLabelDialog : public CDialog {
 public:
  explicit CLabelDialog(CFontStatic& label) : CDialog(kLabelDialog), m_Label(label) {}
  void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, kLabel, m_Label); }
  CFontStatic& m_Label;
};

// Runs the label's dialog with the action inside its loop.
void WithLabel(CFontStatic& label, CScriptedUi& ui, const std::function<void(CLabelDialog&)>& action) {
  CLabelDialog dialog(label);
  ui.WhenModal(kLabelDialog, [&](CDialog& d) {
    action(static_cast<CLabelDialog&>(d));
    d.EndDialog(IDOK);
  });
  dialog.DoModal();
}

QImage Paint(CFontStatic& label) { return label.GetSafeHwnd()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

// The columns that hold pixels of another colour than the background (the ink), as [first, last].
std::pair<int, int> InkColumns(const QImage& image, const QColor& background) {
  int first = -1, last = -1;
  for (int x = 0; x < image.width(); ++x)
    for (int y = 0; y < image.height(); ++y)
      if (image.pixelColor(x, y) != background) {
        if (first < 0) first = x;
        last = x;
        break;
      }
  return {first, last};
}

int InkRows(const QImage& image, const QColor& background) {
  int first = -1, last = -1;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y) != background) {
        if (first < 0) first = y;
        last = y;
        break;
      }
  return first < 0 ? 0 : last - first + 1;
}

TEST(FontStatic, StyleBitsOnlySwitchOnAndTheAlignmentIsSetAnew) {
  struct Step {
    BYTE flags;
    BYTE bold, italic, underline, strikeOut, antialias;
    BYTE left, center, right;
  } steps[] = {
      {0x01, 1, 0, 0, 0, 0, 1, 0, 0},  // bold, left-aligned
      {0x00, 1, 0, 0, 0, 0, 1, 0, 0},  // still bold
      {0xA0, 1, 0, 0, 0, 0, 0, 1, 0},  // centred wins over right
      {0x80, 1, 0, 0, 0, 0, 0, 0, 1},  // right
      {0x40, 1, 0, 0, 0, 0, 1, 0, 0},  // 0x40 means nothing: left again
      {0x1E, 1, 1, 1, 1, 1, 1, 0, 0},  // the other four styles
      {0x20, 1, 1, 1, 1, 1, 0, 1, 0},  // centred; the styles stay
      {0x00, 1, 1, 1, 1, 1, 1, 0, 0},  // left again after centred
  };
  CFontStatic label;
  EXPECT_EQ(label.m_FaceName, L"MS Sans Serif");
  EXPECT_EQ(label.m_nHeight, 8);
  EXPECT_EQ(label.m_bLeft, 1);
  int n = 0;
  for (const Step& s : steps) {
    label.SetFontStatic(L"Arial Unicode MS", 16 + n, RGB(1, 2, 3), s.flags);
    SCOPED_TRACE(testing::Message() << "step " << n++ << " flags 0x" << std::hex << int{s.flags});
    EXPECT_EQ(label.m_bBold, s.bold);
    EXPECT_EQ(label.m_bItalic, s.italic);
    EXPECT_EQ(label.m_bUnderline, s.underline);
    EXPECT_EQ(label.m_bStrikeOut, s.strikeOut);
    EXPECT_EQ(label.m_bAntialias, s.antialias);
    EXPECT_EQ(label.m_bLeft + label.m_bCenter + label.m_bRight, 1);
    EXPECT_EQ(label.m_bLeft, s.left);
    EXPECT_EQ(label.m_bCenter, s.center);
    EXPECT_EQ(label.m_bRight, s.right);
    EXPECT_EQ(label.m_nHeight, 16 + n - 1);
    EXPECT_EQ(label.m_TextColor, RGB(1, 2, 3));
  }
  EXPECT_EQ(label.m_bUseBackColor, 0);  // no call sets it
}

TEST(FontStatic, BindingAddsTheNotifyStyle) {
  CScriptedUi ui;
  CFontStatic label;
  WithLabel(label, ui, [](CLabelDialog& d) { EXPECT_TRUE(d.m_Label.GetStyle() & SS_NOTIFY); });
}

// The button-face colour whatever the dialog's own background; the owner's colour when it asks;
// an empty text paints the background alone.
TEST(FontStatic, BackgroundIsButtonFaceUnlessTheOwnerSetsItsOwn) {
  CScriptedUi ui;
  CFontStatic label;
  WithLabel(label, ui, [](CLabelDialog& d) {
    CFontStatic& l = d.m_Label;
    d.SetCtlColors(RGB(0, 0, 0), RGB(255, 255, 255));
    l.SetWindowText(L"");
    const QColor face = ColorFromRef(GetSysColor(COLOR_BTNFACE));
    ASSERT_NE(face, QColor(Qt::white));
    QImage image = Paint(l);
    EXPECT_EQ(InkColumns(image, face).first, -1) << "only the background";
    EXPECT_EQ(image.pixelColor(0, 0), face);
    l.m_bUseBackColor = 1;
    l.m_BackColor = RGB(255, 255, 255);
    l.SetWindowText(L"Download successfully completed ");
    image = Paint(l);
    EXPECT_EQ(image.pixelColor(image.width() - 1, image.height() - 1), QColor(Qt::white));
    EXPECT_GE(InkColumns(image, Qt::white).first, 0);
  });
}

// Drawn in the text colour, bold stays bold, the height is the cell height, the alignment moves
// the text, and an ampersand is a character like any other.
TEST(FontStatic, PaintsTextWithItsFontColourAndAlignment) {
  CScriptedUi ui;
  CFontStatic label;
  WithLabel(label, ui, [](CLabelDialog& d) {
    CFontStatic& l = d.m_Label;
    const QColor face = ColorFromRef(GetSysColor(COLOR_BTNFACE));
    l.SetWindowText(L"No Wireless Audio Adapters can be found.");
    l.SetFontStatic(L"Arial Unicode MS", 16, RGB(255, 0, 0), 0x01);
    const QImage bold = Paint(l);
    bool red = false;
    for (int x = 0; x < bold.width() && !red; ++x)
      for (int y = 0; y < bold.height() && !red; ++y) red = bold.pixelColor(x, y) == QColor(255, 0, 0);
    EXPECT_TRUE(red);
    l.SetFontStatic(L"Arial Unicode MS", 16, RGB(255, 0, 0), 0x00);
    EXPECT_EQ(Paint(l), bold) << "a label once bold stays bold";

    // The heavy weight is wider than the normal one, and the font's line fits the cell height.
    QFont boldFont, plainFont;
    ASSERT_TRUE(CreateFontFor({L"Arial Unicode MS", 16, 900}, &boldFont));
    ASSERT_TRUE(CreateFontFor({L"Arial Unicode MS", 16, 400}, &plainFont));
    EXPECT_GT(QFontMetrics(boldFont).horizontalAdvance(QStringLiteral("Adapters")),
              QFontMetrics(plainFont).horizontalAdvance(QStringLiteral("Adapters")));
    // Arial Unicode MS's cell of 16 pixels holds an em of 10 (its cell is half as tall again).
    EXPECT_EQ(boldFont.pixelSize(), 10);
    QFont otherFace;
    ASSERT_TRUE(CreateFontFor({L"DejaVu Sans", 16, 400}, &otherFace));
    EXPECT_LE(QFontMetrics(otherFace).height(), 16);
    EXPECT_GE(QFontMetrics(otherFace).height(), 14);

    // Alignment: left at the left edge, right at the right edge, centred in between.
    l.SetWindowText(L"Ab");
    l.SetFontStatic(L"Arial Unicode MS", 12, RGB(0, 0, 0), 0x00);
    const auto left = InkColumns(Paint(l), face);
    l.SetFontStatic(L"Arial Unicode MS", 12, RGB(0, 0, 0), 0x80);
    const auto right = InkColumns(Paint(l), face);
    l.SetFontStatic(L"Arial Unicode MS", 12, RGB(0, 0, 0), 0xA0);
    const auto centre = InkColumns(Paint(l), face);
    const int width = l.GetSafeHwnd()->width();
    EXPECT_LT(left.first, 4);
    EXPECT_GT(right.second, width - 5);
    EXPECT_NEAR((centre.first + centre.second) / 2, width / 2, 3);
    // A taller cell, taller letters.
    l.SetFontStatic(L"Arial Unicode MS", 18, RGB(0, 0, 0), 0x00);
    const int tall = InkRows(Paint(l), face);
    l.SetFontStatic(L"Arial Unicode MS", 10, RGB(0, 0, 0), 0x00);
    EXPECT_GT(tall, InkRows(Paint(l), face));

    // "A&B" shows three characters; "AB" two.
    l.SetWindowText(L"AB");
    const auto two = InkColumns(Paint(l), face);
    l.SetWindowText(L"A&B");
    const auto three = InkColumns(Paint(l), face);
    EXPECT_GT(three.second - three.first, two.second - two.first + 3);
  });
  EXPECT_TRUE(ui.Boxes().empty());
}

TEST(FontStatic, AFontThatCannotBeMadeGivesItsBoxAndNoText) {
  CScriptedUi ui;
  ui.AnswerBoxes({IDOK});
  CFontlessStatic label;
  WithLabel(label, ui, [](CLabelDialog& d) {
    d.m_Label.SetWindowText(L"Text");
    const QColor face = ColorFromRef(GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(InkColumns(Paint(d.m_Label), face).first, -1);
    QCoreApplication::processEvents();
  });
  const std::vector<RecordedBox> boxes = ui.Boxes();
  ASSERT_GE(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, L"Font could not be created!");
  EXPECT_EQ(boxes[0].Type & MB_TYPEMASK, MB_OK);
}

}  // namespace
}  // namespace nep::test
