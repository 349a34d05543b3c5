#pragma once
// The user-interface thread: the thread of the QApplication. Widgets are touched only there; other
// threads (the discovery worker) reach them through RunOnUiThread, which blocks the caller until
// the user-interface thread has run the call, as a message sent to a window of another thread
// does.

#include <functional>

// True on the user-interface thread, and on every thread while no QApplication exists.
bool IsUiThread();

// Runs fn on the user-interface thread and returns when it has run: at once on that thread (or
// without a QApplication), else through the user-interface thread's event queue. The
// user-interface thread must keep handling events meanwhile (a modal loop does).
void RunOnUiThread(const std::function<void()>& fn);
