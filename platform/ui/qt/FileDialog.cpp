#include "platform/ui/qt/FileDialog.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include "platform/base/TextConv.h"
#include "platform/ui/qt/UiScript.h"
#include "platform/ui/qt/UiThread.h"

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
    QFileDialog dialog(m_pParentWnd != nullptr ? m_pParentWnd->GetSafeHwnd() : nullptr);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setAcceptMode(m_bOpenFileDialog ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode((m_dwFlags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setNameFilters(QString::fromStdWString(ToNameFilters(m_Filter)).split(QStringLiteral(";;")));
    if (!m_DefExt.empty()) dialog.setDefaultSuffix(QString::fromStdWString(m_DefExt));
    if (!m_FileName.empty())
      dialog.selectFile(QFile::decodeName(QByteArray::fromStdString(FileNameToNative(m_FileName))));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    // The path goes on as the bytes of the name (the device layer opens those), not as display text.
    const QString chosen = QFileInfo(dialog.selectedFiles().front()).absoluteFilePath();
    m_PathName = NativeToFileName(QFile::encodeName(chosen).toStdString());
    result = IDOK;
  });
  return result;
}
