/*
 * Reads, sets and clicks the Qt button behind a CButton, each on the user-interface thread so any
 * thread may call them; a widget that is gone or is not a button is ignored.
 */
#include "platform/ui/qt/Button.h"

#include <QAbstractButton>

#include "platform/ui/qt/UiThread.h"

int CButton::GetCheck() const {
  int check = BST_UNCHECKED;
  RunOnUiThread([&] {
    auto* button = qobject_cast<QAbstractButton*>(m_hWnd.data());
    // A push button is not checkable and so reads as BST_UNCHECKED.
    if (button != nullptr && button->isCheckable() && button->isChecked()) check = BST_CHECKED;
  });
  return check;
}

void CButton::SetCheck(int check) {
  RunOnUiThread([&] {
    auto* button = qobject_cast<QAbstractButton*>(m_hWnd.data());
    if (button != nullptr && button->isCheckable()) button->setChecked(check == BST_CHECKED);
  });
}

void CButton::Click() {
  RunOnUiThread([&] {
    if (auto* button = qobject_cast<QAbstractButton*>(m_hWnd.data())) button->click();
  });
}
