#include "NepInstaller/PageFileInfo.h"

#include "NepInstaller/NepInstaller.h"
#include "NepInstaller/NewWizDialog.h"
#include "NepInstaller/PageText.h"
#include "NepInstaller/res/WizardResource.h"
#include "device/Helpers.h"
#include "device/VkdHeader.h"
#include "localize/TextFormat.h"

namespace {

// The file-name part of a path: its last component, with its extension.
std::wstring FileNameOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L'/');
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring ShownFileName(const std::wstring& name) {
  if (name.size() <= kShownFileNameChars) return name;
  return name.substr(0, kShownFileNameChars) + L"...";
}

// Whether the device's hardware major version is the container's hardware id, and its revision
// at most the highest the container supports (both widened with their sign).
bool IdFits(const CNepItem& device, const VkdHeader& header) {
  return device.HardwareMajor == static_cast<int>(header.HardwareId);
}
bool RevisionFits(const CNepItem& device, const VkdHeader& header) {
  return device.HardwareMinor <= static_cast<int>(header.MaxHardwareRevision);
}

}  // namespace

CPageFileInfo::CPageFileInfo() : CNewWizPage(IDD_PAGE_FILEINFO) {
  MapCommand(IDC_FILEINFO_SKIPCNE, &CPageFileInfo::OnBnClickedSkipCne);
}

CPageFileInfo::~CPageFileInfo() = default;

void CPageFileInfo::DoDataExchange(CDataExchange* pDX) {
  CNewWizPage::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_FILEINFO_TEXT, m_FileInfo);
  DDX_Control(pDX, IDC_FILEINFO_SKIPCNE, m_SkipCneCheck);
}

void CPageFileInfo::EnableWizardButton(int id, BOOL enable) {
  if (m_pWizard == nullptr) return;
  if (CWnd* button = m_pWizard->GetDlgItem(id)) button->EnableWindow(enable);
}

void CPageFileInfo::OnBnClickedSkipCne() {
  NepApp().m_Firmware.m_SkipCne = m_SkipCneCheck.GetCheck() == BST_CHECKED ? TRUE : FALSE;
}

