#pragma once
// The branding's pictures and icons by resource id. Each program links the Qt resources of its own
// branding (NepInstaller/res/<branding>.qrc), all under one prefix, so the same code shows either:
//   bitmap <id>  ":/branding/bitmap<id>.png"
//   icon <id>    ":/branding/icon<id>.png", plus ":/branding/icon<id>-<size>.png" where drawn
//                in further sizes

#include <QIcon>
#include <QPixmap>

#include "platform/ui/WinUser.h"

// An icon handle as LoadIcon gives one: the caller destroys it with DestroyIcon.
struct IconHandle {
  QIcon Icon;
};
using HICON = IconHandle*;

QString BitmapResourcePath(UINT id);
QString IconResourcePath(UINT id);

// The picture of a bitmap resource; a null pixmap when the branding has none of that id.
QPixmap LoadBitmapResource(UINT id);
// A new icon handle of an icon resource (all its drawn sizes); null when the branding has none.
HICON LoadIconResource(UINT id);
BOOL DestroyIcon(HICON icon);
