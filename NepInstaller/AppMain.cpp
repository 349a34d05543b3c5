// The program's entry: the application object is built by static initialisation (after the trace
// log's global object, which comes first); main makes the QApplication and the dialog layer and
// runs the start-up, which returns when the main dialog has closed.

#include <QApplication>
#include <clocale>
#include <string>

#include "NepInstaller/NepInstaller.h"
#include "platform/ui/qt/QtUi.h"

CNepInstallerApp theApp;

int main(int argc, char** argv) {
  // The application object has set the C run-time locale of the user's language; Qt sets its own
  // from the environment when it starts, which must not replace it.
  const std::string runtimeLocale = std::setlocale(LC_ALL, nullptr);
  QApplication application(argc, argv);
  std::setlocale(LC_ALL, runtimeLocale.c_str());
  CQtUi ui;
  theApp.InitInstance();
  return 0;
}
