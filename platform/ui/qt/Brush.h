#pragma once
// CBrush: a solid brush as the dialogs hold one, the colour a dialog paints its background and its
// controls' backgrounds with (WM_CTLCOLOR). Painting with it is CDialog::SetCtlColors' business;
// the brush only keeps the colour between its creation and its deletion.

#include "platform/ui/WinUser.h"

class CBrush {
 public:
  BOOL CreateSolidBrush(COLORREF color) {
    if (m_bCreated) return FALSE;
    m_Color = color;
    m_bCreated = true;
    return TRUE;
  }
  BOOL DeleteObject() {
    if (!m_bCreated) return FALSE;
    m_bCreated = false;
    return TRUE;
  }
  bool IsCreated() const { return m_bCreated; }
  COLORREF GetColor() const { return m_Color; }

 private:
  COLORREF m_Color = 0;
  bool m_bCreated = false;
};
