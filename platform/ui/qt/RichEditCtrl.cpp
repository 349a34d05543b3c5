/*
 * A rich edit control on a QTextEdit. Every access to the widget goes through RunOnUiThread. The
 * selection lives in m_nSelStart and m_nSelEnd, not in the widget, and is only read when a format
 * is applied or a line is looked up. SetWindowText replaces the text and resets tabs and
 * selection, SetSel clamps to the current length, and the two format setters merge a format over
 * the selected range. Line queries first force layout at the viewport width through EnsureLayout.
 * They then sum the wrapped lines of each block's QTextLayout, counting a block with no laid-out
 * lines as one.
 */
#include "platform/ui/qt/RichEditCtrl.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <algorithm>

#include "platform/ui/qt/DialogUnits.h"
#include "platform/ui/qt/Fonts.h"
#include "platform/ui/qt/UiThread.h"

namespace {
// Null when the widget is gone or is not a QTextEdit; each method then keeps its default result.
QTextEdit* EditOf(const QPointer<QWidget>& widget) { return qobject_cast<QTextEdit*>(widget.data()); }

// The system's default tab stops: every half inch after the last one set.
constexpr int kDefaultTabTwips = 720;

// At the logical 96 dpi, 720 twips is 48 pixels between default stops. Called after each new text
// in SetWindowText.
void SetDefaultTabs(QTextEdit* edit) {
  QTextOption option = edit->document()->defaultTextOption();
  option.setTabStopDistance(TwipsToPixels(kDefaultTabTwips));
  edit->document()->setDefaultTextOption(option);
}
}  // namespace

void CRichEditCtrl::SetWindowText(const std::wstring& text) {
  RunOnUiThread([&] {
    QTextEdit* edit = EditOf(m_hWnd);
    if (edit == nullptr) return;
    edit->setPlainText(QString::fromStdWString(text));
    SetDefaultTabs(edit);
    // The old offsets referred to the previous text, so the selection goes back to the caret at 0.
    m_nSelStart = m_nSelEnd = 0;
  });
}

std::wstring CRichEditCtrl::GetWindowText() const {
  std::wstring text;
  RunOnUiThread([&] {
    if (QTextEdit* edit = EditOf(m_hWnd)) text = edit->toPlainText().toStdWString();
  });
  return text;
}

int CRichEditCtrl::GetTextLength() const {
  int length = 0;
  RunOnUiThread([&] {
    // characterCount includes the closing paragraph separator, hence minus one; an empty document
    // gives 0.
    if (QTextEdit* edit = EditOf(m_hWnd)) length = edit->document()->characterCount() - 1;
  });
  return length;
}

void CRichEditCtrl::SetSel(long start, long end) {
  // One trip to the user-interface thread; the rest works on the stored offsets only.
  const long length = GetTextLength();
  // Negative or past-the-end positions go to the end. Example with length 10: SetSel(3, 20) gives
  // 3..10, SetSel(8, 2) is swapped to 2..8, and SetSel(0, -1) selects all.
  auto clamp = [length](long position) { return position < 0 || position > length ? length : position; };
  m_nSelStart = start < 0 ? length : clamp(start);
  m_nSelEnd = end < 0 ? length : clamp(end);
  // Start never exceeds end afterwards, which the format setters and LineIndex rely on.
  if (m_nSelEnd < m_nSelStart) std::swap(m_nSelStart, m_nSelEnd);
}

void CRichEditCtrl::GetSel(long& start, long& end) const {
  start = m_nSelStart;
  end = m_nSelEnd;
}

