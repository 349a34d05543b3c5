#pragma once
// CStatic: a static text or picture control. As the status text that discovery writes from its
// worker it keeps its text itself, so GetWindowText never waits for the user-interface thread.

#include <mutex>

#include "platform/ui/StatusText.h"
#include "platform/ui/qt/Wnd.h"

class CStatic : public CWnd, public CStatusText {
 public:
  void SetWindowText(const std::wstring& text) override;
  std::wstring GetWindowText() const override;
  void OnAttached() override;

 private:
  mutable std::mutex m_TextLock;
  std::wstring m_Text;
};
