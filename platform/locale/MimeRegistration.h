#pragma once
// Registration of a file type with the desktop, the XDG way: a shared-mime-info package in the
// user's data directory ($XDG_DATA_HOME, default ~/.local/share) under mime/packages/, declaring
// the type a kind of plain text so that the user's own text editor opens such files.

#include <string>

#include "platform/base/WinTypes.h"

struct MimeFileType {
  std::wstring Extension;    // ".lng"
  std::wstring TypeName;     // the type's programmatic name, "Vendor.Kind file"
  std::wstring Description;  // shown by file managers
};

// The MIME type and package file name derived from the type name ("text/x-vendor-kind-file",
// "vendor-kind-file.xml").
std::string MimeTypeName(const MimeFileType& type);
std::string MimePackageFileName(const MimeFileType& type);

// The user's data directory by the XDG rules, empty when neither XDG_DATA_HOME (absolute) nor
// HOME gives one.
std::string XdgDataHome();

// Writes the package when the type is not registered yet: not when the package exists, nor when
// the user's or the system's MIME database already knows a type for the extension (the user's
// choices are never overwritten). The file is written atomically and only where none exists.
// Afterwards the user's MIME database is refreshed when update-mime-database is installed.
// TRUE when the package was written.
BOOL RegisterMimeFileType(const MimeFileType& type);
