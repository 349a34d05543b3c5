#pragma once
// The acknowledged exchange with a device: every frame carries a label of the one program-wide
// counter (TheApp().m_nFrameLabel, of which frames carry the low 16 bits), every received frame but
// an acknowledgement is acknowledged at once, and a command is sent again under the same label
// until the device acknowledges it; then the reply is awaited.

#include <string>

#include "device/RidRecords.h"
#include "platform/base/WinTypes.h"

class CProgressCtrl;

// The first argument of SendEx and SendDownloadFrame.
struct FrameControl {
  int Abort = 0;    // cleared by both on entry
  int Variant = 8;  // header variant of the exchange's frames and acknowledgements
  // Set by both on every return: whether the frame reached the device as far as this side can
  // tell. True once the device acknowledged it, or when a send went out and the exchange ran its
  // course unanswered. False when no send of it went out (every send failed: the link down or
  // without its carrier, the adapter or its relay lost), or when the exchange was cut short on this
  // side before the device acknowledged it: the adapter became unreachable, or the link went down
  // (or lost its carrier) and stayed so past the wait for it.
  bool Delivered = false;
};

// ResponseCode texts.
extern const wchar_t* const kResponseCodeText01;
extern const wchar_t* const kResponseCodeText02;
extern const wchar_t* const kResponseCodeText04;
extern const wchar_t* const kResponseCodeText08;
extern const wchar_t* const kResponseCodeText10;
extern const wchar_t* const kResponseCodeText20;

constexpr int kSendExAttempts = 6;
constexpr DWORD kSendExAckWindowMs = 200;
constexpr DWORD kSendExReplyWaitMs = 4000;
constexpr DWORD kSendExPumpIntervalMs = 10;
constexpr int kDownloadAttempts = 20;
constexpr int kDownloadBarRange = 20;
constexpr DWORD kDownloadWaitUnitMs = 50000;
constexpr DWORD kDownloadBarMsPerStep = 200;
// How long an exchange whose sends all failed for a link that is down (set down, or up without its
// carrier: the packet library fails both alike) waits for the link to come back, and the longest
// pause between its tries meanwhile.
constexpr DWORD kLinkReturnWaitMs = 5000;
constexpr DWORD kLinkReturnLongestPauseMs = 1000;

// Reads one frame into the record, acknowledges it unless it is an acknowledgement, and gives TRUE
// when it carries the current label and is not refused for its ResponseCode.
BOOL ReadSNAP(int handle, ResponseFrame* response, int variant);

// One command to a device in normal operation: TRUE when the device acknowledged it and a reply
// (class FRAME_RESPONSE with the label) is in *ppResponse.
BOOL SendEx(FrameControl* control, int handle, const std::wstring& destination, int type, int payloadLength,
            const BYTE* payload, ResponseFrame** ppResponse);

// One frame to a device in download mode: TRUE when the device acknowledged it and replied, both
// from its own address in download mode. progress may be null; waitFactor is the reply wait in
// units of 50,000 ms.
BOOL SendDownloadFrame(FrameControl* control, int handle, const std::wstring& destination, int type, int payloadLength,
                       const BYTE* payload, ResponseFrame* response, CProgressCtrl* progress, int waitFactor);
