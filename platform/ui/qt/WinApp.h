#pragma once
// CWinApp: the application's part of the dialog framework: its name (the executable's file name
// without extension, the caption of every message box), its profile of settings (the registry's
// current-user key, here an INI file per program: platform/profile/UserProfile.h), its main
// window and its icons. The program derives its one application object from it.

#include <string>

#include "platform/ui/qt/Resources.h"

class CWnd;

class CWinApp {
 public:
  // appName null: the name of the running executable.
  explicit CWinApp(const wchar_t* appName = nullptr);
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  virtual BOOL InitInstance() { return TRUE; }

  // The company under which the program keeps its settings.
  void SetRegistryKey(const wchar_t* company);
  // The settings of this program: [section] entry as int, def when missing.
  UINT GetProfileInt(const wchar_t* section, const wchar_t* entry, int def);
  BOOL WriteProfileInt(const wchar_t* section, const wchar_t* entry, int value);

  HICON LoadIcon(UINT id) const { return LoadIconResource(id); }

  // The executable's file name without its extension.
  static std::wstring ExecutableName();

  std::wstring m_pszAppName;
  std::wstring m_pszRegistryKey;
  CWnd* m_pMainWnd = nullptr;

 private:
  CWinApp* m_pPrevious;
};

// The application object alive (the last one made), or null.
CWinApp* AfxGetApp();
