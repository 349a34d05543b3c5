#include "NepInstaller/PageFWInfo.h"

#include "NepInstaller/NepInstaller.h"
#include "NepInstaller/PageText.h"
#include "NepInstaller/res/WizardResource.h"
#include "device/Helpers.h"
#include "localize/TextFormat.h"
#include "platform/ui/qt/FileDialog.h"

namespace {
constexpr const wchar_t* kContainerExtension = L"vkd";
constexpr const wchar_t* kContainerFilter = L"Firmware (*.vkd)|*.vkd||";

std::wstring ShownDeviceName(const std::wstring& name) {
  const std::wstring shown = OneLineText(name);
  if (shown.size() <= kShownDeviceNameChars) return shown;
  return shown.substr(0, kShownDeviceNameChars) + L"...";
}
}  // namespace

CPageFWInfo::CPageFWInfo() : CNewWizPage(IDD_PAGE_FWINFO) {}

CPageFWInfo::~CPageFWInfo() = default;

void CPageFWInfo::DoDataExchange(CDataExchange* pDX) {
  CNewWizPage::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_FWINFO_DEVICEINFO, m_DeviceInfo);
  DDX_Control(pDX, IDC_FWINFO_OVERRIDE_HWCHECK, m_OverrideHwCheck);
}

BOOL CPageFWInfo::OnInitDialog() {
  CNewWizPage::OnInitDialog();
  ShowDeviceInfo();
  m_OverrideHwCheck.ShowWindow(NepApp().m_bEngineeringMode ? SW_SHOW : SW_HIDE);
  m_OverrideHwCheck.SetCheck(BST_UNCHECKED);
  return TRUE;
}

void CPageFWInfo::OnSetActive() { ShowDeviceInfo(); }

void CPageFWInfo::ShowDeviceInfo() {
  CNepInstallerApp& app = NepApp();
  CNepItem* device = nullptr;
  if (app.m_bEngineeringMode) {
    // The first marked device in list order is the one the later pages and the update start with.
    for (const auto& item : app.m_DeviceList) {
      if (item->MarkedForUpdate) {
        device = item.get();
        app.m_pCurrentDevice = device;
        break;
      }
    }
  } else {
    device = app.m_pCurrentDevice;
    if (device == nullptr) return;
  }

  const int count = app.m_nCheckedDevices;
  CPageText text;
  TextRange heading;
  TextRange warning;
  TextRange notice;
  if (count == 1) {
    if (device == nullptr) return;
    text.Append(L"\n");
    heading = text.AppendMarked(FormatText(L"%s (%s)", ShownDeviceName(device->Name), device->MAC));
    text.Append(L"\n\n");
    text.Append(
        FormatText(L"\n\t\t%s\t%d.%d\n", LoadText(IDS_HARDWARE_VERSION), device->HardwareMajor, device->HardwareMinor));
    text.Append(
        FormatText(L"\t\t%s\t%d.%d\n", LoadText(IDS_FIRMWARE_VERSION), device->FirmwareMajor, device->FirmwareMinor));
    text.Append(FormatText(L"\t\t%s\t%s\n", LoadText(IDS_FIRMWARE_DATE), ShownDate(device->FirmwareDate)));
    text.Append(FormatText(L"\t\t%s\t%d.%d\n", LoadText(IDS_BOOTLOADER_VERSION), device->BootloaderMajor,
                           device->BootloaderMinor));
    text.Append(L"\n\n\n\n\t");
    warning = text.AppendMarked(LoadText(IDS_WARNING_WORD));
    text.Append(L"\n\n");
    notice = text.AppendMarked(LoadText(IDS_WRONG_IMAGE_WARNING));
    text.Append(L"\n");
  } else if (count > 1) {
    text.Append(L"\n");
    heading = text.AppendMarked(FormatText(L"Multiple devices (%d) for Update selected", count));
    text.Append(L"\n\n");
  }

  SetPageText(m_DeviceInfo, text.Text());
  // The name line (or the count line) bold, the warning word bold red, the warning's text centred;
  // the value lines keep their tab layout.
  const CHARFORMAT2 bold = BoldCharFormat();
  const CHARFORMAT2 red = WarningCharFormat();
  if (heading.End > heading.Start) CenterRange(m_DeviceInfo, heading, &bold);
  if (warning.End > warning.Start) CenterRange(m_DeviceInfo, warning, &red);
  if (notice.End > notice.Start) CenterRange(m_DeviceInfo, notice);
  m_DeviceInfo.SetSel(0, 0);
}

LRESULT CPageFWInfo::OnWizardNext() {
  // Owned by the main window, not by the wizard; a typed name of a file that does not exist is
  // taken as it is (the next page then has no readable container).
  CFileDialog dialog(TRUE, kContainerExtension, L"", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, kContainerFilter,
                     AfxGetMainWnd());
  if (dialog.DoModal() != IDOK) return -1;
  NepApp().m_Firmware.m_FilePath = dialog.GetPathName();
  return 0;
}
