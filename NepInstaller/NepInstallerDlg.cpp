#include "NepInstaller/NepInstallerDlg.h"

#include <algorithm>
#include <iterator>

#include "NepInstaller/DlgDiscover.h"
#include "NepInstaller/NepInstaller.h"
#include "NepInstaller/res/Resource.h"
#include "device/Helpers.h"
#include "platform/base/WFormat.h"
#include "trace/QVDebug.h"

namespace {
constexpr const wchar_t* kEngineeringCaption = L"Kestrune (Engineering Mode)";
constexpr const wchar_t* kStatusFace = L"Arial Unicode MS";
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGrey = RGB(120, 120, 120);
constexpr BYTE kBold = FS_BOLD;
constexpr int kIconSize = 32;

// Column positions (and the rows' sub-items).
constexpr int kColumnMac = 0;
constexpr int kColumnName = 1;
constexpr int kColumnIp = 2;
constexpr int kColumnFirmware = 3;
constexpr int kColumnHardware = 4;
constexpr int kColumnBootloader = 5;
constexpr int kIpColumnWidth = 100;
constexpr int kNameColumnWidth = 172;
// The Name column gives the IP column the room it grows by, down to this, so that the columns
// still fit the list without a scroll bar.
constexpr int kNameColumnMinWidth = 120;

// The device record at a row's position of the device list, or null.
CNepItem* DeviceAt(int position) {
  CDeviceList& list = NepApp().m_DeviceList;
  if (position < 0 || position >= static_cast<int>(list.size())) return nullptr;
  return std::next(list.begin(), position)->get();
}

std::wstring Version(int major, int minor) { return WFormatString(L"%d.%d", major, minor); }
}  // namespace

CNepInstallerDlg::CNepInstallerDlg(CWnd* pParent)
    : CDialog(IDD_NEPINSTALLER_DIALOG, pParent), m_hIcon(LoadIconResource(IDR_MAINFRAME)) {
  MapCommand(IDC_BTN_DISCOVER, &CNepInstallerDlg::OnBnClickedDiscover);
  MapCommand(IDC_BTN_UPDATE, &CNepInstallerDlg::OnBnClickedUpdate);
  MapNotify(NM_CLICK, IDC_LIST_DEVICES, &CNepInstallerDlg::OnNMClickListDevices);
  MapNotify(LVN_ITEMCHANGED, IDC_LIST_DEVICES, &CNepInstallerDlg::OnLvnItemchangedListDevices);
  MapCommand(IDC_SELECT_ALL, &CNepInstallerDlg::OnBnClickedSelectAll);
}

CNepInstallerDlg::~CNepInstallerDlg() { DestroyIcon(m_hIcon); }

void CNepInstallerDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_LIST_DEVICES, m_ListDevices);
  DDX_Control(pDX, IDC_BTN_UPDATE, m_BtnUpdate);
  DDX_Control(pDX, IDC_BTN_DISCOVER, m_BtnDiscover);
  DDX_Control(pDX, IDC_STATUS_LABEL, m_StatusLabel);
  DDX_Control(pDX, IDC_SELECT_ALL, m_BtnSelectAll);
}

BOOL CNepInstallerDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);

  m_StatusLabel.SetFontStatic(kStatusFace, 18, kRed, kBold);
  m_BtnUpdate.EnableWindow(FALSE);
  if (NepApp().m_bEngineeringMode) {
    SetWindowText(kEngineeringCaption);
  } else {
    m_BtnSelectAll.ShowWindow(SW_HIDE);
  }
  InitListColumns();
  // Before the main dialog is first shown.
  Discover();
  m_ListDevices.SetExtendedStyle(m_ListDevices.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
  m_BtnSelectAll.Invalidate(TRUE);
  return TRUE;
}