BOOL CRichEditCtrl::SetParaFormat(const PARAFORMAT2& format) {
  BOOL done = FALSE;
  RunOnUiThread([&] {
    QTextEdit* edit = EditOf(m_hWnd);
    if (edit == nullptr) return;
    QTextDocument* document = edit->document();
    QTextBlockFormat blockFormat;
    // Any alignment other than center or right, PFA_LEFT included, gives left.
    if (format.dwMask & PFM_ALIGNMENT) {
      Qt::Alignment alignment = Qt::AlignLeft;
      if (format.wAlignment == PFA_CENTER) alignment = Qt::AlignHCenter;
      if (format.wAlignment == PFA_RIGHT) alignment = Qt::AlignRight;
      blockFormat.setAlignment(alignment);
    }
    if (format.dwMask & PFM_TABSTOPS) {
      QList<QTextOption::Tab> tabs;
      // The count is clamped to 0..MAX_TAB_STOPS so no index runs past rgxTabs; every stop is a
      // left tab.
      for (int i = 0; i < std::clamp<int>(format.cTabCount, 0, MAX_TAB_STOPS); ++i)
        tabs.append(QTextOption::Tab(TwipsToPixels(format.rgxTabs[i]), QTextOption::LeftTab));
      blockFormat.setTabPositions(tabs);
    }
    // Every paragraph that holds a selected character, or the caret's paragraph.
    const QTextBlock first = document->findBlock(static_cast<int>(m_nSelStart));
    // m_nSelEnd - 1 is the last selected character; with an empty selection max keeps the caret's
    // paragraph. Example: selection 5..5 gives last equal to first.
    const QTextBlock last = document->findBlock(static_cast<int>(std::max(m_nSelStart, m_nSelEnd - 1)));
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
      QTextCursor cursor(block);
      // A merge changes only the properties set in blockFormat and keeps the rest of the
      // paragraph's format.
      cursor.mergeBlockFormat(blockFormat);
      if (block == last) break;
    }
    done = TRUE;
  });
  return done;
}

BOOL CRichEditCtrl::SetSelectionCharFormat(const CHARFORMAT2& format) {
  BOOL done = FALSE;
  RunOnUiThread([&] {
    QTextEdit* edit = EditOf(m_hWnd);
    if (edit == nullptr) return;
    QTextCharFormat charFormat;
    // Only properties whose mask bit is set enter charFormat, so the merge leaves the others as
    // they were.
    if (format.dwMask & CFM_FACE) charFormat.setFontFamilies(QStringList{MapFontFace(format.szFaceName)});
    // Twips to pixels. Example: 240 twips (12 pt) gives 16 px at 96 dpi.
    if (format.dwMask & CFM_SIZE) charFormat.setProperty(QTextFormat::FontPixelSize, TwipsToPixels(format.yHeight));
    if (format.dwMask & CFM_BOLD) charFormat.setFontWeight((format.dwEffects & CFE_BOLD) ? QFont::Bold : QFont::Normal);
    if (format.dwMask & CFM_ITALIC) charFormat.setFontItalic((format.dwEffects & CFE_ITALIC) != 0);
    if (format.dwMask & CFM_UNDERLINE) charFormat.setFontUnderline((format.dwEffects & CFE_UNDERLINE) != 0);
    if (format.dwMask & CFM_COLOR) {
      if (format.dwEffects & CFE_AUTOCOLOR) {
        // Auto colour is fixed to the palette's text colour as it is now.
        charFormat.setForeground(edit->palette().color(QPalette::Text));
      } else {
        charFormat.setForeground(ColorFromRef(format.crTextColor));
      }
    }
    QTextCursor cursor(edit->document());
    // Anchor at the start, position at the end; an empty selection merges into no character.
    cursor.setPosition(static_cast<int>(m_nSelStart));
    cursor.setPosition(static_cast<int>(m_nSelEnd), QTextCursor::KeepAnchor);
    cursor.mergeCharFormat(charFormat);
    done = TRUE;
  });
  return done;
}

void CRichEditCtrl::EnsureLayout() const {
  QTextEdit* edit = EditOf(m_hWnd);
  if (edit == nullptr) return;
  // A control that was never shown has not laid its text out at its width yet: the size it was
  // given waits in a pending resize event, which is what lays the viewport and the text out.
  edit->ensurePolished();
  if (edit->testAttribute(Qt::WA_PendingResizeEvent)) {
    QResizeEvent resize(edit->size(), QSize());
    QCoreApplication::sendEvent(edit, &resize);
    edit->setAttribute(Qt::WA_PendingResizeEvent, false);
  }
  // The lines wrap at the viewport's width, as the control lays them out once shown.
  QTextDocument* document = edit->document();
  const int width = edit->viewport()->width();
  // Height -1 leaves the page unbounded; the width is reset only when it differs, so an unchanged
  // width does not restart layout.
  if (qRound(document->pageSize().width()) != width) document->setPageSize(QSizeF(width, -1));
  // Asking for the size makes the layout run now, so each block's layout reports its line count.
  document->documentLayout()->documentSize();
}

