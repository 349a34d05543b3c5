// The dialog templates of the main dialog and the discovery dialog, in dialog units.

#include "NepInstaller/res/Resource.h"
#include "platform/ui/DialogTemplate.h"

namespace {

// Only WS_VISIBLE is added here, so each control starts shown.
constexpr DWORD kChildVisible = WS_VISIBLE;

// The banner picture fills y 0 to 89, the list starts right below at 90 and ends at 273, and the
// status text and both buttons share the bottom row from y 274. The Update button ends at x 431,
// which is the dialog's full width.
const DialogTemplate kMainDialog = {
    IDD_NEPINSTALLER_DIALOG,
    L"Kestrune",
    431,
    290,
    L"MS Shell Dlg",
    8,
    WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS,
    WS_EX_APPWINDOW,
    {
        {IDC_STATUS_LABEL, ControlKind::Static, L"Static", 4, 277, 322, 12,
         kChildVisible | SS_LEFT | SS_CENTERIMAGE | WS_GROUP},
        {IDC_BTN_DISCOVER, ControlKind::Button, L"Discover", 334, 274, 47, 15,
         kChildVisible | BS_PUSHBUTTON | WS_TABSTOP},
        {IDC_BTN_UPDATE, ControlKind::Button, L"Update", 384, 274, 47, 15, kChildVisible | BS_PUSHBUTTON | WS_TABSTOP},
        {IDC_LIST_DEVICES, ControlKind::ListView, L"", 0, 90, 431, 183,
         kChildVisible | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_ALIGNLEFT | WS_BORDER | WS_TABSTOP},
        {IDC_STATIC, ControlKind::Static, L"", 0, 0, 431, 89, kChildVisible | SS_BITMAP, 0, IDB_BANNER},
        // Lies over the lower left corner of the banner.
        {IDC_SELECT_ALL, ControlKind::Button, L"Select all", 3, 76, 66, 10,
         kChildVisible | BS_AUTOCHECKBOX | WS_TABSTOP},
    }};
const DialogTemplateResource kMainDialogResource(kMainDialog);

// This template has no WS_VISIBLE, unlike the main dialog, so the window starts hidden until it is
// shown.
const DialogTemplate kDiscoverDialog = {
    IDD_DISCOVER,
    L"Discover",
    243,
    54,
    L"MS Shell Dlg",
    8,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS,
    0,
    {
        {IDC_DISCOVER_PROGRESS, ControlKind::ProgressBar, L"", 7, 14, 224, 11, kChildVisible | WS_BORDER},
        {IDC_DISCOVER_STATUS, ControlKind::Static, L"Static", 12, 30, 221, 11, kChildVisible | SS_LEFT | WS_GROUP},
    }};
const DialogTemplateResource kDiscoverDialogResource(kDiscoverDialog);

}  // namespace
