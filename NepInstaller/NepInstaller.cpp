#include "NepInstaller/NepInstaller.h"

#include <cstdio>
#include <cstdlib>
#include <cwctype>

#include "NepInstaller/NepInstallerDlg.h"
#include "NepInstaller/res/Resource.h"
#include "localize/TextFormat.h"
#include "platform/locale/PrivateProfile.h"
#include "platform/ui/MessageBox.h"
#include "trace/QVDebug.h"

std::wstring ShellQuoted(const std::wstring& word) {
  bool plain = !word.empty();
  for (wchar_t c : word) {
    if (!((c < 0x80 && std::iswalnum(c)) || c == L'/' || c == L'.' || c == L'_' || c == L'-' || c == L'+'))
      plain = false;
  }
  if (plain) return word;
  std::wstring quoted = L"'";
  for (wchar_t c : word) quoted += c == L'\'' ? std::wstring(L"'\\''") : std::wstring(1, c);
  return quoted + L"'";
}

CNepInstallerApp::CNepInstallerApp()
    : CWinApp(nullptr), CQVLocalize(), CDeviceContext(static_cast<CQVLocalize&>(*this)) {
  Construct();
}

CNepInstallerApp::CNepInstallerApp(const LocalizeSetup& setup, const wchar_t* appName)
    : CWinApp(appName), CQVLocalize(setup), CDeviceContext(static_cast<CQVLocalize&>(*this)) {
  Construct();
}

void CNepInstallerApp::Construct() {
  m_nFrameLabel = RandomFrameLabelStart();
  // The message map's one entry: F1 in any dialog reaches the framework's help.
  MapCommand(ID_HELP, &CWinApp::OnHelp);
  m_bEngineeringMode = 0;
  TraceSetTraceDetals(1);
}

// The response record is the application's to free (InitInstance does, once the main dialog has
// closed); the device context frees one that is still held.
CNepInstallerApp::~CNepInstallerApp() = default;

std::wstring CNepInstallerApp::HelpFileMissingText(const std::wstring& path) {
  return InsertTexts(LoadText(IDS_HELP_FILE_MISSING), {path});
}

CNepInstallerApp& NepApp() {
  auto* app = dynamic_cast<CNepInstallerApp*>(&TheApp());
  if (app == nullptr) {
    std::fputs("the user interface used without its application object\n", stderr);
    std::abort();
  }
  return *app;
}

BOOL CNepInstallerApp::InitInstance() {
  // The common controls and the rich-edit control need no set-up on the dialog layer.
  CWinApp::InitInstance();
  SetRegistryKey(kCompanyKey);
  m_bEngineeringMode = static_cast<int>(GetProfileInt(L"Settings", L"EngineeringMode", 0));
  // Written back so that the value exists after the first start; any other value is left alone.
  if (m_bEngineeringMode == 0) WriteProfileInt(L"Settings", L"EngineeringMode", 0);

  CheckNetworkAdapters();

  {
    CNepInstallerDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    FreeResponse();
  }
  return FALSE;
}

int CNepInstallerApp::CheckNetworkAdapters() {
  const int count = m_NicPool.BuildNicPool();

  // Without the right to open raw sockets no adapter can be used, and the user would otherwise see
  // only that no adapter was found: the box says why and how to grant it.
  if (m_Support.m_ScanAccessDenied) {
    // The program itself never holds raw access: its raw-access helper does (the script asks
    // for sudo itself when it needs to).
    AfxMessageBox(LoadText(IDS_RAW_ACCESS_REFUSED) + L"\n\n" + ShellQuoted(CNepiSupport::RawAccessGrantScript()) +
                      L" " + ShellQuoted(CNepiSupport::RawAccessBuildDir()),
                  MB_ICONEXCLAMATION | MB_OK);
  }

  if (!m_NicPool.m_WirelessFound) return count;

  if (!m_NicPool.m_WirelessHasIp) {
    const std::wstring text = LoadText(IDS_WIRELESS_NEEDS_IP);
    AfxMessageBox(text, MB_ICONEXCLAMATION | MB_OK);
    TracePrintf(TRACE_WRN, kAllContexts, L"%s\n", text.c_str());
  }

  if (!m_NicPool.m_List.empty()) {
    // The first wireless adapter of the pool, or its last adapter when none is wireless.
    const CNICItem* examined = m_NicPool.m_List.back().get();
    for (const auto& item : m_NicPool.m_List) {
      if (item->Wireless) {
        examined = item.get();
        break;
      }
    }
    if (!examined->SSID.empty()) return count;
    const std::wstring text = LoadText(IDS_NO_WIRELESS_SESSION);
    TracePrintf(TRACE_WRN, kAllContexts, L"%s\n", text.c_str());
    // An OK button only, although the text asks a question: the start goes on either way.
    if (count == 1) AfxMessageBox(text, MB_ICONEXCLAMATION | MB_OK);
    return count;
  }

  TracePrintf(TRACE_WRN, kAllContexts, L"%s\n", LoadText(IDS_ADAPTER_NEEDS_IP).c_str());
  return count;
}
