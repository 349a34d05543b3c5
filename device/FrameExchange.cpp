#include "device/FrameExchange.h"

#include <algorithm>
#include <cmath>

#include "device/DeviceContext.h"
#include "device/FrameFormat.h"
#include "device/Helpers.h"
#include "platform/base/Clock.h"
#include "platform/base/WFormat.h"
#include "platform/ui/ProgressCtrl.h"
#include "trace/QVDebug.h"

const wchar_t* const kResponseCodeText01 = L"unspecified error; the ResponseCode is invalid";
const wchar_t* const kResponseCodeText02 = L"failure to retrieve some information; the ResponseCode is invalid";
const wchar_t* const kResponseCodeText04 =
    L"failure to retrieve some information, unavailable info is not contained in ResponseCode";
const wchar_t* const kResponseCodeText08 =
    L"a given RID is not available or implemented, in read responses: unavailable info is not contained in "
    L"ResponseCode";
const wchar_t* const kResponseCodeText10 =
    L"the amount of requested information did not fit into the maximum frame length.  Information at the end of "
    L"the frame was stripped.";
const wchar_t* const kResponseCodeText20 =
    L"the complete write frame has been ignored because of (frame format) errors.";

namespace {

// The ResponseCode bits in the order they are examined; a bit with a type condition counts only
// when the frame's whole type byte has that value.
struct ResponseCodeBit {
  BYTE Bit;
  int TypeByte;  // -1: any
  const wchar_t* const* Text;
};
constexpr ResponseCodeBit kResponseCodeBits[] = {
    {0x01, -1, &kResponseCodeText01}, {0x02, -1, &kResponseCodeText02}, {0x04, -1, &kResponseCodeText04},
    {0x08, -1, &kResponseCodeText08}, {0x10, 0, &kResponseCodeText10},  {0x20, 1, &kResponseCodeText20},
};

// Twelve upper-case hexadecimal digits, as MacToString writes them.
std::wstring OriginText(const BYTE* mac) { return MacToString(mac); }

bool IsCurrentLabel(int label) { return label == (TheApp().m_nFrameLabel & 0xFFFF); }

// ReadSNAP that waits up to windowMs for a frame and tells whether one arrived, taken or not.
BOOL ReadSnapWithin(int handle, ResponseFrame* response, int variant, DWORD windowMs, bool* frameRead) {
  CNepiSupport& support = TheApp().m_Support;
  response->FrameClass = 0;

  BYTE type = 0;
  WORD label = 0;
  BYTE origin[6] = {};
  BYTE code = 0;
  WORD length = 0;
  bool headerTaken = false;
  const BOOL read =
      ReadNDISFrame(support, handle, &type, &label, origin, &code, &length, response->Payload, &headerTaken, windowMs);
  *frameRead = headerTaken;
  // What no frame brought leaves the record as it was.
  if (headerTaken) {
    response->Label = label;
    response->ResponseCode = code;
    response->PayloadLength = length;
    response->SourceMac = OriginText(origin);
  }
  if (!read) return FALSE;

  // Every frame but an acknowledgement is acknowledged to its sender, whatever its label: a device
  // re-sends what it does not see acknowledged.
  if ((type & FRAME_CLASS_MASK) != FRAME_ACK) {
    if (WriteNDIS(nullptr, response->Label, support, handle, response->SourceMac, variant, FRAME_ACK, 0)) {
      response->AckSent = TRUE;
    } else {
      TracePrintf(TRACE_ERR, kAllContexts, L"ReadSNAP: SendAck returned failure response!\n");
    }
  }

  if (!IsCurrentLabel(response->Label)) {
    TracePrintf(TRACE_WRN, kAllContexts, L"ReadSNAP: label %x was returned from the target, %x expected\n",
                response->Label, TheApp().m_nFrameLabel & 0xFFFF);
    return FALSE;
  }

  response->FrameClass = type & FRAME_CLASS_MASK;
  response->DownloadMode = (type & FRAME_IN_DOWNLOAD_MODE) ? 1 : 0;
  BOOL result = TRUE;

  if (response->ResponseCode != 0) {
    const std::wstring a = WFormatString(L"ReadSNAP: ResponseCode error %x", response->ResponseCode);
    std::wstring b = WFormatString(L"Unknown response code for frame type %d", static_cast<int>(type));
    bool refused = false;
    for (const ResponseCodeBit& bit : kResponseCodeBits) {
      if ((response->ResponseCode & bit.Bit) == 0) continue;
      if (bit.TypeByte >= 0 && bit.TypeByte != type) continue;
      b = *bit.Text;
      refused = bit.Bit == 0x20;
    }
    const int level = refused ? TRACE_ERR : TRACE_WRN;
    TracePrintf(level, kAllContexts, L"%s %s (src mac = \"%s\", downloadmode = %d\n", a.c_str(), b.c_str(),
                response->SourceMac.c_str(), response->DownloadMode);
    if (refused) {
      TracePrintf(TRACE_ERR, kAllContexts, L"ReadSNAP: the received packet will not be processed.\n");
      result = FALSE;
    }
  }
  return result;
}

}  // namespace

