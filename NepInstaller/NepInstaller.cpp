#include "NepInstaller/NepInstaller.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <vector>

#include "NepInstaller/NepInstallerDlg.h"
#include "NepInstaller/res/Resource.h"
#include "localize/TextFormat.h"
#include "platform/base/TextConv.h"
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

#ifndef NEP_RAW_HELPER_FILE
#define NEP_RAW_HELPER_FILE "/nonexistent/NepRawHelper"
#endif

const char* RawHelperPath() { return NEP_RAW_HELPER_FILE; }

RawHelperStanding LookAtRawHelper(const std::string& path) {
  RawHelperStanding standing;
  standing.Path = path;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return standing;
  standing.Reachable = true;
  const uid_t user = ::geteuid();
  standing.Own = info.st_uid == user;
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)) + 1);
  const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
  groups.resize(static_cast<std::size_t>(std::max(count, 0)));
  groups.push_back(::getegid());
  const bool inGroup = std::find(groups.begin(), groups.end(), info.st_gid) != groups.end();
  // The kernel applies the first class that fits, as it does here.
  standing.MayRun = (info.st_mode & (standing.Own ? S_IXUSR : inGroup ? S_IXGRP : S_IXOTH)) != 0;

  std::vector<char> buffer(16384);
  passwd owner{};
  passwd* ownerFound = nullptr;
  ::getpwuid_r(info.st_uid, &owner, buffer.data(), buffer.size(), &ownerFound);
  standing.Owner = Utf8ToWide(ownerFound != nullptr ? ownerFound->pw_name : std::to_string(info.st_uid));
  group entry{};
  group* groupFound = nullptr;
  ::getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &groupFound);
  standing.Group = Utf8ToWide(groupFound != nullptr ? groupFound->gr_name : std::to_string(info.st_gid));
  return standing;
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
    const std::wstring text = RawAccessRefusal(LookAtRawHelper(RawHelperPath()));
    // The log keeps the box's text on one line.
    std::wstring line;
    for (std::size_t i = 0; i < text.size();) {
      if (text[i] != L'\n') {
        line += text[i++];
        continue;
      }
      line += L" | ";
      while (i < text.size() && text[i] == L'\n') ++i;
    }
    TracePrintf(TRACE_ERR, kAllContexts, L"%s\n", line.c_str());
    AfxMessageBox(text, MB_ICONEXCLAMATION | MB_OK);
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

std::wstring CNepInstallerApp::RawAccessRefusal(const RawHelperStanding& helper) {
  std::wstring text = LoadText(IDS_RAW_ACCESS_REFUSED) + L"\n\n";
  if (!helper.Reachable)
    return text + LoadText(IDS_HELPER_UNREACHABLE) + L"\n\n" + LoadText(IDS_HELPER_PATH) + L" " +
           Utf8ToWide(helper.Path);
  // Only the owner's grant works (the script trusts no one else's build), and the script asks for
  // sudo itself when it needs to.
  if (helper.Own)
    return text + LoadText(IDS_GRANT_YOURSELF) + L"\n\n" + ShellQuoted(CNepiSupport::RawAccessGrantScript()) + L" " +
           ShellQuoted(CNepiSupport::RawAccessBuildDir());
  text += LoadText(IDS_HELPER_GROUP) + L" " + helper.Group + L"\n" + LoadText(IDS_HELPER_OWNER) + L" " + helper.Owner +
          L"\n\n";
  // Allowed to run it, the helper itself lacks the grant: only its owner can give it again.
  return text + LoadText(helper.MayRun ? IDS_ASK_OWNER_TO_GRANT : IDS_ASK_TO_JOIN_GROUP);
}
