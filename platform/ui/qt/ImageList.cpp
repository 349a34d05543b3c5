#include "platform/ui/qt/ImageList.h"

BOOL CImageList::Create(int cx, int cy, UINT /*flags*/, int initial, int /*grow*/) {
  if (m_bCreated || cx <= 0 || cy <= 0) return FALSE;
  m_bCreated = true;
  m_cx = cx;
  m_cy = cy;
  m_Icons.clear();
  m_Icons.reserve(static_cast<std::size_t>(initial > 0 ? initial : 0));
  return TRUE;
}

BOOL CImageList::DeleteImageList() {
  if (!m_bCreated) return FALSE;
  m_bCreated = false;
  m_Icons.clear();
  return TRUE;
}

int CImageList::Add(HICON icon) {
  if (!m_bCreated || icon == nullptr || icon->Icon.isNull()) return -1;
  // The list keeps its own copy at its size: the caller destroys its icon right after.
  QIcon copy;
  copy.addPixmap(icon->Icon.pixmap(QSize(m_cx, m_cy)));
  m_Icons.push_back(copy);
  return static_cast<int>(m_Icons.size()) - 1;
}

QIcon CImageList::Icon(int index) const {
  if (index < 0 || index >= static_cast<int>(m_Icons.size())) return QIcon();
  return m_Icons[static_cast<std::size_t>(index)];
}
