/*
 * Builds the page texts and formats them in a rich edit control. CPageText::Append keeps m_nLength
 * in step with how the control counts positions, and AppendMarked reads that count before and
 * after a piece to get the piece's range. SetPageText then puts the whole text in and gives every
 * character the base face, size and colour. CenterRange formats each remembered range, and it has
 * to run after SetPageText, because SetPageText's format over the whole text would otherwise
 * overwrite the range's colour and size.
 */
#include "NepInstaller/PageText.h"

namespace {
constexpr LONG kFirstTabTwips = 300;
constexpr LONG kSecondTabTwips = 1800;
constexpr LONG kTextHeightTwips = 200;
constexpr const wchar_t* kTextFace = L"Arial Unicode MS";
constexpr COLORREF kTextColor = RGB(0, 0, 0);
constexpr COLORREF kWarningColor = RGB(255, 0, 0);

}  // namespace

void CPageText::Append(const std::wstring& piece) {
  m_Text += piece;
  // The control counts its text in 16-bit units and takes a carriage return with a line feed as
  // one line end, also across two pieces (a device's name or a file name may hold one).
  for (wchar_t c : piece) {
    // For the pieces L"x\r" and then L"\ny", the count goes 1, 2, stays at 2 for the line feed
    // that ends the pair, and reaches 3, which matches the control's three positions.
    if (!(c == L'\n' && m_bAfterCr)) m_nLength += static_cast<unsigned long>(c) > 0xFFFF ? 2 : 1;
    m_bAfterCr = c == L'\r';
  }
}

TextRange CPageText::AppendMarked(const std::wstring& piece) {
  TextRange range;
  // Start is read before appending, so the range covers exactly this piece; an empty piece gives
  // Start equal to End.
  range.Start = m_nLength;
  Append(piece);
  range.End = m_nLength;
  return range;
}

void SetPageText(CRichEditCtrl& edit, const std::wstring& text) {
  edit.SetWindowText(text);
  // Selecting 0 to -1 selects the whole text, so both formats below apply to every character.
  edit.SetSel(0, -1);
  PARAFORMAT2 paragraph;
  paragraph.dwMask = PFM_TABSTOPS;
  paragraph.cTabCount = 2;
  paragraph.rgxTabs[0] = kFirstTabTwips;
  paragraph.rgxTabs[1] = kSecondTabTwips;
  edit.SetParaFormat(paragraph);
  CHARFORMAT2 characters;
  characters.dwMask = CFM_FACE | CFM_SIZE | CFM_COLOR;
  characters.szFaceName = kTextFace;
  characters.yHeight = kTextHeightTwips;
  characters.crTextColor = kTextColor;
  edit.SetSelectionCharFormat(characters);
}

void CenterRange(CRichEditCtrl& edit, const TextRange& range, const CHARFORMAT2* characters) {
  edit.SetSel(range.Start, range.End);
  PARAFORMAT2 paragraph;
  paragraph.dwMask = PFM_ALIGNMENT;
  paragraph.wAlignment = PFA_CENTER;
  edit.SetParaFormat(paragraph);
  if (characters != nullptr) edit.SetSelectionCharFormat(*characters);
}

CHARFORMAT2 BoldCharFormat() {
  CHARFORMAT2 format;
  format.dwMask = CFM_BOLD;
  format.dwEffects = CFE_BOLD;
  return format;
}

CHARFORMAT2 WarningCharFormat() {
  CHARFORMAT2 format;
  // The size is part of the mask so that the warning word keeps the base 200-twip height while it
  // turns bold and red.
  format.dwMask = CFM_BOLD | CFM_COLOR | CFM_SIZE;
  format.dwEffects = CFE_BOLD;
  format.crTextColor = kWarningColor;
  format.yHeight = kTextHeightTwips;
  return format;
}
