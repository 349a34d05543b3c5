#pragma once
// CButton: a push button or a check box.

#include "platform/ui/qt/Wnd.h"

class CButton : public CWnd {
 public:
  // BST_CHECKED or BST_UNCHECKED (a push button: unchecked).
  int GetCheck() const;
  // Sets the check box's state; no command is sent, as with BM_SETCHECK.
  void SetCheck(int check);
  // A click as the user's (BM_CLICK): the command of the button goes to its dialog.
  void Click();
};
