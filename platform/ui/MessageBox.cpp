#include "platform/ui/MessageBox.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {
std::atomic<IUiBackend*> g_Backend{nullptr};
std::mutex g_TitleLock;
std::wstring g_AppTitle;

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
  std::lock_guard<std::mutex> lock(g_TitleLock);
  g_AppTitle = title;
}

std::wstring GetAppTitle() {
  std::lock_guard<std::mutex> lock(g_TitleLock);
  return g_AppTitle;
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
