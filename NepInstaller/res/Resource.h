#pragma once
// Resource ids of the program: dialog templates, controls, pictures, icons and string-table texts.

#include "platform/base/WinTypes.h"

// Dialog templates.
constexpr UINT IDD_NEPINSTALLER_DIALOG = 102;
constexpr UINT IDD_DISCOVER = 130;

// Icons and pictures of the branding.
constexpr UINT IDR_MAINFRAME = 128;
constexpr UINT IDI_DEVICE = 132;
constexpr UINT IDI_DEVICE_DOWNLOAD_MODE = 133;
constexpr UINT IDB_PAGE_DEVICE_INFO = 135;
constexpr UINT IDB_PAGE_FILE_INFO = 136;
constexpr UINT IDB_PAGE_UPDATE = 137;
constexpr UINT IDB_PAGE_FINISH = 138;
constexpr UINT IDB_BANNER = 139;

// Controls of the main dialog.
constexpr int IDC_LIST_DEVICES = 1001;
constexpr int IDC_STATUS_LABEL = 1003;
constexpr int IDC_BTN_DISCOVER = 1004;
constexpr int IDC_BTN_UPDATE = 1006;
constexpr int IDC_SELECT_ALL = 1014;

// Controls of the discovery dialog.
constexpr int IDC_DISCOVER_PROGRESS = 1002;
constexpr int IDC_DISCOVER_STATUS = 1003;

// Texts of the string table.
constexpr UINT IDS_COLUMN_MAC = 129;
constexpr UINT IDS_COLUMN_NAME = 130;
constexpr UINT IDS_COLUMN_IP = 131;
constexpr UINT IDS_BTN_FIRMWARE = 1004;
constexpr UINT IDS_BTN_DISCOVER = 1005;
constexpr UINT IDS_NO_DEVICES_FOUND = 1007;
constexpr UINT IDS_DEVICES_FOUND = 1018;
constexpr UINT IDS_NO_ADAPTERS = 1101;
constexpr UINT IDS_WIRELESS_NEEDS_IP = 1102;
constexpr UINT IDS_NO_WIRELESS_SESSION = 1103;
constexpr UINT IDS_ADAPTER_NEEDS_IP = 1104;
constexpr UINT IDS_RAW_ACCESS_REFUSED = 1105;
constexpr UINT IDS_HELP_FILE_MISSING = 10004;  // %1: the help file's path
constexpr UINT IDS_DISCOVER_CAPTION = 2000;
// The refusal of raw network access, by how the user stands to the raw-access helper.
constexpr UINT IDS_HELPER_GROUP = 10100;
constexpr UINT IDS_HELPER_OWNER = 10101;
constexpr UINT IDS_ASK_TO_JOIN_GROUP = 10102;
constexpr UINT IDS_ASK_OWNER_TO_GRANT = 10103;
constexpr UINT IDS_GRANT_YOURSELF = 10104;
constexpr UINT IDS_HELPER_UNREACHABLE = 10105;
constexpr UINT IDS_HELPER_PATH = 10106;
constexpr UINT IDS_RAW_ACCESS_REFUSED_STATUS = 10107;
