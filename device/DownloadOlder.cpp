// The older download protocol: the container's CNE data section (unless left out) and then its
// image section, each opened by a start record that carries header bytes, sent as raw data frames
// and closed by an end-of-download record. No command starts the new image.
#include <cstdint>

#include "device/DeviceContext.h"
#include "device/FileAccess.h"
#include "device/FrameExchange.h"
#include "device/FrameFormat.h"
#include "device/NepFirmware.h"
#include "device/NepItem.h"
#include "device/RidRecords.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/ProgressCtrl.h"
#include "trace/QVDebug.h"

namespace {
void StepTotal(CProgressCtrl* total) {
  if (total) total->OffsetPos(1);
}
}  // namespace

BOOL CNepFirmware::SendImage(const std::wstring& path) {
  if (!m_SelectedNep) return FALSE;
  ContainerFile container;
  if (!ReadContainerFile(path, kMaxContainerBytes, kVkdHeaderBytes, &container)) {
    TracePrintf(TRACE_ERR, kAllContexts, L"SendImage: the file %s cannot be opened.\n", path.c_str());
    ReportInvalidContainer();
    return FALSE;
  }
  return SendImage(container);
}

BOOL CNepFirmware::SendImage(const ContainerFile& container) {
  if (!m_SelectedNep) return FALSE;
  // The sections are held against the bytes read for this update, which every attempt sends. Of a
  // file too large to be read whole only its head was read: nothing is sent for it.
  if (!container.Whole()) {
    TracePrintf(TRACE_ERR, kAllContexts, L"SendImage: the file %s is too large (%llu bytes).\n", container.Path.c_str(),
                static_cast<unsigned long long>(container.FileSize));
    ReportInvalidContainer();
    return FALSE;
  }
  const auto fileLength = static_cast<std::int64_t>(container.Bytes.size());
  VkdHeader header;
  if (VkdHeaderFromBytes(container.Bytes.data(), container.Bytes.size(), &header) !=
      static_cast<std::size_t>(kVkdHeaderBytes)) {
    TracePrintf(TRACE_ERR, kAllContexts, L"SendImage: the header of %s cannot be read.\n", container.Path.c_str());
    ReportInvalidContainer();
    return FALSE;
  }

  const bool sendCne = header.CneSection.Offset != 0 && !m_SkipCne;
  const bool sendImage = header.ImageSection.Offset != 0;
  // A section that reaches beyond the file would go to the device cut short, as if it were whole.
  struct Planned {
    bool Send;
    const SectionDescriptor* Section;
    const wchar_t* Name;
  };
  for (const Planned& p :
       {Planned{sendCne, &header.CneSection, L"CNE data"}, Planned{sendImage, &header.ImageSection, L"image"}}) {
    if (p.Send && !OlderSectionInFile(*p.Section, fileLength)) {
      TracePrintf(TRACE_ERR, kAllContexts,
                  L"SendImage: the %s section (offset %d, size %d) does not lie in the file (%lld bytes).\n", p.Name,
                  p.Section->Offset, p.Section->Size, static_cast<long long>(fileLength));
      ReportInvalidContainer();
      return FALSE;
    }
  }

  CProgressCtrl* total = TotalBar();
  int range = 2;
  if (sendCne) range += header.CneSection.Size / kTotalBarUnitBytes;
  if (sendImage) range += header.ImageSection.Size / kTotalBarUnitBytes;
  if (total) {
    total->SetRange32(0, range);
    total->SetPos(0);
  }

  if (sendCne) {
    const int startPos = total ? total->GetPos() : 0;
    for (;;) {
      if (total) total->SetPos(startPos);
      if (SendStartCneDownload(header) && SendImageSection(container, header.CneSection)) break;
      if (AfxMessageBox(LoadText(IDS_RETRY_UPLOAD), MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY) return FALSE;
      TracePrintf(TRACE_INFO, kAllContexts, L"SendImage: user had initiated a retry of the CNE download.\n");
    }
  }

  if (sendImage) {
    const int startPos = total ? total->GetPos() : 0;
    for (;;) {
      if (total) total->SetPos(startPos);
      if (SendStartImageDownload(header) && SendImageSection(container, header.ImageSection)) break;
      if (AfxMessageBox(LoadText(IDS_RETRY_UPLOAD), MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY) return FALSE;
      TracePrintf(TRACE_INFO, kAllContexts, L"SendImage: user initiated a retry of firmware image download.\n");
    }
  }

  return TRUE;
}

BOOL CNepFirmware::SendStartCneDownload(const VkdHeader& header) {
  if (!m_SelectedNep) return FALSE;
  FramePayload payload;
  BuildStartCneDownloadPayload(payload, header);
  for (;;) {
    const BOOL sent = SendToDevice(FRAME_WRITE, payload.Count, payload.Payload, FrameBar(), kWaitFactorCneStart);
    if (!sent && AfxMessageBox(LoadText(IDS_RETRY_INITIATE_DOWNLOAD), MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY)
      return FALSE;
    StepTotal(TotalBar());
    if (sent) return TRUE;
  }
}

BOOL CNepFirmware::SendStartImageDownload(const VkdHeader& header) {
  if (!m_SelectedNep) return FALSE;
  FramePayload payload;
  BuildStartImageDownloadPayload(payload, header);
  for (;;) {
    if (SendToDevice(FRAME_WRITE, payload.Count, payload.Payload, FrameBar(), kWaitFactorImageStart)) return TRUE;
    if (AfxMessageBox(LoadText(IDS_RETRY_INITIATE_DOWNLOAD), MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY)
      return FALSE;
  }
}

BOOL CNepFirmware::SendImageSection(const ContainerFile& container, const SectionDescriptor& section) {
  if (!m_SelectedNep) return FALSE;
  TracePrintf(TRACE_IO, kAllContexts, L"SendImage: about to send firmware image to target...\n");
  CProgressCtrl* total = TotalBar();
  BOOL result = FALSE;
  static constexpr BYTE kNoBytes[1] = {};

  // The byte at Offset itself is not sent: this is how devices are sent a section.
  std::int64_t position = static_cast<std::int64_t>(section.Offset) + 1;
  const auto length = static_cast<std::int64_t>(container.Bytes.size());
  auto sendFrame = [&](int count) -> BOOL {
    const BYTE* bytes = kNoBytes;
    if (count > 0) {
      if (position < 0 || position > length - count) {
        TracePrintf(TRACE_ERR, kAllContexts, L"SendImage: the section cannot be read from the file.\n");
        return FALSE;
      }
      bytes = container.Bytes.data() + position;
      position += count;
    }
    const BOOL sent = SendToDevice(FRAME_DOWNLOAD_DATA, count, bytes, nullptr, kWaitFactorSectionData);
    StepTotal(total);
    return sent;
  };
  auto failSection = [&]() -> BOOL {
    SendEndDownload(1);
    TracePrintf(TRACE_ERR, kAllContexts, L"SendDownloadFrame:  command.SendDownloadFrame failed!\n");
    return FALSE;
  };

  OlderSectionFrames frames(section.Size);
  int count = 0;
  while (frames.Next(&count)) {
    result = sendFrame(count);
    if (!result) return failSection();
  }
  if (!frames.HadLastFrame()) {
    TracePrintf(TRACE_WRN, kAllContexts,
                L"SendImage: remaining_data bug encountered.  Fixed now.  remaining image download length=%d\n",
                frames.Remaining());
  }

  if (!result) return failSection();
  switch (SendEndOfDownload(0)) {
    case EndOfDownload::Confirmed:
      break;
    case EndOfDownload::Unconfirmed:
      TracePrintf(TRACE_WRN, kAllContexts,
                  L"SendDownloadFrame: the target failed to respond to the EndDownload request!  Possibly not "
                  L"implemented, continuing normally.\n");
      break;
    case EndOfDownload::NotDelivered:
      // The device never had the end: it still waits for it, with the section unconfirmed. The
      // section is sent again on Retry like a section that failed on its way.
      TracePrintf(TRACE_ERR, kAllContexts,
                  L"SendImageSection: the EndDownload request did not reach the target, the section is not "
                  L"finished!\n");
      return FALSE;
    case EndOfDownload::Refused:
      // The device says it did not take the section: it is sent again on Retry like a section
      // that failed on its way.
      TracePrintf(TRACE_ERR, kAllContexts,
                  L"SendDownloadFrame: the target refused the EndDownload request, the section was not taken!\n");
      return FALSE;
  }
  TracePrintf(TRACE_WRN, kAllContexts, L"SendDownloadFrame: the firmware image download operation has succeeded!\n");
  return TRUE;
}
