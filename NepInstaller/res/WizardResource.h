#pragma once
// Resource ids of the firmware wizard: the frame's and the four pages' dialog templates, their
// controls, and the texts of the string table they show.

#include "platform/base/WinTypes.h"

// Dialog templates; each page's template id is also its id for jumps between pages.
constexpr UINT IDD_NEWWIZ_DIALOG = 134;
constexpr UINT IDD_PAGE_FWINFO = 135;
constexpr UINT IDD_PAGE_FILEINFO = 136;
constexpr UINT IDD_PAGE_FWUPDATE = 107;
constexpr UINT IDD_PAGE_FINISH = 137;

// The frame: the placeholder that places every page, and the four buttons (Cancel is IDCANCEL).
constexpr int IDC_WIZ_PLACEHOLDER = 1010;
constexpr int ID_WIZBACK = 12323;
constexpr int ID_WIZNEXT = 12324;
constexpr int ID_WIZFINISH = 12325;

// Device information page.
constexpr int IDC_FWINFO_DEVICEINFO = 1010;
constexpr int IDC_FWINFO_OVERRIDE_HWCHECK = 1013;

// Container summary page.
constexpr int IDC_FILEINFO_TEXT = 1009;
constexpr int IDC_FILEINFO_SKIPCNE = 1014;

// Update page.
constexpr int IDC_FWUPDATE_PROGRESS_FRAME = 1008;
constexpr int IDC_FWUPDATE_PROGRESS_WAIT = 1009;
constexpr int IDC_FWUPDATE_PROGRESS_TOTAL = 1010;
constexpr int IDC_FWUPDATE_WAIT_LABEL = 1011;
constexpr int IDC_FWUPDATE_FRAME_LABEL = 1012;
constexpr int IDC_FWUPDATE_TOTAL_LABEL = 1013;
constexpr int IDC_FWUPDATE_WARNING_LABEL = 1014;
constexpr int IDC_FWUPDATE_BOTTOM_LABEL = 1015;

// Result page.
constexpr int IDC_FINISH_RESULT_LABEL = 1012;
constexpr int IDC_FINISH_RESULT_LIST = 1015;
constexpr int IDC_FINISH_SHOW_LOGFILE = 1016;

// Side pictures of the pages (bitmaps of the branding).
constexpr UINT IDB_WIZ_FWINFO = 135;
constexpr UINT IDB_WIZ_FILEINFO = 136;
constexpr UINT IDB_WIZ_FWUPDATE = 137;
constexpr UINT IDB_WIZ_FINISH = 138;

// Texts of the string table.
constexpr UINT IDS_WIZ_NEXT = 1504;
constexpr UINT IDS_WIZ_BACK = 1505;
constexpr UINT IDS_WIZ_FINISH = 1507;
constexpr UINT IDS_WIZ_CANCEL = 3247;
constexpr UINT IDS_ERROR_WORD = 3498;
constexpr UINT IDS_CURRENT_FIRMWARE_VERSION = 3998;
constexpr UINT IDS_SOFTWARE_DATE = 3999;
constexpr UINT IDS_WARNING_WORD = 4003;
constexpr UINT IDS_WRONG_IMAGE_WARNING = 4004;
constexpr UINT IDS_FILE_ABOUT_TO_BE_UPLOADED = 4005;
constexpr UINT IDS_SOFTWARE_VERSION = 4007;
constexpr UINT IDS_UPLOAD_CANNOT_BE_INTERRUPTED = 4008;
constexpr UINT IDS_ERASING_CURRENT_VERSION = 4011;
constexpr UINT IDS_UPLOADING_NEW_VERSION = 4012;
constexpr UINT IDS_DOWNLOAD_COMPLETED = 4013;
constexpr UINT IDS_UPLOAD_WARNING = 4017;
constexpr UINT IDS_CONFIGURATION_ERASED = 4033;
constexpr UINT IDS_SOFTWARE_DOWNGRADED = 4034;
constexpr UINT IDS_HARDWARE_VERSION = 4035;
constexpr UINT IDS_FIRMWARE_VERSION = 4036;
constexpr UINT IDS_FIRMWARE_DATE = 4037;
constexpr UINT IDS_BOOTLOADER_VERSION = 4038;
constexpr UINT IDS_ENABLING_DOWNLOAD_MODE = 4048;