void CNepInstallerDlg::InitListColumns() {
  CNepInstallerApp& app = NepApp();
  m_ListDevices.InsertColumn(kColumnMac, app.LoadText(IDS_COLUMN_MAC), LVCFMT_LEFT, 160);
  m_ListDevices.InsertColumn(kColumnName, app.LoadText(IDS_COLUMN_NAME), LVCFMT_LEFT, kNameColumnWidth);
  m_ListDevices.InsertColumn(kColumnIp, app.LoadText(IDS_COLUMN_IP), LVCFMT_LEFT, kIpColumnWidth);
  // Only three columns exist yet: Hardware lands at position 3, and Firmware, inserted at 3, moves
  // it to 4.
  m_ListDevices.InsertColumn(kColumnHardware, L"Hardware", LVCFMT_LEFT, 65);
  m_ListDevices.InsertColumn(kColumnFirmware, L"Firmware", LVCFMT_LEFT, 65);
  m_ListDevices.InsertColumn(kColumnBootloader, L"Bootloader", LVCFMT_LEFT, 65);
  m_BtnDiscover.SetWindowText(app.LoadText(IDS_BTN_DISCOVER));
  m_BtnUpdate.SetWindowText(app.LoadText(IDS_BTN_FIRMWARE));
}

void CNepInstallerDlg::Discover() {
  CNepInstallerApp& app = NepApp();
  CDlgDiscover dlgDiscover;

  m_ListDevices.DeleteAllItems();
  // The rows come back unchecked, and the box must not claim otherwise.
  m_BtnSelectAll.SetCheck(BST_UNCHECKED);
  m_ImageList.DeleteImageList();
  m_ImageList.Create(kIconSize, kIconSize, ILC_COLORDDB, 10, 10);
  app.m_nCheckedDevices = 0;
  if (app.m_bEngineeringMode) {
    m_ListDevices.SetExtendedStyle(m_ListDevices.GetExtendedStyle() | LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
  } else {
    m_ListDevices.SetImageList(&m_ImageList, LVSIL_SMALL);
  }

  if (app.m_NicPool.IsEmpty()) {
    TracePrintf(TRACE_ERR, kAllContexts, L"Discover: we have no valid NICs to perform our discovery through.\n");
    m_StatusLabel.SetFontStatic(kStatusFace, 12, kRed, kBold);
    // No adapter is usable without raw network access, whatever adapters the machine has.
    m_StatusLabel.SetWindowText(
        app.LoadText(app.m_Support.m_ScanAccessDenied ? IDS_RAW_ACCESS_REFUSED_STATUS : IDS_NO_ADAPTERS));
    return;
  }

  DeleteAllDevices(app.m_DeviceList);
  dlgDiscover.DoModal();

  int row = 0;
  for (const auto& device : app.m_DeviceList) {
    HICON icon = LoadIconResource(device->DownloadMode ? IDI_DEVICE_DOWNLOAD_MODE : IDI_DEVICE);
    // An icon that cannot be loaded leaves the row without image.
    const int image = icon != nullptr ? m_ImageList.Add(icon) : -1;
    DestroyIcon(icon);
    m_ListDevices.InsertItem(row, device->MAC, image);
    m_ListDevices.SetItemText(row, kColumnMac, FormatMac(device->MAC));
    m_ListDevices.SetItemText(row, kColumnName, OneLineText(device->Name));
    m_ListDevices.SetItemText(row, kColumnIp, device->GetIpText());
    m_ListDevices.SetItemText(row, kColumnFirmware, Version(device->FirmwareMajor, device->FirmwareMinor));
    m_ListDevices.SetItemText(row, kColumnHardware, Version(device->HardwareMajor, device->HardwareMinor));
    m_ListDevices.SetItemText(row, kColumnBootloader, Version(device->BootloaderMajor, device->BootloaderMinor));
    ++row;
  }
  // A stuck device's state ("DOWNLOAD MODE!") is what its row is about: the column grows to
  // show its longest text whole in the list's font, and never gets narrower than it starts.
  m_ListDevices.SetColumnWidth(kColumnIp, LVSCW_AUTOSIZE);
  if (m_ListDevices.GetColumnWidth(kColumnIp) < kIpColumnWidth) m_ListDevices.SetColumnWidth(kColumnIp, kIpColumnWidth);
  const int grown = m_ListDevices.GetColumnWidth(kColumnIp) - kIpColumnWidth;
  m_ListDevices.SetColumnWidth(kColumnName, std::max(kNameColumnMinWidth, kNameColumnWidth - grown));

  if (app.m_DeviceList.empty()) {
    TracePrintf(TRACE_WRN, kAllContexts, L"Discover: no NEPs found!\n");
    m_StatusLabel.SetFontStatic(kStatusFace, 16, kRed, kBold);
    m_StatusLabel.SetWindowText(app.LoadText(IDS_NO_DEVICES_FOUND));
    m_BtnUpdate.EnableWindow(FALSE);
    app.m_pCurrentDevice = nullptr;
  } else {
    app.m_pCurrentDevice = app.m_DeviceList.front().get();
    m_ListDevices.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    m_StatusLabel.SetFontStatic(kStatusFace, 16, kGrey, 0);
    m_StatusLabel.SetWindowText(
        WFormatString(L"%d %s", m_ListDevices.GetItemCount(), app.LoadText(IDS_DEVICES_FOUND).c_str()));
    m_BtnUpdate.EnableWindow(TRUE);
  }
  Invalidate(TRUE);
}

void CNepInstallerDlg::OnBnClickedDiscover() { Discover(); }

void CNepInstallerDlg::OnNMClickListDevices(NMHDR* /*pNMHDR*/, LRESULT* pResult) {
  if (CNepItem* device = DeviceAt(m_ListDevices.GetNextItem(-1, LVNI_SELECTED))) MakeCurrent(device);
  *pResult = 0;
}

void CNepInstallerDlg::MakeCurrent(CNepItem* device) {
  NepApp().m_pCurrentDevice = device;
  TracePrintf(TRACE_INFO, kAllContexts, L"OnNMClickListDevices %s\n", device->MAC.c_str());
}

void CNepInstallerDlg::OnLvnItemchangedListDevices(NMHDR* pNMHDR, LRESULT* pResult) {
  CNepInstallerApp& app = NepApp();
  const auto* change = reinterpret_cast<const NMLISTVIEW*>(pNMHDR);
  if (!app.m_bEngineeringMode) {
    app.m_nCheckedDevices = 1;
    // The wizard shows and updates the current device, so it must be the row the user sees
    // highlighted, however the highlight got there. A row the mouse selects becomes current when
    // the click ends; one the keyboard selects, at once. The row a discovery selects is already
    // current.
    const bool selected =
        (change->uChanged & LVIF_STATE) && (change->uNewState & LVIS_SELECTED) && !(change->uOldState & LVIS_SELECTED);
    if (selected && !m_ListDevices.IsLeftButtonDown()) {
      CNepItem* device = DeviceAt(change->iItem);
      if (device != nullptr && device != app.m_pCurrentDevice) MakeCurrent(device);
    }
  } else if (CNepItem* device = DeviceAt(change->iItem)) {
    device->MarkedForUpdate = m_ListDevices.GetCheck(change->iItem);
    int marked = 0;
    for (const auto& item : app.m_DeviceList)
      if (item->MarkedForUpdate) ++marked;
    app.m_nCheckedDevices = marked;
  }
  *pResult = 0;
}

void CNepInstallerDlg::OnBnClickedSelectAll() {
  CNepInstallerApp& app = NepApp();
  const int check = m_BtnSelectAll.GetCheck();
  if (!app.m_bEngineeringMode) return;
  app.m_nCheckedDevices = check ? static_cast<int>(app.m_DeviceList.size()) : 0;
  int row = 0;
  for (const auto& device : app.m_DeviceList) {
    device->MarkedForUpdate = check;
    m_ListDevices.SetCheck(row++, check);
  }
}
