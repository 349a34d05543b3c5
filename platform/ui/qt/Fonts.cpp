/*
 * Maps the system's face names onto an installed sans family and builds QFonts from
 * CreateFont-style requests or from point sizes. CreateFontFor turns a positive cell height into
 * an em pixel size through a per-face ratio, or by shrinking the size until the line height fits.
 * CFont holds one such font together with a created flag.
 */
#include "platform/ui/qt/Fonts.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>
#include <algorithm>
#include <cwctype>

#include "platform/ui/qt/DialogUnits.h"

namespace {
std::wstring Lower(const std::wstring& text) {
  std::wstring out = text;
  for (wchar_t& c : out) c = static_cast<wchar_t>(std::towlower(c));
  return out;
}

bool IsSystemSansFace(const std::wstring& face) {
  const std::wstring lower = Lower(face);
  return lower == L"ms shell dlg" || lower == L"ms shell dlg 2" || lower == L"ms sans serif" || lower == L"arial" ||
         lower == L"arial unicode ms" || lower == L"tahoma";
}

// Cell height (ascent + descent) over em of the system's faces, from their font headers; 0 for a
// face not known here.
double CellToEm(const std::wstring& face) {
  const std::wstring lower = Lower(face);
  if (lower == L"arial unicode ms") return (2189.0 + 959.0) / 2048.0;
  if (lower == L"arial") return (1854.0 + 434.0) / 2048.0;
  if (lower == L"tahoma" || lower == L"ms shell dlg" || lower == L"ms shell dlg 2") return (2049.0 + 423.0) / 2048.0;
  if (lower == L"ms sans serif") return 13.0 / 11.0;
  return 0.0;
}

QString InstalledSans() {
  // Chosen once, on the first call: Liberation Sans before DejaVu Sans, else the generic "Sans
  // Serif" family.
  static const QString family = [] {
    const QStringList families = QFontDatabase::families();
    for (const char* candidate : {"Liberation Sans", "DejaVu Sans"})
      if (families.contains(QString::fromLatin1(candidate))) return QString::fromLatin1(candidate);
    return QString::fromLatin1("Sans Serif");
  }();
  return family;
}
}  // namespace

QString MapFontFace(const std::wstring& face) {
  // An empty face also maps to the installed sans family.
  if (face.empty() || IsSystemSansFace(face)) return InstalledSans();
  return QString::fromStdWString(face);
}

bool CreateFontFor(const FontRequest& request, QFont* font) {
  // With no family installed nothing can be made, so the request fails instead of giving a default
  // font.
  if (QFontDatabase::families().isEmpty()) return false;
  QFont made(MapFontFace(request.Face));
  // A weight below 1 becomes 400, and one above 1000 becomes 1000.
  made.setWeight(
      static_cast<QFont::Weight>(request.Weight < 1 ? 400 : (request.Weight > 1000 ? 1000 : request.Weight)));
  made.setItalic(request.Italic);
  made.setUnderline(request.Underline);
  made.setStrikeOut(request.StrikeOut);
  made.setStyleStrategy(request.Antialias ? QFont::PreferAntialias : QFont::PreferDefault);
  if (request.Height < 0) {
    made.setPixelSize(-request.Height);
  } else if (request.Height > 0) {
    if (const double ratio = CellToEm(request.Face); ratio > 0) {
      // For Arial at height 25 the ratio is 2288/2048 ≈ 1.117, so 25/1.117 + 0.5 ≈ 22.9 is
      // truncated to a 22-pixel em.
      made.setPixelSize(std::max(1, static_cast<int>(request.Height / ratio + 0.5)));
    } else {
      // The largest pixel size whose line fits into the cell.
      int size = request.Height;
      made.setPixelSize(size);
      while (size > 1 && QFontMetrics(made).height() > request.Height) made.setPixelSize(--size);
    }
  } else {
    made.setPixelSize(PointsToPixels(8));
  }
  *font = made;
  return true;
}

QFont PointFont(const std::wstring& face, int points) {
  QFont font(MapFontFace(face));
  font.setPixelSize(PointsToPixels(points));
  return font;
}

QFont DialogFont() { return PointFont(L"MS Shell Dlg", 8); }

BOOL CFont::CreatePointFont(int pointSize, const std::wstring& face) {
  if (QFontDatabase::families().isEmpty()) return FALSE;
  m_Font = QFont(MapFontFace(face));
  // Tenths of a point: 80 gives MulDiv(80, 96, 720) = (7680+360)/720 = 11 pixels.
  m_Font.setPixelSize(MulDiv(pointSize, kLogicalDpi, 720));
  m_bCreated = true;
  return TRUE;
}

BOOL CFont::DeleteObject() {
  if (!m_bCreated) return FALSE;
  m_Font = QFont();
  m_bCreated = false;
  return TRUE;
}
