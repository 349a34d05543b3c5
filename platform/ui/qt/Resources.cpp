/*
 * Maps resource ids to paths under the branding prefix and loads them. An icon handle gathers the
 * base image plus each sized variant that exists; DestroyIcon frees the handle.
 */
#include "platform/ui/qt/Resources.h"

#include <QFile>

QString BitmapResourcePath(UINT id) { return QStringLiteral(":/branding/bitmap%1.png").arg(id); }

QString IconResourcePath(UINT id) { return QStringLiteral(":/branding/icon%1.png").arg(id); }

QPixmap LoadBitmapResource(UINT id) { return QPixmap(BitmapResourcePath(id)); }

HICON LoadIconResource(UINT id) {
  const QString path = IconResourcePath(id);
  if (!QFile::exists(path)) return nullptr;
  auto* handle = new IconHandle();
  handle->Icon.addFile(path);
  // For example, id 3 looks for icon3-16.png through icon3-256.png and adds only those found.
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    const QString sized = QStringLiteral(":/branding/icon%1-%2.png").arg(id).arg(size);
    if (QFile::exists(sized)) handle->Icon.addFile(sized, QSize(size, size));
  }
  return handle;
}

BOOL DestroyIcon(HICON icon) {
  if (icon == nullptr) return FALSE;
  delete icon;
  return TRUE;
}
