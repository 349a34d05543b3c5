#include "device/FrameExchange.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "device/DeviceContext.h"
#include "device/FrameFormat.h"
#include "device/Helpers.h"
#include "platform/base/Clock.h"
#include "platform/base/LastError.h"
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

// What one read brought besides its result.
struct ReadOutcome {
  bool FrameRead = false;    // a frame's header was taken apart, taken or not
  bool Failed = false;       // no frame: the receive failed (the read ended before its window)
  bool NetworkGone = false;  // the receive failed because the adapter's link is down
  bool AdapterGone = false;  // the receive failed because the adapter can no longer be reached
};

// ReadSNAP that waits up to windowMs for a frame.
BOOL ReadSnapWithin(int handle, ResponseFrame* response, int variant, DWORD windowMs, ReadOutcome* outcome) {
  CNepiSupport& support = TheApp().m_Support;
  response->FrameClass = 0;

  BYTE type = 0;
  WORD label = 0;
  BYTE origin[6] = {};
  BYTE code = 0;
  WORD length = 0;
  bool headerTaken = false;
  LARGE_INTEGER start{};
  QueryPerformanceCounter(&start);
  // The code a failing receive leaves tells a link that went down from any other failure; a poll
  // that finds nothing leaves a code of its own.
  SetLastError(ERROR_SUCCESS);
  const BOOL read =
      ReadNDISFrame(support, handle, &type, &label, origin, &code, &length, response->Payload, &headerTaken, windowMs);
  // Told by the code itself, not by the time the read took: a link that goes down near the end of
  // the window fails the receive after the window has passed, and its reply is lost all the same.
  const bool networkGone = !read && !headerTaken && GetLastError() == ERROR_NETWORK_UNREACHABLE;
  outcome->AdapterGone = !read && !headerTaken && GetLastError() == ERROR_DEV_NOT_EXIST;
  outcome->FrameRead = headerTaken;
  outcome->Failed = networkGone || (!headerTaken && ElapsedMs(start.QuadPart) < static_cast<float>(windowMs));
  outcome->NetworkGone = networkGone;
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

// Sends through WriteNDIS and tells whether a failed send found the adapter gone (removed, or its
// raw-access relay lost): no frame can go out through it and no reply can come in, so waiting on
// would only wait out the whole exchange for nothing.
// A failed send also tells, in *linkDown when given, whether the adapter's link was down.
template <typename Send>
bool SendFrame(const Send& send, bool* adapterGone, bool* linkDown = nullptr) {
  SetLastError(ERROR_SUCCESS);
  const bool sent = send() != FALSE;
  const DWORD error = sent ? ERROR_SUCCESS : GetLastError();
  *adapterGone = error == ERROR_DEV_NOT_EXIST;
  if (linkDown) *linkDown = error == ERROR_NETWORK_UNREACHABLE;
  return sent;
}

// An attempt series whose last send failed for a link that is down has not put its frame before
// the device: a switch port or a bridge that re-negotiates takes the link away for a moment, and
// giving up then would take a frame that never left for one the device left unanswered. The frame
// is tried again at growing intervals for a few seconds; each failed try leaves failedLine (a text
// without its line break) in the log. True once a send went out; false when the link stayed down,
// the send failed for another reason, or the adapter was found gone (*adapterGone).
template <typename Send>
bool WaitForLink(const Send& send, DWORD firstPauseMs, const wchar_t* failedLine, bool* adapterGone) {
  const DWORD start = timeGetTime();
  DWORD pause = firstPauseMs;
  for (;;) {
    const DWORD elapsed = timeGetTime() - start;
    if (elapsed >= kLinkReturnWaitMs) return false;
    PumpingSleep(std::min(pause, kLinkReturnWaitMs - elapsed));
    bool linkDown = false;
    if (SendFrame(send, adapterGone, &linkDown)) return true;
    TracePrintf(TRACE_WRN, kAllContexts, L"%s\n", failedLine);
    if (*adapterGone || !linkDown) return false;
    pause = std::min<DWORD>(2 * pause, kLinkReturnLongestPauseMs);
  }
}

// A read window that a failed receive ended early is waited out without reading: the adapter has
// nothing to give meanwhile, and reading again at once would only fail again at once.
void WaitOutWindowMs(DWORD start, DWORD windowMs) {
  const DWORD elapsed = timeGetTime() - start;
  if (elapsed < windowMs) Sleep(windowMs - elapsed);
}
void WaitOutWindow(LONGLONG start, DWORD windowMs) {
  const float elapsed = ElapsedMs(start);
  if (elapsed < static_cast<float>(windowMs))
    Sleep(static_cast<DWORD>(std::ceil(static_cast<float>(windowMs) - elapsed)));
}

// A reply wait outlives a link that drops: when the adapter reports its network gone, the reply
// may have been lost with the link, and waiting on would wait for nothing. The frame goes out again
// under its label, as the exchange's own re-sends do (the device answers a label it sees again):
// while the link is still down the send fails, and it is tried again at growing intervals (each
// failed try leaves its line in the log); once a send goes out, once a window until the device
// acknowledges it, at most as often as the exchange has attempts. Then the wait goes on as before.
class ResendAfterLinkLoss {
 public:
  ResendAfterLinkLoss(DWORD windowMs, int maxSends) : m_WindowMs(windowMs), m_MaxSends(maxSends) {}

  void NetworkGone() {
    m_Lost = true;
    m_Sends = 0;
    m_PauseMs = m_WindowMs;
    m_LastTry = timeGetTime();
  }
  // The device has the frame again: its reply is on the way.
  void Acknowledged() { m_Lost = false; }

  // Whether the frame is to go out again now.
  bool Due() const { return m_Lost && m_Sends < m_MaxSends && timeGetTime() - m_LastTry >= m_PauseMs; }
  void Tried(bool sent) {
    m_LastTry = timeGetTime();
    if (sent) {
      ++m_Sends;
      m_PauseMs = m_WindowMs;
    } else {
      m_PauseMs = std::min<DWORD>(2 * m_PauseMs, kLongestPauseMs);
    }
  }

 private:
  static constexpr DWORD kLongestPauseMs = 1000;
  DWORD m_WindowMs;
  int m_MaxSends;
  bool m_Lost = false;
  int m_Sends = 0;
  DWORD m_PauseMs = 0;
  DWORD m_LastTry = 0;
};

}  // namespace

