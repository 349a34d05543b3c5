#include "device/NepFirmware.h"

#include <cstring>
#include <cwctype>

#include "device/DeviceContext.h"
#include "device/DeviceWait.h"
#include "device/FrameExchange.h"
#include "device/FrameFormat.h"
#include "device/LittleEndian.h"
#include "device/NepItem.h"
#include "device/NepiSupport.h"
#include "device/RidRecords.h"
#include "localize/TextFormat.h"
#include "platform/base/MachineLock.h"
#include "platform/base/TextConv.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/ProgressCtrl.h"
#include "trace/QVDebug.h"

CProgressCtrl* CNepFirmware::WaitBar() const { return m_Page ? m_Page->m_ProgressWait : nullptr; }
CProgressCtrl* CNepFirmware::FrameBar() const { return m_Page ? m_Page->m_ProgressFrame : nullptr; }
CProgressCtrl* CNepFirmware::TotalBar() const { return m_Page ? m_Page->m_ProgressTotal : nullptr; }

namespace {
// A reply with one of these ResponseCode bits (an unspecified error; a RID that is not available or
// implemented) says that the device did not carry out the command: an older device answers the V16
// commands so, and a download that went on would be reported done while nothing was written.
constexpr BYTE kCommandNotCarriedOut = 0x01 | 0x08;
// The bit of an answer to the end of a download that says the device did not take the image.
constexpr BYTE kEndOfDownloadRefused = 0x01;
}  // namespace

BOOL CNepFirmware::SendCommand(const FramePayload& payload, BYTE* refusal, bool* delivered) {
  FrameControl control;
  control.Variant = m_SelectedNep->FrameVariant;
  CDeviceContext& app = TheApp();
  const BOOL answered =
      SendEx(&control, m_NicHandle, m_SelectedNep->MAC, FRAME_WRITE, payload.Count, payload.Payload, &app.m_pResponse);
  if (delivered) *delivered = control.Delivered;
  if (!answered) return FALSE;
  if (app.m_pResponse->ResponseCode & kCommandNotCarriedOut) {
    TracePrintf(TRACE_ERR, kAllContexts, L"SendEx: the target did not carry out the command (ResponseCode %x)\n",
                app.m_pResponse->ResponseCode);
    if (refusal) *refusal = app.m_pResponse->ResponseCode;
    return FALSE;
  }
  return TRUE;
}

BOOL CNepFirmware::SendToDevice(int type, int length, const BYTE* bytes, CProgressCtrl* bar, int waitFactor) {
  FrameControl control;
  control.Variant = m_SelectedNep->FrameVariant;
  CDeviceContext& app = TheApp();
  if (!SendDownloadFrame(&control, m_NicHandle, m_SelectedNep->MAC, type, length, bytes, app.m_pResponse, bar,
                         waitFactor))
    return FALSE;
  if (app.m_pResponse->ResponseCode & kCommandNotCarriedOut) {
    TracePrintf(TRACE_ERR, kAllContexts,
                L"SendDownloadFrame: the target did not carry out the download frame (ResponseCode %x)\n",
                app.m_pResponse->ResponseCode);
    return FALSE;
  }
  return TRUE;
}

namespace {
// Who updates the device, in the user's language: as much as the kernel named of the holder.
std::wstring HolderText(const CMachineLock::Holder& holder) {
  if (!holder.Known) return LoadText(IDS_ANOTHER_PROGRAM);
  if (holder.ProcessId != 0) {
    const std::wstring pid = std::to_wstring(holder.ProcessId);
    return holder.Program.empty()
               ? InsertTexts(LoadText(IDS_HOLDER_PROCESS), {pid, holder.User})
               : InsertTexts(LoadText(IDS_HOLDER_PROCESS_PROGRAM), {pid, holder.Program, holder.User});
  }
  return holder.Program.empty() ? InsertTexts(LoadText(IDS_HOLDER_USER), {holder.User})
                                : InsertTexts(LoadText(IDS_HOLDER_PROGRAM), {holder.Program, holder.User});
}
}  // namespace

std::wstring DeviceBusyText(const CMachineLock::Holder& holder) {
  return InsertTexts(LoadText(IDS_DEVICE_BUSY), {HolderText(holder)});
}

std::wstring DeviceUnguardedText(const std::wstring& reason) {
  return InsertTexts(LoadText(IDS_UPDATE_UNGUARDED), {reason});
}

