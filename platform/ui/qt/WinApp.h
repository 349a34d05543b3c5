#pragma once
// CWinApp: the application's part of the dialog framework: its name (the executable's file name
// without extension, the caption of every message box), its profile of settings (the registry's
// current-user key, here an INI file per program: platform/profile/UserProfile.h), its main
// window and its icons. The program derives its one application object from it.
//
// Commands that no dialog handles reach the application's message map (a dialog's OnCommand
// passes them on); F1 in a dialog is the help command ID_HELP.

#include <functional>
#include <map>
#include <string>

#include "platform/ui/qt/Resources.h"

class CWnd;

// The framework's help command (F1).
constexpr int ID_HELP = 0xE146;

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

  // The framework's help: the program's help file (m_pszHelpFilePath) opened with the desktop's
  // program for it, or a box that names the file when there is none.
  void OnHelp();
  // The box's text for a help file that is not there; the program gives it in the user's language.
  virtual std::wstring HelpFileMissingText(const std::wstring& path);
  // Dispatches a command to the application's message map; TRUE when an entry handled it.
  BOOL OnCmdMsg(int id);
  // The application's message map: a handler for a command id.
  template <class T>
  void MapCommand(int id, void (T::*handler)()) {
    m_Commands[id] = [this, handler] { (static_cast<T*>(this)->*handler)(); };
  }

  // The executable's file name without its extension.
  static std::wstring ExecutableName();

  std::wstring m_pszAppName;
  std::wstring m_pszRegistryKey;
  // The executable's full path with the extension ".HLP" in place of its own.
  std::wstring m_pszHelpFilePath;
  CWnd* m_pMainWnd = nullptr;

 private:
  CWinApp* m_pPrevious;
  std::map<int, std::function<void()>> m_Commands;
};

// The application object alive (the last one made), or null.
CWinApp* AfxGetApp();
