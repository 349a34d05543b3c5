#pragma once
// CFontStatic: a static text control that paints its own text with the font face, height, weight
// and style, the text colour, the background and the alignment its owner sets in code. The owner
// binds it to a static control of its dialog (DDX_Control).

#include <QFont>
#include <string>

#include "platform/ui/qt/Static.h"

class CFontStatic : public CStatic {
 public:
  CFontStatic() = default;
  ~CFontStatic() override = default;

  // Face, height (character cell height in pixels) and text colour, and the flags: 0x01 bold,
  // 0x02 italic, 0x04 underline, 0x08 strike-out, 0x10 antialiased (each only switches its
  // setting on), then the alignment anew: 0x20 centred, else 0x80 right-aligned, else left. The
  // new settings show at the next paint.
  void SetFontStatic(const std::wstring& faceName, int height, COLORREF textColor, BYTE flags);

  bool PaintsItself() const override { return true; }
  void OnPaint() override;

  BYTE m_bBold = 0;
  BYTE m_bItalic = 0;
  BYTE m_bUnderline = 0;
  BYTE m_bStrikeOut = 0;
  BYTE m_bAntialias = 0;
  BYTE m_bUseBackColor = 0;  // fill with m_BackColor instead of the button-face colour
  BYTE m_bCenter = 0;
  BYTE m_bLeft = 1;
  BYTE m_bRight = 0;
  std::wstring m_FaceName = L"MS Sans Serif";
  COLORREF m_TextColor = RGB(0, 0, 0);
  COLORREF m_BackColor = RGB(0, 0, 0);  // read only while m_bUseBackColor is set
  int m_nHeight = 8;

 protected:
  void PreSubclassWindow() override;
  // Makes the font of one paint; FALSE when no font can be made.
  virtual BOOL CreatePaintFont(QFont* font) const;

 private:
  bool m_bFontBoxPending = false;
};

// SetFontStatic's flags.
constexpr BYTE FS_BOLD = 0x01;
constexpr BYTE FS_ITALIC = 0x02;
constexpr BYTE FS_UNDERLINED = 0x04;
constexpr BYTE FS_STRIKETHROUGH = 0x08;
constexpr BYTE FS_ANTIALIAS = 0x10;
constexpr BYTE FS_CENTER = 0x20;
constexpr BYTE FS_RIGHT = 0x80;
