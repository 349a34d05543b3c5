// The update of one device from end to end: check the container, bring the device into download
// mode, run the protocol it speaks, and outside engineering mode wait for it to come back.
#include <cstdint>
#include <cstdio>
#include <utility>

#include "device/DeviceContext.h"
#include "device/DeviceWait.h"
#include "device/Discover.h"
#include "device/FileAccess.h"
#include "device/Helpers.h"
#include "device/NepFirmware.h"
#include "device/NepItem.h"
#include "localize/TextFormat.h"
#include "platform/base/Clock.h"
#include "platform/ui/MessageBox.h"
#include "trace/QVDebug.h"

namespace {

struct FirmwareVersion {
  int Major = -1;
  int Minor = -1;
  bool Known() const { return Major != -1 && Minor != -1; }
  std::wstring Text() const { return std::to_wstring(Major) + L"." + std::to_wstring(Minor); }
  friend bool operator==(const FirmwareVersion&, const FirmwareVersion&) = default;
};

// A device that lost the image on its way (power gone before it was written, an end it never got)
// starts the firmware it had and answers as if all went well: only the version it reports after
// the restart tells. A container without an image carries no firmware to run, and a device that
// reports no version cannot tell; neither is held against the update.
bool StillRunsOldFirmware(const CNepItem& device, const FirmwareVersion& before, const VkdHeader& header,
                          ResponseFrame& restartReply) {
  if (header.ImageSection.Offset == 0) return false;
  CNepItem restarted;
  FillDeviceRecord(restartReply, device.NicName, restarted);
  const FirmwareVersion now{restarted.FirmwareMajor, restarted.FirmwareMinor};
  const FirmwareVersion container{header.SoftwareVersionMajor, header.SoftwareVersionMinor};
  if (!now.Known() || now != before || container == before) return false;
  TracePrintf(TRACE_ERR, kAllContexts,
              L"PerformDownload: the device still reports firmware %d.%d after the update, the VKD holds %d.%d: the "
              L"update did not take effect!\n",
              now.Major, now.Minor, container.Major, container.Minor);
  AfxMessageBox(InsertTexts(LoadText(IDS_FIRMWARE_NOT_UPDATED), {now.Text(), container.Text()}), MB_ICONHAND | MB_OK);
  return true;
}

// The device record is as old as the discovery that made it: the device may have restarted since
// (another program's update of it has ended, or it was switched off and on), so whether it has to
// be brought into download mode is asked of the device itself. A device that does not answer is
// taken through the command and the wait for download mode, which tell the user when it cannot
// be reached. A question that could not be sent at all (a send that found the adapter's relay or
// interface lost has a new one for the next) is asked once more; one that still cannot go out
// leaves the record as it is. The firmware the device runs now, when it answers in normal mode, is
// the one the update is held against afterwards.
void AskCurrentMode(CNepItem& device, int handle, FirmwareVersion* before) {
  CDeviceContext& app = TheApp();
  CDiscover discover;
  BOOL sent = FALSE;
  BOOL answered = FALSE;
  for (int attempt = 0; attempt < 2 && !sent; ++attempt) {
    ++app.m_nFrameLabel;
    answered = discover.FindDevice(handle, device.MAC, device.NicName, app.m_pResponse, &sent);
  }
  if (!sent) {
    TracePrintf(TRACE_ERR, kAllContexts,
                L"PerformDownload: device %s could not be asked for its mode, the network adapter failed.\n",
                device.MAC.c_str());
    return;
  }
  if (!answered) {
    TracePrintf(TRACE_WRN, kAllContexts, L"PerformDownload: device %s did not answer the question for its mode.\n",
                device.MAC.c_str());
    device.DownloadMode = FALSE;
    return;
  }
  CNepItem now;
  FillDeviceRecord(*app.m_pResponse, device.NicName, now);
  if (now.DownloadMode != device.DownloadMode)
    TracePrintf(TRACE_WRN, kAllContexts, L"PerformDownload: device %s is in %s mode now, its record says otherwise.\n",
                device.MAC.c_str(), now.DownloadMode ? L"download" : L"normal");
  device.DownloadMode = now.DownloadMode;
  const FirmwareVersion running{now.FirmwareMajor, now.FirmwareMinor};
  if (!now.DownloadMode && running.Known()) *before = running;
}

// Outside engineering mode the update counts once the device is seen back in normal mode with the
// container's firmware. A device that answered the wait only in download mode never started its new
// firmware; a wait that could not listen for its whole time (the network adapter gone, its link
// down or without its carrier: the polls could not go out) saw too little of the device to tell:
// neither is an update the user could trust. A device that stayed silent through a whole wait on a
// link that carried keeps the update's success, as it may simply take longer to start.
BOOL ConfirmRestart(CNepItem& device, int handle, const FirmwareVersion& before, const VkdHeader& header) {
  BootWaitReport seen;
  if (WaitForBoot(nullptr, &device, handle, kWaitForStartupMs, FALSE, TRUE, &seen, kWaitForStartupLimitMs))
    return StillRunsOldFirmware(device, before, header, *TheApp().m_pResponse) ? FALSE : TRUE;
  TracePrintf(TRACE_ERR, kAllContexts, L"PerformDownload: Error: failed to find NEP in SelectedNEP.WaitForStartup\n");
  if (!seen.ListenedFully) {
    TracePrintf(TRACE_ERR, kAllContexts,
                L"PerformDownload: the network adapter %s could listen for the device's restart for %d of %d ms "
                L"within %d ms: the update cannot be confirmed!\n",
                device.NicName.c_str(), static_cast<int>(seen.ListenedMs), static_cast<int>(kWaitForStartupMs),
                static_cast<int>(kWaitForStartupLimitMs));
    AfxMessageBox(InsertTexts(LoadText(IDS_RESTART_UNCHECKED), {device.NicName}), MB_ICONHAND | MB_OK);
    return FALSE;
  }
  if (seen.Answered && seen.LastInDownloadMode) {
    TracePrintf(TRACE_ERR, kAllContexts,
                L"PerformDownload: the device is still in download mode after the upload, its new firmware has not "
                L"started!\n");
    AfxMessageBox(LoadText(IDS_STILL_IN_DOWNLOAD_MODE), MB_ICONHAND | MB_OK);
    return FALSE;
  }
  return TRUE;
}

}  // namespace

