/*
 * Keeps its own copy of the text under a mutex, so GetWindowText never goes to the user-interface
 * thread. OnAttached fills the copy from the label.
 */
#include "platform/ui/qt/Static.h"

#include <QLabel>

#include "platform/ui/qt/UiThread.h"

void CStatic::SetWindowText(const std::wstring& text) {
  {
    std::lock_guard<std::mutex> lock(m_TextLock);
    m_Text = text;
  }
  CWnd::SetWindowText(text);
}

std::wstring CStatic::GetWindowText() const {
  std::lock_guard<std::mutex> lock(m_TextLock);
  return m_Text;
}

void CStatic::OnAttached() {
  std::wstring text;
  if (auto* label = qobject_cast<QLabel*>(m_hWnd.data())) text = label->text().toStdWString();
  std::lock_guard<std::mutex> lock(m_TextLock);
  m_Text = text;
}
