#pragma once
// CRichEditCtrl: multi-line text with paragraph and character formats, as the wizard's pages show
// their texts: the whole text is set, a range of characters selected, and formats applied to the
// selection. Lines wrap at the control's width; LineIndex counts lines as the control lays them
// out, so a wrapped line counts as a line of its own.
//
// Units as the system's: tab stops and character heights in twips (1/1440 inch), at the logical
// 96 dots per inch.

#include <string>

#include "platform/ui/qt/Wnd.h"

struct PARAFORMAT2 {
  DWORD dwMask = 0;  // PFM_ALIGNMENT, PFM_TABSTOPS
  WORD wAlignment = PFA_LEFT;
  short cTabCount = 0;
  LONG rgxTabs[MAX_TAB_STOPS] = {};  // twips
};

struct CHARFORMAT2 {
  DWORD dwMask = 0;     // CFM_BOLD, CFM_ITALIC, CFM_UNDERLINE, CFM_SIZE, CFM_COLOR, CFM_FACE
  DWORD dwEffects = 0;  // CFE_BOLD, CFE_ITALIC, CFE_UNDERLINE, CFE_AUTOCOLOR
  LONG yHeight = 0;     // twips
  COLORREF crTextColor = 0;
  std::wstring szFaceName;
};

class CRichEditCtrl : public CWnd {
 public:
  // The whole text (line ends "\n"); selection and formats start afresh.
  void SetWindowText(const std::wstring& text) override;
  std::wstring GetWindowText() const override;
  // Selects the characters from start to end (end -1: to the end of the text).
  void SetSel(long start, long end);
  void GetSel(long& start, long& end) const;
  // Applies the paragraph format to every paragraph the selection touches.
  BOOL SetParaFormat(const PARAFORMAT2& format);
  // Applies the character format to the selected characters.
  BOOL SetSelectionCharFormat(const CHARFORMAT2& format);
  // The position of the first character of line (-1: the line of the selection's start); -1 when
  // the text has fewer lines.
  int LineIndex(int line = -1) const;
  int GetLineCount() const;
  int GetTextLength() const;

  // The character format at a position and the paragraph alignment of the paragraph holding it,
  // as shown (for tests and the pages' own checks).
  CHARFORMAT2 GetCharFormatAt(long position) const;
  WORD GetParagraphAlignmentAt(long position) const;

 private:
  void EnsureLayout() const;
  long m_nSelStart = 0;
  long m_nSelEnd = 0;
};
