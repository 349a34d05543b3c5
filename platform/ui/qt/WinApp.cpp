/*
 * The application object. The constructor takes the name and help path from the executable, makes
 * itself the current application in an atomic and sets the message-box title. The destructor puts
 * back the previous application only if this one is still current. Profile calls pass the registry
 * key and application name to the user-profile store. OnHelp opens the help file or shows a box
 * naming it, and OnCmdMsg dispatches through the command map.
 */
#include "platform/ui/qt/WinApp.h"

#include <sys/stat.h>

#include <atomic>

#include "platform/base/TextConv.h"
#include "platform/locale/PrivateProfile.h"
#include "platform/profile/UserProfile.h"
#include "platform/ui/Launcher.h"
#include "platform/ui/MessageBox.h"

namespace {
std::atomic<CWinApp*> g_App{nullptr};
}  // namespace

namespace {

// The executable's full path with the framework's help extension in place of its own.
std::wstring HelpFilePath() {
  wchar_t path[4096];
  if (GetModuleFileNameW(nullptr, path, 4096) == 0) return L"NepInstaller.HLP";
  std::wstring file = path;
  const std::size_t slash = file.rfind(L'/');
  const std::size_t dot = file.rfind(L'.');
  // The extension goes only when the last dot is in the file name and is not its first character.
  // Examples: /opt/app/Nep.bin becomes /opt/app/Nep.HLP, while /opt/app/.hidden becomes
  // /opt/app/.hidden.HLP.
  if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash + 1)) file.erase(dot);
  return file + L".HLP";
}

}  // namespace

std::wstring CWinApp::ExecutableName() {
  wchar_t path[4096];
  if (GetModuleFileNameW(nullptr, path, 4096) == 0) return L"NepInstaller";
  std::wstring name = path;
  // Without a slash, rfind gives npos and npos + 1 wraps to 0, so the whole string is kept.
  name = name.substr(name.rfind(L'/') + 1);
  const std::size_t dot = name.rfind(L'.');
  // dot > 0 keeps a name that starts with a dot whole.
  if (dot != std::wstring::npos && dot > 0) name.erase(dot);
  return name;
}

CWinApp::CWinApp(const wchar_t* appName)
    : m_pszAppName(appName != nullptr ? appName : ExecutableName()),
      m_pszHelpFilePath(HelpFilePath()),
      m_pPrevious(g_App.exchange(this)) {
  // Every message box of the program carries the application's name.
  SetAppTitle(m_pszAppName);
}

CWinApp::~CWinApp() {
  CWinApp* self = this;
  // If a later application has replaced this one, the current pointer stays as it is.
  g_App.compare_exchange_strong(self, m_pPrevious);
}

void CWinApp::SetRegistryKey(const wchar_t* company) { m_pszRegistryKey = company != nullptr ? company : L""; }

UINT CWinApp::GetProfileInt(const wchar_t* section, const wchar_t* entry, int def) {
  return static_cast<UINT>(GetUserProfileInt(m_pszRegistryKey, m_pszAppName, section, entry, def));
}

BOOL CWinApp::WriteProfileInt(const wchar_t* section, const wchar_t* entry, int value) {
  return WriteUserProfileInt(m_pszRegistryKey, m_pszAppName, section, entry, value);
}

void CWinApp::OnHelp() {
  struct stat info {};
  // Only an existing regular file is opened; a directory of that name counts as missing.
  if (::stat(WideToUtf8(m_pszHelpFilePath).c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    OpenFileWithDesktop(m_pszHelpFilePath);
    return;
  }
  AfxMessageBox(HelpFileMissingText(m_pszHelpFilePath), MB_OK | MB_ICONEXCLAMATION);
}

std::wstring CWinApp::HelpFileMissingText(const std::wstring& path) {
  return L"Cannot find the help file " + path + L".";
}

BOOL CWinApp::OnCmdMsg(int id) {
  auto it = m_Commands.find(id);
  if (it == m_Commands.end()) return FALSE;
  // The handler is copied before the call, so it stays valid even if the handler changes
  // m_Commands.
  const std::function<void()> handler = it->second;
  handler();
  return TRUE;
}

CWinApp* AfxGetApp() { return g_App.load(); }
