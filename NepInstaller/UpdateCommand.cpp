// The Update button of the main dialog.

#include "NepInstaller/NepInstallerDlg.h"

// The firmware wizard is not part of the program yet: the button does nothing.
void CNepInstallerDlg::OnBnClickedUpdate() {}
