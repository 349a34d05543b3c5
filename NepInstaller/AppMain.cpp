// The program's entry: the application object is built by static initialisation (after the trace
// log's global object, which comes first); main makes the QApplication and the dialog layer and
// runs the start-up, which returns when the main dialog has closed.

#include <QApplication>

#include "NepInstaller/NepInstaller.h"
#include "platform/ui/qt/QtUi.h"

CNepInstallerApp theApp;

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  CQtUi ui;
  theApp.InitInstance();
  return 0;
}