BOOL ReadSNAP(int handle, ResponseFrame* response, int variant) {
  // Callers read again at once until their own window ends (discovery, the device polls): a
  // failed receive's window is waited out here, so that a failing adapter does not spin them.
  const DWORD start = timeGetTime();
  ReadOutcome outcome;
  const BOOL read = ReadSnapWithin(handle, response, variant, kReadWindowMs, &outcome);
  if (outcome.Failed) WaitOutWindowMs(start, kReadWindowMs);
  return read;
}

BOOL SendEx(FrameControl* control, int handle, const std::wstring& destination, int type, int payloadLength,
            const BYTE* payload, ResponseFrame** ppResponse) {
  CDeviceContext& app = TheApp();
  ResponseFrame* response = *ppResponse;
  control->Abort = 0;
  control->Delivered = false;
  const int label = ++app.m_nFrameLabel;
  auto send = [&]() {
    return WriteNDIS(payload, label, app.m_Support, handle, destination, control->Variant, type, payloadLength);
  };

  bool acknowledged = false;
  // Cut short on this side: the device was not given its time to answer. What it acknowledged it
  // has, all the same.
  auto adapterGone = [&]() {
    TracePrintf(TRACE_WRN, kAllContexts,
                L"SendEx: the network adapter can no longer be reached; giving up (label=%x)\n", label);
    control->Delivered = acknowledged;
    return FALSE;
  };

  bool wentOutOnce = false;
  bool waitedForLink = false;
  bool linkStayedDown = false;
  bool sentAhead = false;  // the frame went out at the end of the wait for the link
  for (int attempt = 0; attempt < kSendExAttempts && !acknowledged; ++attempt) {
    // A send that fails (the link is down) still has its attempt's window, read as after a send:
    // the attempts then span the time they span when frames are lost, and a link that is down for
    // a moment does not use them all up at once.
    DWORD sent = timeGetTime();
    bool gone = false;
    bool linkDown = false;
    const bool wentOut = std::exchange(sentAhead, false) || SendFrame(send, &gone, &linkDown);
    if (wentOut) {
      sent = timeGetTime();
      wentOutOnce = true;
    } else {
      TracePrintf(TRACE_ERR, kAllContexts, L"SendEx: failed call to WriteNDIS!\n");
      if (gone) return adapterGone();
    }
    for (;;) {
      ReadOutcome outcome;
      const BOOL read = ReadSnapWithin(handle, response, control->Variant, kReadWindowMs, &outcome);
      if (outcome.AdapterGone) return adapterGone();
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
      if (outcome.Failed) WaitOutWindowMs(sent, kSendExAckWindowMs + 1);
      if (timeGetTime() - sent > kSendExAckWindowMs) {
        if (wentOut)
          TracePrintf(TRACE_WRN, kAllContexts, L"SendEx: failed to receive ACK from target %s\n", destination.c_str());
        break;
      }
    }
    if (!acknowledged && linkDown && attempt + 1 == kSendExAttempts && !waitedForLink) {
      waitedForLink = true;
      TracePrintf(TRACE_WRN, kAllContexts,
                  L"SendEx: the network is down; waiting for it to come back before giving up (label=%x)\n", label);
      bool goneMeanwhile = false;
      if (WaitForLink(send, kSendExAckWindowMs, L"SendEx: failed call to WriteNDIS while waiting for the network!",
                      &goneMeanwhile)) {
        // The frame is out again: it gets a whole series of attempts from here, as a fresh one.
        sentAhead = true;
        attempt = -1;
      } else if (goneMeanwhile) {
        return adapterGone();
      } else {
        // What went out before went into a link that went down and stayed down: the exchange was
        // cut short on this side, not left unanswered by the device.
        linkStayedDown = true;
      }
    }
  }
  control->Delivered = wentOutOnce && !linkStayedDown;
  if (!acknowledged) return FALSE;
  if (response->FrameClass == FRAME_RESPONSE) return TRUE;

  const DWORD start = timeGetTime();
  DWORD lastPump = 0;
  bool pumped = false;
  ResendAfterLinkLoss relink(kSendExAckWindowMs, kSendExAttempts);
  for (;;) {
    const DWORD readStart = timeGetTime();
    ReadOutcome outcome;
    const BOOL read = ReadSnapWithin(handle, response, control->Variant, kReadWindowMs, &outcome);
    if (read && response->FrameClass == FRAME_RESPONSE) return TRUE;
    if (outcome.AdapterGone) return adapterGone();
    if (read && response->FrameClass == FRAME_ACK && response->SourceMac == destination) relink.Acknowledged();
    if (outcome.NetworkGone) relink.NetworkGone();
    if (relink.Due()) {
      TracePrintf(TRACE_WRN, kAllContexts,
                  L"SendEx: the network was lost while waiting for the response; re-sending the command and "
                  L"re-using label (label=%x)\n",
                  label);
      bool gone = false;
      relink.Tried(SendFrame(send, &gone));
      if (gone) return adapterGone();
    }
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
    // A receive that failed would fail again at once: its window is waited out first, so that a
    // failing adapter costs a line per window, not a core and a flood of lines.
    if (outcome.Failed) WaitOutWindowMs(readStart, kReadWindowMs);
  }
}

