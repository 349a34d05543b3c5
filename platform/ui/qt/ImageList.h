#pragma once
// CImageList: the icons that a list view shows in its rows, all of one size.

#include <QIcon>
#include <vector>

#include "platform/ui/qt/Resources.h"

class CImageList {
 public:
  // An empty list of cx x cy images (flags, initial size and growth are accepted as the system
  // takes them: the list grows as needed). FALSE when it exists already.
  BOOL Create(int cx, int cy, UINT flags, int initial, int grow);
  // Empties the list and ends it; FALSE when it did not exist.
  BOOL DeleteImageList();
  // Whether it exists (the system's image-list handle).
  bool GetSafeHandle() const { return m_bCreated; }
  // Appends a copy of the icon; gives its index, -1 when the list does not exist or the icon is
  // null.
  int Add(HICON icon);
  int GetImageCount() const { return static_cast<int>(m_Icons.size()); }
  QSize ImageSize() const { return QSize(m_cx, m_cy); }
  // The image of an index (null icon when there is none).
  QIcon Icon(int index) const;

 private:
  bool m_bCreated = false;
  int m_cx = 0;
  int m_cy = 0;
  std::vector<QIcon> m_Icons;
};
