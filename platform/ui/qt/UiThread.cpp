/*
 * Ties the user-interface thread to the application object's thread; calls from other threads run
 * there through a blocking queued invocation.
 */
#include "platform/ui/qt/UiThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

bool IsUiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app == nullptr || QThread::currentThread() == app->thread();
}

void RunOnUiThread(const std::function<void()>& fn) {
  if (IsUiThread()) {
    fn();
    return;
  }
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [&fn] { fn(); }, Qt::BlockingQueuedConnection);
}
