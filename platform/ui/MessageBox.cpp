#include "platform/ui/MessageBox.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {
std::atomic<IUiBackend*> g_Backend{nullptr};
// The program's application object is a global whose constructor sets the title: the title must
// exist before any constructor of any file runs, which a global of this file would not (the order
// of static initialisation across files is unspecified). Built at first use, it also outlives
// every object that used it during static initialisation.
struct AppTitle {
  std::mutex lock;
  std::wstring text;
};
AppTitle& TheAppTitle() {
  static AppTitle title;
  return title;
}

bool OffersCancel(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL:
      return true;
    default:
      return false;
  }
}
}  // namespace

void SetAppTitle(const std::wstring& title) {
  AppTitle& app = TheAppTitle();
  std::lock_guard<std::mutex> lock(app.lock);
  app.text = title;
}

std::wstring GetAppTitle() {
  AppTitle& app = TheAppTitle();
  std::lock_guard<std::mutex> lock(app.lock);
  return app.text;
}

int MessageBox(const std::wstring& text, const std::wstring& caption, UINT type) {
  if (IUiBackend* backend = g_Backend.load()) return backend->ShowMessageBox(text, caption, type);
  // No user interface: the box must not go unseen, and nobody can answer it.
  std::fprintf(stderr, "[%ls] %ls\n", caption.c_str(), text.c_str());
  return OffersCancel(type) ? IDCANCEL : IDOK;
}

int AfxMessageBox(const std::wstring& text, UINT type, UINT /*helpId*/) {
  if ((type & MB_ICONMASK) == 0) type |= MB_ICONEXCLAMATION;
  return MessageBox(text, GetAppTitle(), type);
}

void DrainMessageQueue() {
  if (IUiBackend* backend = g_Backend.load()) backend->DrainMessageQueue();
}

IUiBackend* SetUiBackend(IUiBackend* backend) { return g_Backend.exchange(backend); }

IUiBackend* GetUiBackend() { return g_Backend.load(); }
