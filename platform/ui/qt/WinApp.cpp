#include "platform/ui/qt/WinApp.h"

#include <atomic>

#include "platform/base/TextConv.h"
#include "platform/locale/PrivateProfile.h"
#include "platform/profile/UserProfile.h"
#include "platform/ui/MessageBox.h"

namespace {
std::atomic<CWinApp*> g_App{nullptr};
}  // namespace

std::wstring CWinApp::ExecutableName() {
  wchar_t path[4096];
  if (GetModuleFileNameW(nullptr, path, 4096) == 0) return L"NepInstaller";
  std::wstring name = path;
  name = name.substr(name.rfind(L'/') + 1);
  const std::size_t dot = name.rfind(L'.');
  if (dot != std::wstring::npos && dot > 0) name.erase(dot);
  return name;
}

CWinApp::CWinApp(const wchar_t* appName)
    : m_pszAppName(appName != nullptr ? appName : ExecutableName()), m_pPrevious(g_App.exchange(this)) {
  // Every message box of the program carries the application's name.
  SetAppTitle(m_pszAppName);
}

CWinApp::~CWinApp() {
  CWinApp* self = this;
  g_App.compare_exchange_strong(self, m_pPrevious);
}

void CWinApp::SetRegistryKey(const wchar_t* company) { m_pszRegistryKey = company != nullptr ? company : L""; }

UINT CWinApp::GetProfileInt(const wchar_t* section, const wchar_t* entry, int def) {
  return static_cast<UINT>(GetUserProfileInt(m_pszRegistryKey, m_pszAppName, section, entry, def));
}

BOOL CWinApp::WriteProfileInt(const wchar_t* section, const wchar_t* entry, int value) {
  return WriteUserProfileInt(m_pszRegistryKey, m_pszAppName, section, entry, value);
}

CWinApp* AfxGetApp() { return g_App.load(); }
