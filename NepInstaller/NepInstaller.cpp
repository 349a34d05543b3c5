// Stand-in of the application object for the wizard's branch: the members the wizard reads, until
// the application object with its start-up arrives from the main dialog's branch.
#include "NepInstaller/NepInstaller.h"

#include <cstdio>
#include <cstdlib>

#include "trace/QVDebug.h"

CNepInstallerApp::CNepInstallerApp()
    : CWinApp(nullptr), CQVLocalize(), CDeviceContext(static_cast<CQVLocalize&>(*this)) {
  Construct();
}

CNepInstallerApp::CNepInstallerApp(const LocalizeSetup& setup, const wchar_t* appName)
    : CWinApp(appName), CQVLocalize(setup), CDeviceContext(static_cast<CQVLocalize&>(*this)) {
  Construct();
}

void CNepInstallerApp::Construct() {
  m_bEngineeringMode = 0;
  TraceSetTraceDetals(1);
}

CNepInstallerApp::~CNepInstallerApp() = default;

CNepInstallerApp& NepApp() {
  auto* app = dynamic_cast<CNepInstallerApp*>(&TheApp());
  if (app == nullptr) {
    std::fputs("the user interface used without its application object\n", stderr);
    std::abort();
  }
  return *app;
}

BOOL CNepInstallerApp::InitInstance() { return FALSE; }

int CNepInstallerApp::CheckNetworkAdapters() { return 0; }