BOOL SendDownloadFrame(FrameControl* control, int handle, const std::wstring& destination, int type, int payloadLength,
                       const BYTE* payload, ResponseFrame* response, CProgressCtrl* progress, int waitFactor) {
  CDeviceContext& app = TheApp();
  TracePrintf(TRACE_VERBOSE, kAllContexts, L"SendDownloadFrame: about to send another frame to the target.\n");
  control->Abort = 0;
  control->Delivered = false;
  if (progress) {
    progress->SetRange32(0, kDownloadBarRange);
    progress->SetPos(0);
  }
  const int label = ++app.m_nFrameLabel;
  auto send = [&]() {
    return WriteNDIS(payload, label, app.m_Support, handle, destination, control->Variant, type, payloadLength);
  };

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
  bool gone = false;
  bool wentOutOnce = false;
  bool acknowledged = false;  // the device has the frame, whatever becomes of its reply
  bool waitedForLink = false;
  bool linkStayedDown = false;
  bool sentAhead = false;  // the frame went out at the end of the wait for the link
  for (int attempt = 1; attempt <= kDownloadAttempts && !success && !gone; ++attempt) {
    if (attempt > 1) {
      TracePrintf(TRACE_WRN, kAllContexts,
                  L"SendDownloadFrame: re-sending download packet and re-using label (label=%x)\n", label);
    }
    response->AckSent = FALSE;
    // The attempt has its window from the send. A send that fails (the link is down) still has its
    // window, read as after a send: the attempts then span the time they span when frames are
    // lost, and a link that is down for a moment does not use them all up at once.
    LARGE_INTEGER sent{};
    QueryPerformanceCounter(&sent);
    bool linkDown = false;
    const bool wentOut = std::exchange(sentAhead, false) || SendFrame(send, &gone, &linkDown);
    if (wentOut) {
      QueryPerformanceCounter(&sent);
      wentOutOnce = true;
    } else {
      TracePrintf(TRACE_WRN, kAllContexts, L"SendDownloadFrame: WriteNDIS failed (label=%x)\n", label);
      PumpMessages();
      if (gone) break;
    }
    // A frame that is not this device's answer to this frame (the late acknowledgement of an
    // earlier frame, a frame of another device) is acknowledged and logged by the read and does not
    // end the attempt: counted as a failure, it would force a re-send whose acknowledgement again
    // comes one frame late, and the backlog would never drain.
    for (;;) {
      // Rounded up: a read cut short by the fraction of a millisecond would end the attempt before
      // its window, and an acknowledgement in that last millisecond would cost a re-send.
      const float elapsed = ElapsedMs(sent.QuadPart);
      const DWORD left = elapsed < kReadWindowMs ? static_cast<DWORD>(std::ceil(kReadWindowMs - elapsed)) : 0;
      ReadOutcome outcome;
      const BOOL read = ReadSnapWithin(handle, response, control->Variant, left, &outcome);
      const bool fromDevice = response->SourceMac == destination;
      bool answered = read && response->FrameClass == FRAME_ACK && fromDevice;
      if (!answered && response->FrameClass == FRAME_RESPONSE && fromDevice) {
        TracePrintf(TRACE_WRN, kAllContexts,
                    L"SendDownloadFrame: received response before ACK - driver buffer issue - performing "
                    L"corrective measures.\n");
        answered = true;
      }
      success = answered && response->DownloadMode == 1;
      if (success) acknowledged = true;
      if (!read) {
        TracePrintf(TRACE_INFO, kAllContexts,
                    L"ReadAcknowledgeFrame: ReadSNAP returned an error trying to read device %s\n",
                    response->SourceMac.c_str());
      }
      explain();
      gone = outcome.AdapterGone;
      if (gone) break;
      if (outcome.Failed) WaitOutWindow(sent.QuadPart, kReadWindowMs);
      if (answered || !outcome.FrameRead || ElapsedMs(sent.QuadPart) >= static_cast<float>(kReadWindowMs)) break;
    }
    if (!success && wentOut && !gone) {
      TracePrintf(TRACE_WRN, kAllContexts, L"SendDownloadFrame: failed to receive ACK (label=%x)\n", label);
      PumpMessages();
    }
    if (progress) progress->SetPos(std::min(attempt, kDownloadBarRange));
    if (!success && !gone && linkDown && attempt == kDownloadAttempts && !waitedForLink) {
      waitedForLink = true;
      TracePrintf(TRACE_WRN, kAllContexts,
                  L"SendDownloadFrame: the network is down; waiting for it to come back before giving up (label=%x)\n",
                  label);
      if (WaitForLink(send, kReadWindowMs, L"SendDownloadFrame: WriteNDIS failed while waiting for the network",
                      &gone)) {
        // The frame is out again: it gets a whole series of attempts from here, as a fresh one.
        sentAhead = true;
        attempt = 0;
      } else {
        linkStayedDown = true;  // as for a command: cut short on this side
      }
    }
  }

  if (success && response->FrameClass != FRAME_RESPONSE) {
    const DWORD start = timeGetTime();
    const DWORD wait = static_cast<DWORD>(waitFactor) * kDownloadWaitUnitMs;
    ResendAfterLinkLoss relink(kReadWindowMs, kDownloadAttempts);
    for (;;) {
      const DWORD readStart = timeGetTime();
      ReadOutcome outcome;
      const BOOL read = ReadSnapWithin(handle, response, control->Variant, kReadWindowMs, &outcome);
      if (read && response->FrameClass == FRAME_RESPONSE) {
        if (response->SourceMac == destination && response->DownloadMode == 1) break;
        explain();
      }
      if (outcome.AdapterGone) {
        gone = true;
        success = false;
        break;
      }
      if (read && response->FrameClass == FRAME_ACK && response->SourceMac == destination) relink.Acknowledged();
      if (outcome.NetworkGone) relink.NetworkGone();
      if (relink.Due()) {
        TracePrintf(TRACE_WRN, kAllContexts,
                    L"SendDownloadFrame: the network was lost while waiting for the response; re-sending download "
                    L"packet and re-using label (label=%x)\n",
                    label);
        relink.Tried(SendFrame(send, &gone));
      }
      if (gone) {
        success = false;
        break;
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
      // As in the acknowledgement phase: a failed receive's window is waited out before the next.
      if (outcome.Failed) WaitOutWindowMs(readStart, kReadWindowMs);
    }
  }

  if (gone) {
    TracePrintf(TRACE_WRN, kAllContexts,
                L"SendDownloadFrame: the network adapter can no longer be reached; giving up (label=%x)\n", label);
  }

  control->Delivered = acknowledged || (wentOutOnce && !gone && !linkStayedDown);
  if (progress) progress->SetPos(kDownloadBarRange);
  if (success) {
    TracePrintf(TRACE_INFO, kAllContexts, L"SendDownloadFrame: successfully sent download frame to target, label %x\n",
                label);
  } else {
    TracePrintf(TRACE_WRN, kAllContexts, L"SendDownloadFrame: operation failed.\n");
  }
  return success ? TRUE : FALSE;
}
