#pragma once
// The language menu: plain items with a text, a command id and a check mark. The program attaches
// it to no window, so it needs no window system; a dialog layer may show it as it stands.

#include <string>
#include <vector>

#include "platform/base/WinTypes.h"

class CLanguageMenu {
 public:
  struct Item {
    std::wstring Text;
    UINT CommandId = 0;
    bool Checked = false;
  };

  // CreateMenu and attach: an empty, valid menu.
  void Create();
  // DestroyMenu: the menu is gone and no longer valid.
  void Destroy();
  // IsMenu on the handle.
  bool IsMenu() const { return m_Valid; }

  // AppendMenuW with MF_STRING.
  bool AppendString(UINT commandId, const std::wstring& text);
  // CheckMenuItem by command: false when no item has that command id.
  bool CheckItem(UINT commandId, bool checked);

  const std::vector<Item>& Items() const { return m_Items; }

 private:
  bool m_Valid = false;
  std::vector<Item> m_Items;
};