BOOL CNepFirmware::PerformDownload(const std::wstring& path) {
  if (!m_SelectedNep) return FALSE;
  // Two programs updating one device would each take the other's acknowledgements and replies for
  // their own, and both would report an update of which only one landed. The lock is named by the
  // device, so updates of other devices go on side by side. Without the lock nothing is sent: an
  // update that might be overrun is no update the user could trust.
  std::wstring name;
  for (wchar_t c : m_SelectedNep->MAC)
    if (c != L':') name += static_cast<wchar_t>(std::towupper(c));
  CMachineLock lock;
  switch (lock.TryLock(name)) {
    case CMachineLock::Result::Taken:
      break;
    case CMachineLock::Result::Busy: {
      const std::wstring holder = lock.BusyHolder().Describe();
      TracePrintf(TRACE_ERR, kAllContexts, L"PerformDownload: device %s is being updated by %s, nothing sent!\n",
                  name.c_str(), holder.empty() ? L"another program" : holder.c_str());
      AfxMessageBox(DeviceBusyText(lock.BusyHolder()), MB_ICONHAND | MB_OK);
      m_Result = FALSE;
      return FALSE;
    }
    case CMachineLock::Result::Unavailable: {
      const std::wstring reason = Utf8ToWide(std::strerror(lock.LastErrno()));
      TracePrintf(TRACE_ERR, kAllContexts, L"PerformDownload: no update lock for device %s (%s), nothing sent!\n",
                  name.c_str(), reason.c_str());
      AfxMessageBox(DeviceUnguardedText(reason), MB_ICONHAND | MB_OK);
      m_Result = FALSE;
      return FALSE;
    }
  }
  return PerformDownloadAsSoleUpdater(path);
}

void CNepFirmware::ReportInvalidContainer() const {
  AfxMessageBox(LoadText(IDS_DATA_FILE_NOT_VALID), MB_ICONHAND | MB_OK);
}

void CNepFirmware::Init(CNepItem* device, CFirmwarePage* page) {
  m_SelectedNep = device;
  m_Page = page;
  CDeviceContext& app = TheApp();
  app.m_Support.EnsureSupportInit();
  if (!device) {
    TracePrintf(TRACE_ERR, kAllContexts, L"CNepFirmware::Init, No NEP Selected\n");
    return;
  }
  char description[kAdapterTextBufferBytes];
  WideToUtf8(device->NicName.c_str(), description, sizeof(description));
  if (OpenNdisDeviceByDesc(description, app.m_Support, &m_NicHandle)) {
    m_NicOpened = TRUE;
  } else {
    TracePrintf(TRACE_INFO, kAllContexts, L"Init: OpenNdisDeviceByDesc failed to open NIC %s\n",
                device->NicName.c_str());
    AfxMessageBox(LoadText(IDS_FAILED_OPEN_NIC) + device->NicName, MB_ICONHAND | MB_OK);
  }
}

BOOL CNepFirmware::SetNepInDownloadMode() {
  if (!m_SelectedNep) return FALSE;
  if (m_SelectedNep->DownloadMode) return TRUE;

  CDeviceContext& app = TheApp();
  FramePayload payload;
  AppendRid16(payload, RID_ENTER_DOWNLOAD_MODE, 1);
  TracePrintf(TRACE_INFO, kAllContexts, L"SetNepInDownloadMode: sending command.  expected label=%x\n",
              app.m_nFrameLabel);
  if (SendCommand(payload)) {
    m_SelectedNep->DownloadMode = app.m_pResponse->DownloadMode;
    TracePrintf(TRACE_INFO, kAllContexts, L" succeeded.\n");
    return TRUE;
  }
  TracePrintf(TRACE_INFO, kAllContexts, L"SetNepInDownloadMode: %s\n", LoadText(IDS_CANNOT_SET_DOWNLOAD_MODE).c_str());
  return FALSE;
}

BOOL CNepFirmware::SendEndDownload(WORD value) { return SendEndOfDownload(value) == EndOfDownload::Confirmed; }

