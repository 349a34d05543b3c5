#pragma once
// CFileDialog: the open-file dialog. It is application-modal and owned by the window given; it
// takes the system's filter text ("Firmware (*.vkd)|*.vkd||"), a default extension added to a
// typed name without one, and accepts a typed name of a file that does not exist unless
// OFN_FILEMUSTEXIST is given. DoModal gives IDOK with the full path in GetPathName, or IDCANCEL.
// A test script (UiScript.h) answers it in place of the user.

#include <string>

#include "platform/ui/qt/Wnd.h"

class CFileDialog {
 public:
  CFileDialog(BOOL openFileDialog, const std::wstring& defExt = std::wstring(),
              const std::wstring& fileName = std::wstring(), DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
              const std::wstring& filter = std::wstring(), CWnd* parentWnd = nullptr);
  virtual ~CFileDialog() = default;

  virtual INT_PTR DoModal();
  std::wstring GetPathName() const { return m_PathName; }

  // The filter's entries as the toolkit's name filters: "Firmware (*.vkd)".
  static std::wstring ToNameFilters(const std::wstring& filter);

 private:
  BOOL m_bOpenFileDialog;
  std::wstring m_DefExt;
  std::wstring m_FileName;
  DWORD m_dwFlags;
  std::wstring m_Filter;
  CWnd* m_pParentWnd;
  std::wstring m_PathName;
};
