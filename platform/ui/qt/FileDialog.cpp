#include "platform/ui/qt/FileDialog.h"

#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QLocale>
#include <QMimeDatabase>
#include <QTreeView>

#include "platform/base/TextConv.h"
#include "platform/ui/qt/Fonts.h"
#include "platform/ui/qt/UiScript.h"
#include "platform/ui/qt/UiThread.h"

namespace {

// The type column as the system's file dialog fills it: a file whose type the MIME database does not
// know (the firmware containers among them) reads "VKD File" after its extension, not "unknown".
class FileTypeProvider : public QFileIconProvider {
 public:
  QString type(const QFileInfo& info) const override {
    if (!info.isFile() || !m_Database.mimeTypeForFile(info).isDefault()) return QFileIconProvider::type(info);
    const QString suffix = info.suffix();
    return suffix.isEmpty() ? QStringLiteral("File") : suffix.toUpper() + QStringLiteral(" File");
  }

 private:
  QMimeDatabase m_Database;
};

// Room for the name, size, type and date of a file in the details view, each whole: the columns
// after the name as wide as their longest text can be, the name with room for a long one.
void FitDetails(QFileDialog& dialog) {
  const QFontMetrics metrics(dialog.font());
  const int gap = metrics.horizontalAdvance(QLatin1Char('M')) * 2;
  const QDateTime longDate(QDate(2000, 12, 28), QTime(23, 59, 59));
  const int sizeWidth = metrics.horizontalAdvance(QStringLiteral("1023.9 KiB")) + gap;
  // The common descriptions are about this long ("Folder", "VKD File", "PNG image").
  const int typeWidth = metrics.horizontalAdvance(QStringLiteral("plain text document")) + gap;
  const int dateWidth = metrics.horizontalAdvance(QLocale().toString(longDate, QLocale::ShortFormat)) + gap;
  const int nameWidth = metrics.horizontalAdvance(QLatin1Char('x')) * 40 + gap;
  int sideWidth = metrics.horizontalAdvance(QLatin1Char('x')) * 18;
  if (auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
    QHeaderView* header = view->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->resizeSection(1, sizeWidth);
    header->resizeSection(2, typeWidth);
    header->resizeSection(3, dateWidth);
  }
  if (QWidget* sidebar = dialog.findChild<QWidget*>(QStringLiteral("sidebar"))) sidebar->setMinimumWidth(sideWidth);
  const int width = sideWidth + nameWidth + sizeWidth + typeWidth + dateWidth + gap * 3;
  dialog.resize(width, metrics.height() * 30);
}

}  // namespace

CFileDialog::CFileDialog(BOOL openFileDialog, const std::wstring& defExt, const std::wstring& fileName, DWORD flags,
                         const std::wstring& filter, CWnd* parentWnd)
    : m_bOpenFileDialog(openFileDialog),
      m_DefExt(defExt),
      m_FileName(fileName),
      m_dwFlags(flags),
      m_Filter(filter),
      m_pParentWnd(parentWnd) {}

std::wstring CFileDialog::ToNameFilters(const std::wstring& filter) {
  // "Text|pattern|Text|pattern||": the texts carry their patterns already, as the system's filters
  // usually do; a text without one gets its pattern appended.
  std::wstring result;
  std::size_t pos = 0;
  while (pos < filter.size()) {
    const std::size_t bar = filter.find(L'|', pos);
    if (bar == std::wstring::npos || bar == pos) break;
    const std::wstring text = filter.substr(pos, bar - pos);
    std::size_t end = filter.find(L'|', bar + 1);
    if (end == std::wstring::npos) end = filter.size();
    std::wstring patterns = filter.substr(bar + 1, end - bar - 1);
    for (wchar_t& c : patterns)
      if (c == L';') c = L' ';
    if (!result.empty()) result += L";;";
    result += text.find(L'(') != std::wstring::npos ? text : text + L" (" + patterns + L")";
    pos = end + 1;
  }
  return result;
}

INT_PTR CFileDialog::DoModal() {
  INT_PTR result = IDCANCEL;
  RunOnUiThread([&] {
    FileDialogRequest request;
    request.OpenFileDialog = m_bOpenFileDialog;
    request.DefExt = m_DefExt;
    request.FileName = m_FileName;
    request.Flags = m_dwFlags;
    request.Filter = m_Filter;
    request.Owner = m_pParentWnd;
    if (IUiScript* script = GetUiScript()) {
      int answer = IDCANCEL;
      std::wstring path;
      if (script->AnswerFileDialog(request, &answer, &path)) {
        if (answer == IDOK) m_PathName = path;
        result = answer;
        return;
      }
    }
    // The dialog does not own its icon provider and uses it until it is gone: made first, it goes
    // last.
    FileTypeProvider types;
    QFileDialog dialog(m_pParentWnd != nullptr ? m_pParentWnd->GetSafeHwnd() : nullptr);
    dialog.setFont(DialogFont());
    dialog.setIconProvider(&types);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setAcceptMode(m_bOpenFileDialog ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode((m_dwFlags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setNameFilters(QString::fromStdWString(ToNameFilters(m_Filter)).split(QStringLiteral(";;")));
    if (!m_DefExt.empty()) dialog.setDefaultSuffix(QString::fromStdWString(m_DefExt));
    if (!m_FileName.empty())
      dialog.selectFile(QFile::decodeName(QByteArray::fromStdString(FileNameToNative(m_FileName))));
    FitDetails(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    // The path goes on as the bytes of the name (the device layer opens those), not as display text.
    const QString chosen = QFileInfo(dialog.selectedFiles().front()).absoluteFilePath();
    m_PathName = NativeToFileName(QFile::encodeName(chosen).toStdString());
    result = IDOK;
  });
  return result;
}
