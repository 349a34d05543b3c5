#include "DebugCapture.h"

#include <mutex>

namespace nep::test {
namespace {
// Never destroyed: the trace library sends its last diagnostics while exit-time destructors run.
std::mutex& CaptureLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::vector<std::wstring>& Captured() {
  static auto* texts = new std::vector<std::wstring>;
  return *texts;
}
}  // namespace

void RecordDebugOutput(const wchar_t* text) {
  std::lock_guard<std::mutex> hold(CaptureLock());
  Captured().emplace_back(text);
}

std::vector<std::wstring> DebugOutputTexts() {
  std::lock_guard<std::mutex> hold(CaptureLock());
  return Captured();
}

void ClearDebugOutput() {
  std::lock_guard<std::mutex> hold(CaptureLock());
  Captured().clear();
}

}  // namespace nep::test