BOOL ReadSNAP(int handle, ResponseFrame* response, int variant) {
  bool frameRead = false;
  return ReadSnapWithin(handle, response, variant, kReadWindowMs, &frameRead);
}

BOOL SendEx(FrameControl* control, int handle, const std::wstring& destination, int type, int payloadLength,
            const BYTE* payload, ResponseFrame** ppResponse) {
  CDeviceContext& app = TheApp();
  ResponseFrame* response = *ppResponse;
  control->Abort = 0;
  const int label = ++app.m_nFrameLabel;

  bool acknowledged = false;
  for (int attempt = 0; attempt < kSendExAttempts && !acknowledged; ++attempt) {
    if (!WriteNDIS(payload, label, app.m_Support, handle, destination, control->Variant, type, payloadLength)) {
      TracePrintf(TRACE_ERR, kAllContexts, L"SendEx: failed call to WriteNDIS!\n");
      continue;
    }
    const DWORD sent = timeGetTime();
    for (;;) {
      const BOOL read = ReadSNAP(handle, response, control->Variant);
      if (read && response->FrameClass == FRAME_ACK) {
        acknowledged = true;
      } else if (response->FrameClass == FRAME_RESPONSE && response->SourceMac == destination) {
        // The reply overtook its acknowledgement; it is in the record already.
        TracePrintf(TRACE_WRN, kAllContexts,
                    L"SendEx: received response before ACK - driver buffer issue - performing corrective "
                    L"measures.\n");
        acknowledged = true;
      } else if (!read) {
        TracePrintf(TRACE_INFO, kAllContexts,
                    L"ReadAcknowledgeFrame: ReadSNAP returned an error trying to read device %s\n",
                    response->SourceMac.c_str());
      }
      if (acknowledged) break;
      if (timeGetTime() - sent > kSendExAckWindowMs) {
        TracePrintf(TRACE_WRN, kAllContexts, L"SendEx: failed to receive ACK from target %s\n", destination.c_str());
        break;
      }
    }
  }
  if (!acknowledged) return FALSE;
  if (response->FrameClass == FRAME_RESPONSE) return TRUE;

  const DWORD start = timeGetTime();
  DWORD lastPump = 0;
  bool pumped = false;
  for (;;) {
    if (ReadSNAP(handle, response, control->Variant) && response->FrameClass == FRAME_RESPONSE) return TRUE;
    const DWORD now = timeGetTime();
    if (!pumped || now - lastPump > kSendExPumpIntervalMs) {
      PumpMessages();
      lastPump = timeGetTime();
      pumped = true;
    }
    if (timeGetTime() - start >= kSendExReplyWaitMs) {
      TracePrintf(TRACE_WRN, kAllContexts, L"SendEx: failed to receive response frame from target %s\n",
                  destination.c_str());
      return FALSE;
    }
  }
}

