#pragma once
// A static text control as the device code drives it (discovery's "Using adapter: ..." line).
// May be called from any thread; an implementation that owns a widget forwards the text to the
// user-interface thread. Tests pass a CRecordingStatusText (tests/support/UiTestHooks.h).

#include <string>

class CStatusText {
 public:
  virtual ~CStatusText() = default;
  virtual void SetWindowText(const std::wstring& text) = 0;
  virtual std::wstring GetWindowText() const = 0;
};
