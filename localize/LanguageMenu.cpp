/*
 * Keeps the menu's items in a vector. Create and Destroy empty it and set whether the menu is
 * valid. Appending needs a valid menu, and checking changes only the first item with that command
 * id.
 */
#include "localize/LanguageMenu.h"

void CLanguageMenu::Create() {
  m_Items.clear();
  m_Valid = true;
}

void CLanguageMenu::Destroy() {
  m_Items.clear();
  m_Valid = false;
}

bool CLanguageMenu::AppendString(UINT commandId, const std::wstring& text) {
  if (!m_Valid) {
    return false;
  }
  m_Items.push_back({text, commandId, false});
  return true;
}

bool CLanguageMenu::CheckItem(UINT commandId, bool checked) {
  for (Item& item : m_Items) {
    if (item.CommandId == commandId) {
      item.Checked = checked;
      return true;
    }
  }
  return false;
}