BOOL SendDownloadFrame(FrameControl* control, int handle, const std::wstring& destination, int type, int payloadLength,
                       const BYTE* payload, ResponseFrame* response, CProgressCtrl* progress, int waitFactor) {
  CDeviceContext& app = TheApp();
  TracePrintf(TRACE_VERBOSE, kAllContexts, L"SendDownloadFrame: about to send another frame to the target.\n");
  control->Abort = 0;
  if (progress) {
    progress->SetRange32(0, kDownloadBarRange);
    progress->SetPos(0);
  }
  const int label = ++app.m_nFrameLabel;

  // The lines that tell why an answer was not the one expected from this device.
  auto explain = [&]() {
    if (response->SourceMac != destination) {
      TracePrintf(TRACE_VERBOSE, kAllContexts,
                  L"SendDownloadFrame: received ACK from device %s, expected ACK from device %s\n",
                  response->SourceMac.c_str(), destination.c_str());
    } else if (response->DownloadMode == 0) {
      TracePrintf(TRACE_INFO, kAllContexts,
                  L"SendDownloadFrame: ACK from target %s indicates that it is not in download mode when app "
                  L"expects download mode.\n",
                  destination.c_str());
    }
  };

  bool success = false;
  for (int attempt = 1; attempt <= kDownloadAttempts && !success; ++attempt) {
    if (attempt > 1) {
      TracePrintf(TRACE_WRN, kAllContexts,
                  L"SendDownloadFrame: re-sending download packet and re-using label (label=%x)\n", label);
    }
    response->AckSent = FALSE;
    if (!WriteNDIS(payload, label, app.m_Support, handle, destination, control->Variant, type, payloadLength)) {
      TracePrintf(TRACE_WRN, kAllContexts, L"SendDownloadFrame: WriteNDIS failed (label=%x)\n", label);
      PumpMessages();
    } else {
      // The attempt has its window from the send. A frame that is not this device's answer to this
      // frame (the late acknowledgement of an earlier frame, a frame of another device) is
      // acknowledged and logged by the read and does not end the attempt: counted as a failure, it
      // would force a re-send whose acknowledgement again comes one frame late, and the backlog
      // would never drain.
      LARGE_INTEGER sent{};
      QueryPerformanceCounter(&sent);
      for (;;) {
        // Rounded up: a read cut short by the fraction of a millisecond would end the attempt before
        // its window, and an acknowledgement in that last millisecond would cost a re-send.
        const float elapsed = ElapsedMs(sent.QuadPart);
        const DWORD left = elapsed < kReadWindowMs ? static_cast<DWORD>(std::ceil(kReadWindowMs - elapsed)) : 0;
        bool frameRead = false;
        const BOOL read = ReadSnapWithin(handle, response, control->Variant, left, &frameRead);
        const bool fromDevice = response->SourceMac == destination;
        bool answered = read && response->FrameClass == FRAME_ACK && fromDevice;
        if (!answered && response->FrameClass == FRAME_RESPONSE && fromDevice) {
          TracePrintf(TRACE_WRN, kAllContexts,
                      L"SendDownloadFrame: received response before ACK - driver buffer issue - performing "
                      L"corrective measures.\n");
          answered = true;
        }
        success = answered && response->DownloadMode == 1;
        if (!read) {
          TracePrintf(TRACE_INFO, kAllContexts,
                      L"ReadAcknowledgeFrame: ReadSNAP returned an error trying to read device %s\n",
                      response->SourceMac.c_str());
        }
        explain();
        if (answered || !frameRead || ElapsedMs(sent.QuadPart) >= static_cast<float>(kReadWindowMs)) break;
      }
      if (!success) {
        TracePrintf(TRACE_WRN, kAllContexts, L"SendDownloadFrame: failed to receive ACK (label=%x)\n", label);
        PumpMessages();
      }
    }
    if (progress) progress->SetPos(std::min(attempt, kDownloadBarRange));
  }

  if (success && response->FrameClass != FRAME_RESPONSE) {
    const DWORD start = timeGetTime();
    const DWORD wait = static_cast<DWORD>(waitFactor) * kDownloadWaitUnitMs;
    for (;;) {
      if (ReadSNAP(handle, response, control->Variant) && response->FrameClass == FRAME_RESPONSE) {
        if (response->SourceMac == destination && response->DownloadMode == 1) break;
        explain();
      }
      PumpMessages();
      const DWORD elapsed = timeGetTime() - start;
      if (progress)
        progress->SetPos(static_cast<int>(std::min<DWORD>(elapsed / kDownloadBarMsPerStep, kDownloadBarRange)));
      if (elapsed >= wait) {
        TracePrintf(TRACE_WRN, kAllContexts, L"SendDownloadFrame: pResponse->ReadResponseFrame failed all retries.\n");
        success = false;
        break;
      }
    }
  }

  if (progress) progress->SetPos(kDownloadBarRange);
  if (success) {
    TracePrintf(TRACE_INFO, kAllContexts, L"SendDownloadFrame: successfully sent download frame to target, label %x\n",
                label);
  } else {
    TracePrintf(TRACE_WRN, kAllContexts, L"SendDownloadFrame: operation failed.\n");
  }
  return success ? TRUE : FALSE;
}