CNepFirmware::EndOfDownload CNepFirmware::SendEndOfDownload(WORD value) {
  if (!m_SelectedNep) return EndOfDownload::Unconfirmed;
  CDeviceContext& app = TheApp();
  FramePayload payload;
  AppendRid16(payload, RID_END_DOWNLOAD, value);
  BYTE refusal = 0;
  bool delivered = false;
  if (SendCommand(payload, &refusal, &delivered)) {
    m_SelectedNep->DownloadMode = app.m_pResponse->DownloadMode;
    TracePrintf(TRACE_VERBOSE, kAllContexts, L"SendEndDownload: response from EndDownload received.\n");
    return EndOfDownload::Confirmed;
  }
  TracePrintf(TRACE_WRN, kAllContexts, L"SendEndDownload: send download end command failed.\n");
  if (!delivered) return EndOfDownload::NotDelivered;
  // Bit 0x08 alone is what a device says that does not implement the end of a download: it may
  // well hold the image, as a device that does not answer may.
  return (refusal & kEndOfDownloadRefused) ? EndOfDownload::Refused : EndOfDownload::Unconfirmed;
}

BOOL CNepFirmware::PerformTransfer(const ContainerFile& container) {
  BOOL unreachable = FALSE;
  const BOOL v16 = IsTargetV16DownloadCompatible(m_SelectedNep, m_NicHandle, &unreachable);
  if (unreachable) {
    // Told as the device lost after the command to enter download mode is told: taking it for
    // either protocol would send a download to a device that cannot be reached.
    TracePrintf(TRACE_ERR, kAllContexts, L"PerformTransfer: %s, Aborting operation!\n", LoadText(IDS_LOST_NEP).c_str());
    AfxMessageBox(LoadText(IDS_LOST_NEP), MB_ICONHAND | MB_OK);
    return FALSE;
  }
  return v16 ? PerformDownload_V16(container) : SendImage(container);
}

BOOL CNepFirmware::SendStartImage() {
  if (!m_SelectedNep) return FALSE;
  if (!m_SelectedNep->DownloadMode) {
    TracePrintf(TRACE_WRN, kAllContexts, L"SendStartImage: the image is already started!\n");
    return FALSE;
  }
  CDeviceContext& app = TheApp();
  FramePayload payload;
  AppendStartImageRecord(payload);
  TracePrintf(TRACE_VERBOSE, kAllContexts, L"SendStartImage: sending command.  \n");
  for (;;) {
    if (SendCommand(payload)) {
      m_SelectedNep->DownloadMode = app.m_pResponse->DownloadMode;
      return TRUE;
    }
    TracePrintf(TRACE_VERBOSE, kAllContexts, L"SendStartImage: failed to send Start Image command to target!\n");
    if (AfxMessageBox(LoadText(IDS_RETRY_START_IMAGE), MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY) return FALSE;
  }
}

void BuildStartVkdDownloadPayload(FramePayload& payload, DWORD fileSize, WORD mode) {
  BYTE* p = payload.Payload + payload.Count;
  PutLe16(p, 4);
  PutLe16(p + 2, RID_START_VKD_DOWNLOAD);
  PutLe32(p + 4, fileSize);
  PutLe16(p + 8, mode);
  payload.Count += kV16StartRecordBytes;
}

// The length word counts whole 16-bit words: a chunk of odd size is sent as it is, with the word
// counting half a word short and no padding byte. This is what devices are sent.
void BuildVkdChunkPayload(FramePayload& payload, DWORD chunkOffset, const BYTE* bytes, WORD count) {
  BYTE* p = payload.Payload + payload.Count;
  PutLe16(p, static_cast<WORD>((count + 8) / 2));
  PutLe16(p + 2, RID_DOWNLOAD_VKD_CHUNK);
  PutLe32(p + 4, chunkOffset);
  PutLe16(p + 8, count);
  if (count > 0) std::memcpy(p + kV16ChunkRecordHeaderBytes, bytes, count);
  payload.Count += kV16ChunkRecordHeaderBytes + count;
}

void BuildStartCneDownloadPayload(FramePayload& payload, const VkdHeader& header) {
  BYTE* p = payload.Payload + payload.Count;
  PutLe16(p, 1 + kStartCneDownloadDataBytes / 2);  // 23
  PutLe16(p + 2, RID_START_CNE_DOWNLOAD);
  BuildStartCneDownloadData(header, p + 4);
  payload.Count += kStartCneRecordBytes;
}

void BuildStartImageDownloadPayload(FramePayload& payload, const VkdHeader& header) {
  BYTE* p = payload.Payload + payload.Count;
  PutLe16(p, 1 + kStartImageDownloadDataBytes / 2);  // 21
  PutLe16(p + 2, RID_START_IMAGE_DOWNLOAD);
  BuildStartImageDownloadData(header, p + 4);
  payload.Count += kStartImageRecordBytes;
}
