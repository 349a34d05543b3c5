#pragma once
// The texts of the device information and container summary pages: built piece by piece, with the
// ranges of the pieces that get a format of their own remembered as they are appended, so that a
// format lands on its piece however the control wraps the lines before it.

#include <string>

#include "platform/ui/qt/RichEditCtrl.h"

// Characters from Start to End (exclusive), in the control's positions.
struct TextRange {
  long Start = 0;
  long End = 0;
};

class CPageText {
 public:
  void Append(const std::wstring& piece);
  // Appends the piece and gives its range.
  TextRange AppendMarked(const std::wstring& piece);
  const std::wstring& Text() const { return m_Text; }

 private:
  std::wstring m_Text;
  long m_nLength = 0;       // in the control's positions: a character beyond the 16-bit range takes two
  bool m_bAfterCr = false;  // the text so far ends with a carriage return
};

// Puts the text into the control and gives all of it the pages' look: tab stops at 300 and 1800
// twips, "Arial Unicode MS" of 10 points (200 twips) in black.
void SetPageText(CRichEditCtrl& edit, const std::wstring& text);
// Centres every paragraph the range touches, then applies the character format, if any.
void CenterRange(CRichEditCtrl& edit, const TextRange& range, const CHARFORMAT2* characters = nullptr);

// The character formats of the pages' ranges: bold; bold red of 200 twips (the warning word).
CHARFORMAT2 BoldCharFormat();
CHARFORMAT2 WarningCharFormat();
