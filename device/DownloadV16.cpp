// The V16 download protocol: the whole container announced with its size and a mode, sent from its
// first byte to its last in chunks of at most 1442 bytes, then the end of the download and the
// start of the new image.
#include <cstdio>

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

namespace {
constexpr DWORD kFileNotFound = 0xFFFFFFFF;
}  // namespace

BOOL CNepFirmware::PerformDownload_V16(const std::wstring& path) {
  if (!m_SelectedNep) return FALSE;
  const FileSize64 size = GetFileSize64(path);
  // A container that vanished since the sequence read it must not be announced with a size of all
  // ones: nothing is sent for it.
  if (size.LowPart == kFileNotFound && size.HighPart == kFileNotFound) {
    TracePrintf(TRACE_ERR, kAllContexts, L"PerformDownload_V16: the file %s cannot be found.\n", path.c_str());
    ReportInvalidContainer();
    return FALSE;
  }
  if (static_cast<LONG>(size.HighPart) > 0) {
    TracePrintf(TRACE_ERR, kAllContexts, L"PerformDownload_V16: the size of %s is waaay to large!  (size > %d * 4GB)\n",
                path.c_str(), static_cast<LONG>(size.HighPart));
    ReportInvalidContainer();
    return FALSE;
  }
  // The start record's size is read as signed, here as by devices: a file of 2 GB or more would
  // be announced with a size no chunk can follow. The device is sent nothing for it.
  if (size.LowPart > kMaxContainerBytes) {
    TracePrintf(TRACE_ERR, kAllContexts, L"PerformDownload_V16: the size of %s is too large to announce (%u bytes)!\n",
                path.c_str(), size.LowPart);
    ReportInvalidContainer();
    return FALSE;
  }
  if (size.LowPart == 0) {
    TracePrintf(TRACE_ERR, kAllContexts, L"PerformDownload_V16: the size of %s is 0.\n", path.c_str());
    return FALSE;
  }

  VkdHeader header;
  if (!ReadVkdHeader(path, &header)) {
    TracePrintf(TRACE_ERR, kAllContexts, L"PerformDownload_V16: the file %s cannot be opened.\n", path.c_str());
    ReportInvalidContainer();
    return FALSE;
  }
  const WORD mode = (header.CneSection.Offset != 0 && !m_SkipCne) ? kVkdModeWithCne : kVkdModeImageOnly;

  CProgressCtrl* total = TotalBar();
  const int units = static_cast<LONG>(size.LowPart) / kTotalBarUnitBytes;
  if (total && units > 0) total->SetRange32(0, units);
  const int startPos = total ? total->GetPos() : 0;

  for (;;) {
    if (total) total->SetPos(startPos);
    BOOL sent = FALSE;
    if (SendStartVkdDownload(size.LowPart, mode)) sent = SendImage_V16(path);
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

BOOL CNepFirmware::SendImage_V16(const std::wstring& path) {
  if (!m_SelectedNep) return FALSE;
  TracePrintf(TRACE_IO, kAllContexts, L"SendImage_V16: about to send firmware image to target...\n");
  LONG remaining = static_cast<LONG>(GetFileSize64(path).LowPart);
  DWORD chunkOffset = 0;
  BOOL result = FALSE;
  CProgressCtrl* total = TotalBar();

  std::FILE* file = OpenFileForReading(path);
  if (!file) {
    TracePrintf(TRACE_ERR, kAllContexts, L"SendImage_V16: the file %s cannot be opened.\n", path.c_str());
  } else {
    BYTE chunk[kV16ChunkBytes];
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
      // A container cut short since its size was taken ends the transfer: what is missing is never
      // sent as firmware.
      if (std::fread(chunk, 1, n, file) != static_cast<std::size_t>(n)) {
        TracePrintf(TRACE_ERR, kAllContexts, L"SendImage_V16: the file %s cannot be read at offset %u.\n", path.c_str(),
                    chunkOffset);
        result = FALSE;
        break;
      }
      FramePayload payload;
      BuildVkdChunkPayload(payload, chunkOffset, chunk, static_cast<WORD>(n));
      result = SendToDevice(FRAME_WRITE, payload.Count, payload.Payload, nullptr, kWaitFactorVkdChunk);
      if (result) {
        PumpMessages();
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
    std::fclose(file);
  }

  if (result)
    TracePrintf(TRACE_INFO, kAllContexts, L"SendImage_V16: the firmware image download operation has succeeded!\n");
  else
    TracePrintf(TRACE_INFO, kAllContexts, L"SendImage_V16: command.SendDownloadFrame failed!\n");
  return result;
}
