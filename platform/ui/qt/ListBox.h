#pragma once
// CListBox: a list of text lines, kept in the order they were added (an unsorted list box).

#include "platform/ui/qt/Wnd.h"

class CListBox : public CWnd {
 public:
  // Gives the index of the new line.
  int AddString(const std::wstring& text);
  void ResetContent();
  int GetCount() const;
  // The line of an index; empty when there is none.
  std::wstring GetText(int index) const;
};