int CRichEditCtrl::LineIndex(int line) const {
  int index = -1;
  RunOnUiThread([&] {
    QTextEdit* edit = EditOf(m_hWnd);
    if (edit == nullptr) return;
    EnsureLayout();
    QTextDocument* document = edit->document();
    int wanted = line;
    if (wanted < 0) {
      // The line of the selection's start.
      wanted = 0;
      for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        // A block not laid out counts as one line, the same rule GetLineCount uses.
        const int lines = layout != nullptr && layout->lineCount() > 0 ? layout->lineCount() : 1;
        if (m_nSelStart < block.position() + block.length()) {
          for (int l = lines - 1; l > 0; --l) {
            if (m_nSelStart >= block.position() + layout->lineAt(l).textStart()) {
              wanted += l;
              break;
            }
          }
          break;
        }
        wanted += lines;
      }
    }
    int counted = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
      const QTextLayout* layout = block.layout();
      const int lines = layout != nullptr && layout->lineCount() > 0 ? layout->lineCount() : 1;
      if (wanted < counted + lines) {
        const int inBlock = wanted - counted;
        index = block.position() + (inBlock == 0 ? 0 : layout->lineAt(inBlock).textStart());
        return;
      }
      counted += lines;
    }
  });
  return index;
}

int CRichEditCtrl::GetLineCount() const {
  int count = 0;
  RunOnUiThread([&] {
    QTextEdit* edit = EditOf(m_hWnd);
    if (edit == nullptr) return;
    EnsureLayout();
    for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next()) {
      const QTextLayout* layout = block.layout();
      count += layout != nullptr && layout->lineCount() > 0 ? layout->lineCount() : 1;
    }
  });
  return count;
}

CHARFORMAT2 CRichEditCtrl::GetCharFormatAt(long position) const {
  CHARFORMAT2 format;
  RunOnUiThread([&] {
    QTextEdit* edit = EditOf(m_hWnd);
    if (edit == nullptr) return;
    QTextCursor cursor(edit->document());
    // A cursor reports the format of the character before it.
    cursor.setPosition(static_cast<int>(position));
    // Selecting one character forward makes the reported format that of the character at position
    // itself.
    cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    const QTextCharFormat charFormat = cursor.charFormat();
    const QFont font = charFormat.font();
    // Only bold, colour, size and face are reported; dwEffects never carries italic or underline
    // here.
    format.dwMask = CFM_BOLD | CFM_COLOR | CFM_SIZE | CFM_FACE;
    format.dwEffects = font.weight() >= QFont::Bold ? CFE_BOLD : 0;
    // No foreground brush means the default text colour, taken from the palette.
    const QColor color = charFormat.foreground().style() == Qt::NoBrush ? edit->palette().color(QPalette::Text)
                                                                        : charFormat.foreground().color();
    format.crTextColor =
        RGB(static_cast<BYTE>(color.red()), static_cast<BYTE>(color.green()), static_cast<BYTE>(color.blue()));
    // Uses the pixel size when one is set, else converts points; then turns pixels into twips at
    // kLogicalDpi. Example at 96: 16 px gives 16*1440/96 = 240 twips.
    const int pixels = font.pixelSize() > 0 ? font.pixelSize() : PointsToPixels(static_cast<int>(font.pointSizeF()));
    format.yHeight = MulDiv(pixels, 1440, kLogicalDpi);
    format.szFaceName = font.family().toStdWString();
  });
  return format;
}

WORD CRichEditCtrl::GetParagraphAlignmentAt(long position) const {
  WORD alignment = PFA_LEFT;
  RunOnUiThread([&] {
    QTextEdit* edit = EditOf(m_hWnd);
    if (edit == nullptr) return;
    // Right is tested last, so it wins if both flags are set; justified and left both read as
    // PFA_LEFT.
    const Qt::Alignment shown = edit->document()->findBlock(static_cast<int>(position)).blockFormat().alignment();
    if (shown & Qt::AlignHCenter) alignment = PFA_CENTER;
    if (shown & Qt::AlignRight) alignment = PFA_RIGHT;
  });
  return alignment;
}
