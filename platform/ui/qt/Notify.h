#pragma once
// The notifications a control sends its dialog (WM_NOTIFY): the header every notification
// carries and the list view's records.

#include "platform/ui/WinUser.h"

class CWnd;

struct NMHDR {
  CWnd* hwndFrom = nullptr;
  UINT_PTR idFrom = 0;
  UINT code = 0;
};

// LVN_ITEMCHANGED: what changed of a row (LVIF_STATE, LVIF_TEXT) and its states before and after
// (LVIS_SELECTED, LVIS_FOCUSED and the check box's state image: INDEXTOSTATEIMAGEMASK(1)
// unchecked, (2) checked).
struct NMLISTVIEW {
  NMHDR hdr;
  int iItem = -1;
  int iSubItem = 0;
  UINT uNewState = 0;
  UINT uOldState = 0;
  UINT uChanged = 0;
};

// NM_CLICK of a list view: the row and column under the mouse (-1: none).
struct NMITEMACTIVATE {
  NMHDR hdr;
  int iItem = -1;
  int iSubItem = 0;
};

constexpr UINT INDEXTOSTATEIMAGEMASK(UINT index) { return index << 12; }
