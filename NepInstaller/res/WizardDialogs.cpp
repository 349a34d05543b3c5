// Dialog templates of the firmware wizard: the frame (134) and its four pages (135, 136, 107, 137).
// The pages are child dialogs that start hidden and disabled; the frame shows one at a time at the
// top-left corner of its placeholder.

#include "NepInstaller/res/WizardResource.h"
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/WinUser.h"

namespace {

// Pages have no WS_VISIBLE and carry WS_DISABLED, so none of them shows or takes input until the
// frame activates it. DS_CONTROL lets the user tab from the frame's buttons into the page's
// controls.
constexpr DWORD kPageStyle = WS_CHILD | WS_DISABLED | DS_SETFONT | DS_FIXEDSYS | DS_CONTROL;
// All four pages share this size in dialog units.
constexpr int kPageWidth = 455;
constexpr int kPageHeight = 237;
constexpr DWORD kPicture = WS_VISIBLE | SS_BITMAP;
constexpr DWORD kText = WS_VISIBLE | WS_GROUP | SS_LEFT;
constexpr DWORD kPushButton = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
// This style has no WS_VISIBLE, so the checkboxes on the first two pages start hidden and stay
// that way unless a page shows them.
constexpr DWORD kHiddenCheckBox = WS_TABSTOP | BS_AUTOCHECKBOX | BS_FLAT;
// Multi-line and read-only: the page texts can be scrolled and selected but not edited.
constexpr DWORD kReadOnlyText = WS_VISIBLE | ES_MULTILINE | ES_READONLY;

// Without a system menu the frame has no close box.
const DialogTemplate kWizardFrame = {
    IDD_NEWWIZ_DIALOG,
    L"Kestrune",
    450,
    261,
    L"MS Shell Dlg",
    8,
    WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS,
    0,
    {
        {IDC_WIZ_PLACEHOLDER, ControlKind::Static, L"", 0, 0, 449, 228, SS_ETCHEDFRAME},
        {ID_WIZBACK, ControlKind::Button, L"< &Back", 115, 240, 50, 14, kPushButton},
        {ID_WIZNEXT, ControlKind::Button, L"&Next >", 165, 240, 50, 14, kPushButton},
        {IDCANCEL, ControlKind::Button, L"Cancel", 219, 240, 50, 14, kPushButton},
        {ID_WIZFINISH, ControlKind::Button, L"&Finish", 275, 240, 50, 14, kPushButton},
    }};
const DialogTemplateResource kWizardFrameResource(kWizardFrame);

// The rich edit to the right of the side picture holds the device information; the checkbox goes
// below it at y 218.
const DialogTemplate kPageFWInfo = {
    IDD_PAGE_FWINFO,
    L"",
    kPageWidth,
    kPageHeight,
    L"MS Shell Dlg",
    8,
    kPageStyle,
    0,
    {
        {IDC_STATIC, ControlKind::Static, L"", 7, 7, 117, 223, kPicture | SS_REALSIZEIMAGE, 0, IDB_WIZ_FWINFO},
        {IDC_FWINFO_DEVICEINFO, ControlKind::RichEdit, L"", 131, 7, 312, 206, kReadOnlyText | WS_GROUP},
        {IDC_FWINFO_OVERRIDE_HWCHECK, ControlKind::Button, L"Overwrite HW-compability check", 277, 218, 163, 10,
         kHiddenCheckBox},
    }};
const DialogTemplateResource kPageFWInfoResource(kPageFWInfo);

// This page has the same layout as the device information page: the side picture, the summary
// text, and a hidden checkbox at y 218.
const DialogTemplate kPageFileInfo = {
    IDD_PAGE_FILEINFO,
    L"",
    kPageWidth,
    kPageHeight,
    L"MS Shell Dlg",
    8,
    kPageStyle,
    0,
    {
        {IDC_STATIC, ControlKind::Static, L"", 7, 7, 119, 224, kPicture | SS_REALSIZEIMAGE, 0, IDB_WIZ_FILEINFO},
        {IDC_FILEINFO_TEXT, ControlKind::RichEdit, L"", 136, 7, 312, 210, kReadOnlyText},
        {IDC_FILEINFO_SKIPCNE, ControlKind::Button, L"Don't update Cne Data", 277, 218, 156, 10, kHiddenCheckBox},
    }};
const DialogTemplateResource kPageFileInfoResource(kPageFileInfo);

// Each progress bar sits about 15 units below its label: wait at 45 and 60, frame at 81 and 97,
// total at 117 and 132. The warning label is at the top and the bottom label at y 177.
const DialogTemplate kPageFWUpdate = {
    IDD_PAGE_FWUPDATE,
    L"",
    kPageWidth,
    kPageHeight,
    L"MS Shell Dlg",
    8,
    kPageStyle,
    0,
    {
        {IDC_STATIC, ControlKind::Static, L"", 7, 7, 119, 224, kPicture, 0, IDB_WIZ_FWUPDATE},
        {IDC_FWUPDATE_WARNING_LABEL, ControlKind::Static, L"Static", 156, 15, 272, 13, kText},
        {IDC_FWUPDATE_WAIT_LABEL, ControlKind::Static, L"Static", 156, 45, 272, 13, kText},
        {IDC_FWUPDATE_PROGRESS_WAIT, ControlKind::ProgressBar, L"", 156, 60, 270, 14, WS_VISIBLE},
        {IDC_FWUPDATE_FRAME_LABEL, ControlKind::Static, L"Static", 156, 81, 272, 13, kText},
        {IDC_FWUPDATE_PROGRESS_FRAME, ControlKind::ProgressBar, L"", 156, 97, 270, 14, WS_VISIBLE},
        {IDC_FWUPDATE_TOTAL_LABEL, ControlKind::Static, L"Static", 156, 117, 272, 13, kText},
        {IDC_FWUPDATE_PROGRESS_TOTAL, ControlKind::ProgressBar, L"", 156, 132, 270, 14, WS_VISIBLE, WS_EX_TRANSPARENT},
        {IDC_FWUPDATE_BOTTOM_LABEL, ControlKind::Static, L"Static", 156, 177, 272, 13, kText},
    }};
const DialogTemplateResource kPageFWUpdateResource(kPageFWUpdate);

// The result label lies inside the list's rectangle (x 150 to 411, y 25 to 196). The list has no
// WS_VISIBLE, so only the label shows unless the page makes the list visible.
const DialogTemplate kPageFinish = {
    IDD_PAGE_FINISH,
    L"",
    kPageWidth,
    kPageHeight,
    L"MS Shell Dlg",
    8,
    kPageStyle,
    0,
    {
        {IDC_STATIC, ControlKind::Static, L"", 7, 7, 119, 224, kPicture | SS_REALSIZEIMAGE, 0, IDB_WIZ_FINISH},
        {IDC_FINISH_RESULT_LABEL, ControlKind::Static, L"Static", 187, 78, 218, 38, kText},
        {IDC_FINISH_RESULT_LIST, ControlKind::ListBox, L"", 150, 25, 261, 171,
         WS_VSCROLL | WS_TABSTOP | LBS_NOINTEGRALHEIGHT | LBS_NOTIFY},
        {IDC_FINISH_SHOW_LOGFILE, ControlKind::Button, L"Show Logfile", 390, 204, 50, 14, kPushButton},
    }};
const DialogTemplateResource kPageFinishResource(kPageFinish);

}  // namespace