BOOL CNepFirmware::PerformDownloadAsSoleUpdater(const std::wstring& path) {
  if (!m_SelectedNep) return FALSE;
  FirmwareVersion before{m_SelectedNep->FirmwareMajor, m_SelectedNep->FirmwareMinor};

  // The summary page read this container moments ago; if it is gone or shorter than its header
  // now, the user is told so before anything reaches the device. It is read once, here: what is
  // checked below is what every attempt of the download announces and sends, whatever becomes of
  // the file meanwhile.
  ContainerFile container;
  if (!ReadContainerFile(path, kMaxContainerBytes, kVkdHeaderBytes, &container)) {
    TracePrintf(TRACE_ERR, kAllContexts, L"PerformDownload: the file %s cannot be opened.\n", path.c_str());
    TracePrintf(TRACE_INFO, kAllContexts, L"PerformDownload: user msg=%s\n", LoadText(IDS_DATA_FILE_NOT_VALID).c_str());
    ReportInvalidContainer();
    m_Result = FALSE;
    return FALSE;
  }
  VkdHeader header;
  const std::size_t headerBytes = VkdHeaderFromBytes(container.Bytes.data(), container.Bytes.size(), &header);
  const std::uint64_t fileSize = container.FileSize;
  if (headerBytes < static_cast<std::size_t>(kVkdHeaderBytes)) {
    TracePrintf(TRACE_ERR, kAllContexts, L"PerformDownload: the VKD is shorter than its header (%d bytes)!\n",
                static_cast<int>(headerBytes));
    TracePrintf(TRACE_INFO, kAllContexts, L"PerformDownload: user msg=%s\n", LoadText(IDS_DATA_FILE_NOT_VALID).c_str());
    ReportInvalidContainer();
    m_Result = FALSE;
    return FALSE;
  }
  if (header.ImageSection.Offset == 0 && header.CneSection.Offset == 0) {
    TracePrintf(TRACE_ERR, kAllContexts, L"PerformDownload: No data found in VKD!\n");
    TracePrintf(TRACE_INFO, kAllContexts, L"PerformDownload: user msg=%s\n", LoadText(IDS_DATA_FILE_NOT_VALID).c_str());
    ReportInvalidContainer();
    m_Result = FALSE;
    return FALSE;
  }
  // The CNE data alone, left out, updates nothing: the older protocol would take the device into
  // download mode and report success having sent it nothing, the V16 one would send the file as an
  // image it does not hold. Refused before the first command, whatever the device speaks.
  if (header.ImageSection.Offset == 0 && m_SkipCne) {
    TracePrintf(TRACE_ERR, kAllContexts,
                L"PerformDownload: no image in VKD and the CNE data is left out, nothing to download!\n");
    TracePrintf(TRACE_INFO, kAllContexts, L"PerformDownload: user msg=%s\n", LoadText(IDS_DATA_FILE_NOT_VALID).c_str());
    ReportInvalidContainer();
    m_Result = FALSE;
    return FALSE;
  }
  // Held against its file before anything reaches the device, whatever the device speaks: a
  // section that runs past the end of the file would reach the device cut short as if it were
  // whole, and a file whose size a start record cannot carry would be announced wrongly.
  if (fileSize > kMaxContainerBytes) {
    TracePrintf(TRACE_ERR, kAllContexts, L"PerformDownload: the VKD is too large (%llu bytes, at most %llu)!\n",
                static_cast<unsigned long long>(fileSize), static_cast<unsigned long long>(kMaxContainerBytes));
    TracePrintf(TRACE_INFO, kAllContexts, L"PerformDownload: user msg=%s\n", LoadText(IDS_DATA_FILE_NOT_VALID).c_str());
    ReportInvalidContainer();
    m_Result = FALSE;
    return FALSE;
  }
  for (const auto& [section, name] :
       {std::pair{&header.CneSection, L"CNE data"}, std::pair{&header.ImageSection, L"image"}}) {
    if (SectionInFile(*section, fileSize)) continue;
    TracePrintf(TRACE_ERR, kAllContexts,
                L"PerformDownload: the %s section (offset %d, size %d) does not lie in the VKD (%llu bytes)!\n", name,
                section->Offset, section->Size, static_cast<unsigned long long>(fileSize));
    TracePrintf(TRACE_INFO, kAllContexts, L"PerformDownload: user msg=%s\n", LoadText(IDS_DATA_FILE_NOT_VALID).c_str());
    ReportInvalidContainer();
    m_Result = FALSE;
    return FALSE;
  }
  if (!IsHardwareCompatible(header, m_SelectedNep->HardwareMajor, m_SelectedNep->HardwareMinor)) {
    // The summary page has already decided whether the user may go ahead.
    TracePrintf(TRACE_ERR, kAllContexts, L"PerformDownload: Incompatible Hardware IDs (VKD=%x, NEP=%x\n",
                static_cast<int>(header.HardwareId), m_SelectedNep->HardwareMajor);
    TracePrintf(TRACE_INFO, kAllContexts, L"PerformDownload: user msg=%s\n",
                LoadText(IDS_INCOMPATIBLE_HARDWARE).c_str());
  }

  CProgressCtrl* waitBar = WaitBar();
  AskCurrentMode(*m_SelectedNep, m_NicHandle, &before);
  if (!m_SelectedNep->DownloadMode) {
    for (;;) {
      PumpMessages();
      if (!SetNepInDownloadMode())
        TracePrintf(TRACE_ERR, kAllContexts, L"PerformDownload: %s\n", LoadText(IDS_LOST_NEP).c_str());
      // The device is given time to switch before it is polled.
      PumpingSleep(kAfterEnterDownloadModeMs);
      LARGE_INTEGER counter;
      QueryPerformanceCounter(&counter);
      const LONGLONG start = counter.QuadPart;
      const BOOL found = WaitForBoot(waitBar, m_SelectedNep, m_NicHandle, kWaitForDownloadModeMs, TRUE, FALSE);
      if (found) break;
      TracePrintf(TRACE_ERR, kAllContexts,
                  L"PerformDownload: m_SelectedNep.WaitForDownloadMode returned %d after %f ms\n", found,
                  static_cast<double>(ElapsedMs(start)));
      if (AfxMessageBox(LoadText(IDS_CANNOT_SET_DOWNLOAD_MODE), MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY) {
        TracePrintf(TRACE_ERR, kAllContexts, L"PerformDownload: %s, Aborting operation!\n",
                    LoadText(IDS_LOST_NEP).c_str());
        AfxMessageBox(LoadText(IDS_LOST_NEP), MB_ICONHAND | MB_OK);
        m_Result = FALSE;
        return FALSE;
      }
    }
  }

  BOOL result = PerformTransfer(container);

  if (result && !TheApp().m_bEngineeringMode) result = ConfirmRestart(*m_SelectedNep, m_NicHandle, before, header);
  m_Result = result;
  return result;
}
