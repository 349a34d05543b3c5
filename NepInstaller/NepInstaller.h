#pragma once
// CNepInstallerApp: the program's application object. It owns everything the dialogs and the device
// layer share for the life of the process (the device layer's context: raw-frame wrapper, label
// counter, adapter pool, device list, response record, firmware object, engineering mode), the
// count of devices selected for update and the current device, and it is the program's language
// (every text lookup goes through it).
//
// The program's one instance, theApp, is built by static initialisation right after the trace
// log's global object; main then creates the QApplication and calls InitInstance. The dialogs
// reach the instance alive through NepApp() (tests make instances of their own).

#include <string>

#include "device/DeviceContext.h"
#include "localize/QVLocalize.h"
#include "platform/ui/qt/WinApp.h"

// The word as the shell reads it back: unchanged when it holds only characters that need no quotes
// (so the usual path reads as it is), else in single quotes. The box that tells how to grant raw
// network access shows a command the user may paste.
std::wstring ShellQuoted(const std::wstring& word);

// The raw-access helper as the user running the program stands to it: what decides which remedy
// the refusal of raw network access can offer this user.
struct RawHelperStanding {
  std::string Path;        // the helper of this build
  bool Reachable = false;  // its owner and group could be read
  bool Own = false;        // it belongs to this user, whose grant would work
  bool MayRun = false;     // its mode lets this user run it (as owner, member of its group, or other)
  std::wstring Owner;      // user name, or the number where none
  std::wstring Group;      // group name, or the number where none
};
// Looks at the helper file (the one a link of that name leads to, which is what runs) for the user
// the process runs as: its effective ids and the supplementary groups it holds now (a group joined later counts only
// from the next login).
RawHelperStanding LookAtRawHelper(const std::string& path);
// The build's raw-access helper, the one the program starts.
const char* RawHelperPath();

class CNepInstallerApp : public CWinApp, public CQVLocalize, public CDeviceContext {
 public:
  // The program's object: the executable's name, the language of the user's environment.
  CNepInstallerApp();
  // An object of its own: the language's set-up and the application's name as given (null: the
  // executable's).
  CNepInstallerApp(const LocalizeSetup& setup, const wchar_t* appName);
  ~CNepInstallerApp() override;

  // Start-up: the engineering-mode setting, the adapter check, the main dialog. Always FALSE: the
  // program ends when the main dialog closes.
  BOOL InitInstance() override;
  // Builds the adapter pool and warns about an unusable wireless set-up; gives the pool's size.
  int CheckNetworkAdapters();
  // What the box says when raw network access was refused: the cause and what this user can do
  // about it, by how the user stands to the helper. Paragraphs apart by an empty line.
  std::wstring RawAccessRefusal(const RawHelperStanding& helper);

  // Texts by id: the language's lookup.
  using CQVLocalize::LoadText;
  std::wstring HelpFileMissingText(const std::wstring& path) override;

  int m_nCheckedDevices = 0;             // devices selected for update
  CNepItem* m_pCurrentDevice = nullptr;  // the device a single-device update works on

 private:
  void Construct();
};

// The application object alive (the last one made). Calling it while none exists ends the
// process.
CNepInstallerApp& NepApp();

// The company under which the program keeps its settings.
constexpr const wchar_t* kCompanyKey = L"Ulvaron Electronic GmbH";
