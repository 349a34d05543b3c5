#pragma once
// CListCtrl: the list view in report mode: columns with headers, rows of texts, a small icon per
// row from an image list (rows as tall as its icons), check boxes (LVS_EX_CHECKBOXES; rows at
// least as tall as the box with a margin) and one selected row at a time (LVS_SINGLESEL).
//
// Notifications to the dialog, synchronously, as the system sends them:
// - NM_CLICK (NMITEMACTIVATE) for a click of the left mouse button in the list, after the click
//   has selected its row and toggled a check box; never for keys;
// - LVN_ITEMCHANGED (NMLISTVIEW) for every change of a row: selected or not (LVIS_SELECTED),
//   focus (LVIS_FOCUSED), check state (state image 1 unchecked, 2 checked), text (LVIF_TEXT),
//   whether the user or the program made it. Inserting and deleting rows sends none.

#include <QMetaObject>
#include <QPointer>
#include <string>
#include <vector>

#include "platform/ui/qt/ImageList.h"
#include "platform/ui/qt/Wnd.h"

class CListCtrl : public CWnd {
 public:
  CListCtrl() = default;
  ~CListCtrl() override;

  // Inserts a column at position col (a position past the last column appends it); gives its
  // position. format: LVCFMT_LEFT, _RIGHT or _CENTER; width in pixels.
  int InsertColumn(int col, const std::wstring& heading, int format = LVCFMT_LEFT, int width = -1);
  int GetColumnCount() const;
  std::wstring GetColumnHeading(int col) const;
  int GetColumnWidth(int col) const;
  // Width in pixels, or LVSCW_AUTOSIZE: as wide as the longest text of its rows needs in the
  // list's font, margins included.
  BOOL SetColumnWidth(int col, int width);

  // Inserts a row at position item (past the end: appended) with the text of column 0 and the
  // image index of the image list; gives its position, -1 on failure.
  int InsertItem(int item, const std::wstring& text, int image = -1);
  BOOL SetItemText(int item, int subItem, const std::wstring& text);
  std::wstring GetItemText(int item, int subItem) const;
  // The row's image index (-1: none).
  int GetItemImage(int item) const;
  BOOL DeleteAllItems();
  int GetItemCount() const;

  // From row start + 1 (start -1: from row 0) the first row with the flags: LVNI_SELECTED,
  // LVNI_FOCUSED; -1 when none.
  int GetNextItem(int start, UINT flags) const;
  // Sets the states of mask (LVIS_SELECTED, LVIS_FOCUSED) to those of state.
  BOOL SetItemState(int item, UINT state, UINT mask);
  UINT GetItemState(int item, UINT mask) const;

  // The check box of a row (LVS_EX_CHECKBOXES): TRUE checked.
  BOOL GetCheck(int item) const;
  BOOL SetCheck(int item, BOOL check = TRUE);

  // LVS_EX_ styles: LVS_EX_FULLROWSELECT, LVS_EX_CHECKBOXES. Rows are always selected whole.
  DWORD GetExtendedStyle() const;
  DWORD SetExtendedStyle(DWORD style);

  // The image list of the rows' icons (LVSIL_SMALL); null removes it. The list view never
  // destroys it. Gives the one set before.
  CImageList* SetImageList(CImageList* imageList, int type);
  CImageList* GetImageList(int type) const;

  // TRUE from the press of the left mouse button in the list to its release, when NM_CLICK
  // follows: a selection that changes meanwhile was moved by the mouse, any other by the keyboard
  // or the program.
  BOOL IsLeftButtonDown() const;

  // The height of a row in pixels (-1 without rows).
  int GetRowHeight() const;
  // The rectangle of a row in the list's own client coordinates (for clicks in tests and
  // screenshots).
  BOOL GetItemRect(int item, CRect* rect) const;

  void OnAttached() override;

 private:
  // What the list keeps lives in its widget, so every object bound to it sees the same list.
  void ShowImages();
  void ShowCheckBoxes();
  UINT StateOf(int item) const;
  void Notify(UINT code, int item, UINT changed, UINT newState, UINT oldState, int subItem = 0);
  void Disconnect();

  std::vector<QMetaObject::Connection> m_Connections;
  // The widget whose click callback this object set: it may outlive the binding (a detached
  // control is destroyed after it let go of its widget).
  QPointer<QWidget> m_ClickSource;
  bool m_bQuiet = false;  // changes the list makes on its own account notify nobody
};
