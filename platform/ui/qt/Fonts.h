#pragma once
// Fonts of the dialogs. The faces the system names were those of its platform; here each maps to
// an installed face with the same role: "MS Shell Dlg", "MS Shell Dlg 2", "MS Sans Serif",
// "Arial" and "Arial Unicode MS" to Liberation Sans (metric-compatible with Arial) or, where that
// is not installed, DejaVu Sans. Any other face is asked of the font configuration as it is.

#include <QFont>
#include <string>

#include "platform/ui/WinUser.h"

// The installed family that stands for a face name.
QString MapFontFace(const std::wstring& face);

// What a font of the system's CreateFont asks for.
struct FontRequest {
  std::wstring Face;
  // > 0: character cell height (ascent + descent) in pixels, of the face asked for: a face that
  // stands in for one of the system's takes the em size that face had at that cell height, so the
  // glyphs are as large as the dialogs were designed with (Arial Unicode MS has a cell half as tall
  // again as its em, Liberation Sans a ninth); any other face fits its own cell into the height.
  // < 0: character (em) height in pixels; 0: the dialogs' default size.
  int Height = 0;
  int Weight = 400;
  bool Italic = false;
  bool Underline = false;
  bool StrikeOut = false;
  bool Antialias = false;  // antialiased glyphs asked for; otherwise the default quality
};

// Makes the font. False when no font can be made: no font is installed at all.
bool CreateFontFor(const FontRequest& request, QFont* font);

// A font of points at the logical 96 dots per inch (the dialogs' own font, CFont::CreatePointFont).
QFont PointFont(const std::wstring& face, int points);

// The face and size the program's dialog templates name ("MS Shell Dlg", 8 points): message boxes
// and the open-file dialog take it too, so that they read like the dialogs they come from.
QFont DialogFont();

// A GDI font object as the dialogs hold one (a page's own font of some controls).
class CFont {
 public:
  // pointSize in tenths of a point.
  BOOL CreatePointFont(int pointSize, const std::wstring& face);
  BOOL DeleteObject();
  bool IsCreated() const { return m_bCreated; }
  const QFont& GetQFont() const { return m_Font; }

 private:
  QFont m_Font;
  bool m_bCreated = false;
};