void CPageFileInfo::OnSetActive() {
  EnableWizardButton(ID_WIZBACK, TRUE);
  CNepInstallerApp& app = NepApp();
  const std::wstring& path = app.m_Firmware.m_FilePath;
  CNepItem* current = app.m_pCurrentDevice;
  if (path.empty() || current == nullptr) return;

  // A container that cannot be opened, is no regular file or is shorter than its header is
  // refused as the download refuses it; reading it never waits (a FIFO is not opened). So is one
  // that does not fit its file (a section past its end, a size no download takes), though what
  // its header says is shown.
  VkdHeader header;
  std::size_t headerBytes = 0;
  std::uint64_t fileSize = 0;
  const bool readable =
      ReadVkdHeader(path, &header, &headerBytes, &fileSize) && headerBytes == static_cast<std::size_t>(kVkdHeaderBytes);
  const bool valid = readable && ContainerFitsItsFile(header, fileSize);
  const std::wstring fileName = FileNameOf(path);
  const bool engineering = app.m_bEngineeringMode != 0;
  const int count = app.m_nCheckedDevices;

  std::wstring notices;
  if (!engineering) {
    notices = LoadText(IDS_UPLOAD_CANNOT_BE_INTERRUPTED);
    if (readable) {
      const auto device = static_cast<std::uint32_t>(current->FirmwareMajor);
      const auto software = static_cast<std::uint32_t>(header.SoftwareVersionMajor);
      if (device != software || software == 0xFFFFFFFF) notices += L"\n" + LoadText(IDS_CONFIGURATION_ERASED);
      if (software < device) notices += L"\n" + LoadText(IDS_SOFTWARE_DOWNGRADED);
    }
  }

  bool fits = false;
  if (valid) {
    bool idFits = true;
    if (count > 1) {
      for (const auto& item : app.m_DeviceList)
        if (item->MarkedForUpdate && !IdFits(*item, header)) {
          idFits = false;
          break;
        }
    } else {
      idFits = IdFits(*current, header);
    }
    bool revisionFits = idFits && RevisionFits(*current, header);
    // The download only traces a misfit: in engineering mode every marked device is checked here,
    // or one of them would be flashed with firmware not made for it.
    if (revisionFits && engineering) {
      for (const auto& item : app.m_DeviceList)
        if (item->MarkedForUpdate && !RevisionFits(*item, header)) {
          revisionFits = false;
          break;
        }
    }
    fits = idFits && revisionFits;
  }

  // The first page's box overrides the hardware check, never a container the download refuses.
  const CNewWizPage* first =
      m_pWizard != nullptr && !m_pWizard->m_PageList.empty() ? m_pWizard->m_PageList.front() : nullptr;
  const bool overridden = first != nullptr && first->IsDlgButtonChecked(IDC_FWINFO_OVERRIDE_HWCHECK) == BST_CHECKED;
  const bool accepted = fits || (valid && overridden);
  if (accepted) {
    EnableWizardButton(IDCANCEL, TRUE);
    EnableWizardButton(ID_WIZBACK, TRUE);
    EnableWizardButton(ID_WIZNEXT, TRUE);
    app.m_Firmware.m_SkipCne = FALSE;
    m_SkipCneCheck.SetCheck(BST_UNCHECKED);
    if (engineering) m_SkipCneCheck.ShowWindow(SW_SHOW);
  } else {
    notices += L"\n\n" + LoadText(IDS_INCOMPATIBLE_HARDWARE);
    EnableWizardButton(ID_WIZNEXT, FALSE);
  }

  CPageText text;
  text.Append(L"\n");
  const TextRange heading = text.AppendMarked(LoadText(IDS_FILE_ABOUT_TO_BE_UPLOADED));
  text.Append(L"\n");
  const TextRange name = text.AppendMarked(ShownFileName(OneLineText(fileName)));
  text.Append(L"\n\n");
  if (readable) {
    text.Append(FormatText(L"\t\t%s\t%d.%d\n", LoadText(IDS_SOFTWARE_VERSION), header.SoftwareVersionMajor,
                           header.SoftwareVersionMinor));
    text.Append(FormatText(L"\t\t%s\t%s\n", LoadText(IDS_SOFTWARE_DATE), ShownDate(VkdDateText(header))));
  } else {
    // Nothing of an unreadable container is known but its name.
    text.Append(FormatText(L"\t\t%s\t\n", LoadText(IDS_SOFTWARE_VERSION)));
    text.Append(FormatText(L"\t\t%s\t\n", LoadText(IDS_SOFTWARE_DATE)));
  }
  TextRange firmwareHeading;
  TextRange warning;
  TextRange noticeRange;
  if (count == 1) {
    text.Append(L"\n");
    firmwareHeading = text.AppendMarked(LoadText(IDS_CURRENT_FIRMWARE_VERSION));
    text.Append(L"\n\n");
    text.Append(
        FormatText(L"\t\t%s\t%d.%d\n", LoadText(IDS_FIRMWARE_VERSION), current->FirmwareMajor, current->FirmwareMinor));
    text.Append(FormatText(L"\t\t%s\t%s\n\n", LoadText(IDS_FIRMWARE_DATE), ShownDate(current->FirmwareDate)));
    warning = text.AppendMarked(LoadText(accepted ? IDS_WARNING_WORD : IDS_ERROR_WORD));
    text.Append(L"\n");
    noticeRange = text.AppendMarked(notices);
  } else {
    // Several devices: no device lines, and the text stays as it is laid out, unformatted.
    if (!accepted) text.Append(LoadText(IDS_ERROR_WORD) + L"\n");
    text.Append(notices);
  }

  SetPageText(m_FileInfo, text.Text());
  // The heading, "Current Firmware Version" and the warning word bold, the warning word red, the
  // file name and the notices centred.
  const CHARFORMAT2 bold = BoldCharFormat();
  const CHARFORMAT2 red = WarningCharFormat();
  CenterRange(m_FileInfo, heading, &bold);
  CenterRange(m_FileInfo, name);
  if (count == 1) {
    CenterRange(m_FileInfo, firmwareHeading, &bold);
    CenterRange(m_FileInfo, warning, &red);
    if (noticeRange.End > noticeRange.Start) CenterRange(m_FileInfo, noticeRange);
  }
  m_FileInfo.SetSel(0, 0);
}
