#include "NepInstaller/FontStatic.h"

#include <QPainter>
#include <QTimer>

#include "platform/ui/MessageBox.h"
#include "platform/ui/qt/Fonts.h"

namespace {
// The heavy weight: bold labels are drawn heavier than the usual bold.
constexpr int kHeavyWeight = 900;
constexpr int kNormalWeight = 400;
}  // namespace

void CFontStatic::SetFontStatic(const std::wstring& faceName, int height, COLORREF textColor, BYTE flags) {
  m_FaceName = faceName;
  m_nHeight = height;
  m_TextColor = textColor;
  // Style bits only ever switch a setting on.
  if (flags & FS_BOLD) m_bBold = 1;
  if (flags & FS_ITALIC) m_bItalic = 1;
  if (flags & FS_UNDERLINED) m_bUnderline = 1;
  if (flags & FS_STRIKETHROUGH) m_bStrikeOut = 1;
  if (flags & FS_ANTIALIAS) m_bAntialias = 1;
  // The alignment is set anew by every call.
  m_bCenter = m_bLeft = m_bRight = 0;
  if (flags & FS_CENTER) {
    m_bCenter = 1;
  } else if (flags & FS_RIGHT) {
    m_bRight = 1;
  } else {
    m_bLeft = 1;
  }
}

void CFontStatic::PreSubclassWindow() {
  ModifyStyle(0, SS_NOTIFY);
  CStatic::PreSubclassWindow();
}

BOOL CFontStatic::CreatePaintFont(QFont* font) const {
  FontRequest request;
  request.Face = m_FaceName;
  request.Height = m_nHeight;
  request.Weight = m_bBold ? kHeavyWeight : kNormalWeight;
  request.Italic = m_bItalic != 0;
  request.Underline = m_bUnderline != 0;
  request.StrikeOut = m_bStrikeOut != 0;
  request.Antialias = m_bAntialias != 0;
  return CreateFontFor(request, font) ? TRUE : FALSE;
}

void CFontStatic::OnPaint() {
  QFont font;
  bool fontMade = false;
  {
    CPaintDC dc(this);
    QPainter& painter = dc.Painter();
    const QRect client(0, 0, GetSafeHwnd()->width(), GetSafeHwnd()->height());
    painter.fillRect(client, ColorFromRef(m_bUseBackColor ? m_BackColor : GetSysColor(COLOR_BTNFACE)));
    fontMade = CreatePaintFont(&font) != FALSE;
    if (fontMade) {
      painter.setFont(font);
      painter.setPen(ColorFromRef(m_TextColor));
      painter.setRenderHint(QPainter::TextAntialiasing, true);
      int alignment = Qt::AlignTop | Qt::TextWordWrap;
      if (m_bCenter) {
        alignment |= Qt::AlignHCenter;
      } else if (m_bRight) {
        alignment |= Qt::AlignRight;
      } else {
        alignment |= Qt::AlignLeft;
      }
      // Drawn as plain text: an ampersand is an ordinary character, nothing is underlined.
      painter.drawText(client, alignment, QString::fromStdWString(GetWindowText()));
    }
  }
  // The box comes right after the paint, not inside it, and one at a time: the paint that its
  // closing causes would otherwise stack box upon box.
  if (!fontMade && !m_bFontBoxPending) {
    m_bFontBoxPending = true;
    QTimer::singleShot(0, GetSafeHwnd(), [this] {
      AfxMessageBox(L"Font could not be created!", MB_OK);
      m_bFontBoxPending = false;
    });
  }
}
