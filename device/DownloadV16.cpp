// The V16 download protocol: the whole container announced with its size and a mode, sent from its
// first byte to its last in chunks of at most 1442 bytes, then the end of the download and the
// start of the new image.
#include "device/DeviceContext.h"
#include "device/FileAccess.h"
#include "device/FrameExchange.h"
#include "device/FrameFormat.h"
#include "device/Helpers.h"
#include "device/NepFirmware.h"
#include "device/NepItem.h"
#include "device/RidRecords.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/ProgressCtrl.h"
#include "trace/QVDebug.h"

BOOL CNepFirmware::PerformDownload_V16(const std::wstring& path) {
  if (!m_SelectedNep) return FALSE;
  ContainerFile container;
  // A container that cannot be read is not announced at all: nothing is sent for it.
  if (!ReadContainerFile(path, kMaxContainerBytes, 0, &container)) {
    TracePrintf(TRACE_ERR, kAllContexts, L"PerformDownload_V16: the file %s cannot be opened.\n", path.c_str());
    ReportInvalidContainer();
    return FALSE;
  }
  return PerformDownload_V16(container);
}

BOOL CNepFirmware::PerformDownload_V16(const ContainerFile& container) {
  if (!m_SelectedNep) return FALSE;
  const std::wstring& path = container.Path;
  const DWORD high = static_cast<DWORD>(container.FileSize >> 32);
  if (static_cast<LONG>(high) > 0) {
    TracePrintf(TRACE_ERR, kAllContexts, L"PerformDownload_V16: the size of %s is waaay to large!  (size > %d * 4GB)\n",
                path.c_str(), static_cast<LONG>(high));
    ReportInvalidContainer();
    return FALSE;
  }
  // The start record's size is read as signed, here as by devices: a file of 2 GB or more would
  // be announced with a size no chunk can follow. The device is sent nothing for it.
  if (!container.Whole() || container.FileSize > kMaxContainerBytes) {
    TracePrintf(TRACE_ERR, kAllContexts, L"PerformDownload_V16: the size of %s is too large to announce (%u bytes)!\n",
                path.c_str(), static_cast<DWORD>(container.FileSize));
    ReportInvalidContainer();
    return FALSE;
  }
  // Every attempt announces the bytes read for this update and sends those bytes.
  const DWORD size = static_cast<DWORD>(container.Bytes.size());
  if (size == 0) {
    TracePrintf(TRACE_ERR, kAllContexts, L"PerformDownload_V16: the size of %s is 0.\n", path.c_str());
    return FALSE;
  }

  VkdHeader header;
  VkdHeaderFromBytes(container.Bytes.data(), container.Bytes.size(), &header);
  const WORD mode = (header.CneSection.Offset != 0 && !m_SkipCne) ? kVkdModeWithCne : kVkdModeImageOnly;

  CProgressCtrl* total = TotalBar();
  const int units = static_cast<LONG>(size) / kTotalBarUnitBytes;
  if (total && units > 0) total->SetRange32(0, units);
  const int startPos = total ? total->GetPos() : 0;

  for (;;) {
    if (total) total->SetPos(startPos);
    BOOL sent = FALSE;
    if (SendStartVkdDownload(size, mode)) sent = SendImage_V16(container);
    // A device that says it did not take the image would otherwise be told to start it and be
    // reported updated; one that never had the end still waits for it. Either is sent the whole
    // file again on Retry.
    const EndOfDownload end = SendEndOfDownload(sent ? 0 : 1);
    if (end == EndOfDownload::Refused && sent) {
      TracePrintf(TRACE_ERR, kAllContexts,
                  L"PerformDownload_V16: the target refused the EndDownload request, the image was not taken!\n");
      sent = FALSE;
    } else if (end == EndOfDownload::NotDelivered && sent) {
      TracePrintf(TRACE_ERR, kAllContexts,
                  L"PerformDownload_V16: the EndDownload request did not reach the target, the image is not "
                  L"finished!\n");
      sent = FALSE;
    }
    if (sent) break;
    if (AfxMessageBox(LoadText(IDS_RETRY_UPLOAD), MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY) return FALSE;
    TracePrintf(TRACE_INFO, kAllContexts, L"SendImage: user initiated a retry of firmware image download.\n");
  }
  return SendStartImage();
}

BOOL CNepFirmware::SendStartVkdDownload(DWORD fileSize, WORD mode) {
  if (!m_SelectedNep) return FALSE;
  CDeviceContext& app = TheApp();
  FramePayload payload;
  BuildStartVkdDownloadPayload(payload, fileSize, mode);
  if (!SendToDevice(FRAME_WRITE, payload.Count, payload.Payload, FrameBar(), kWaitFactorVkdStart)) return FALSE;
  m_SelectedNep->DownloadMode = app.m_pResponse->DownloadMode;
  return TRUE;
}

BOOL CNepFirmware::SendImage_V16(const ContainerFile& container) {
  if (!m_SelectedNep) return FALSE;
  TracePrintf(TRACE_IO, kAllContexts, L"SendImage_V16: about to send firmware image to target...\n");
  LONG remaining = static_cast<LONG>(container.Bytes.size());
  const BYTE* next = container.Bytes.data();
  DWORD chunkOffset = 0;
  BOOL result = FALSE;
  CProgressCtrl* total = TotalBar();

  for (;;) {
    int n = 0;
    bool last = false;
    if (remaining > kV16ChunkBytes) {
      n = kV16ChunkBytes;
      remaining -= kV16ChunkBytes;
    } else {
      if (remaining < 1) {
        TracePrintf(TRACE_WRN, kAllContexts,
                    L"SendImage_V16: remaining_data bug encountered.  Fixed now.  remaining image download "
                    L"length=%d\n",
                    remaining);
        break;
      }
      n = remaining;
      last = true;
    }
    FramePayload payload;
    BuildVkdChunkPayload(payload, chunkOffset, next, static_cast<WORD>(n));
    result = SendToDevice(FRAME_WRITE, payload.Count, payload.Payload, nullptr, kWaitFactorVkdChunk);
    if (result) {
      PumpMessages();
      next += n;
      // Chunk offsets advance by n + 1 while the file advances by n: this is what devices are sent.
      chunkOffset += static_cast<DWORD>(n) + 1;
      if (total) {
        int lower = 0, upper = 0;
        total->GetRange(lower, upper);
        if (total->GetPos() < upper) total->OffsetPos(1);
      }
    }
    if (last || !result) break;
  }

  if (result)
    TracePrintf(TRACE_INFO, kAllContexts, L"SendImage_V16: the firmware image download operation has succeeded!\n");
  else
    TracePrintf(TRACE_INFO, kAllContexts, L"SendImage_V16: command.SendDownloadFrame failed!\n");
  return result;
}
