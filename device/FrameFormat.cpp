#include "device/FrameFormat.h"

#include <cstring>

#include "device/Helpers.h"
#include "device/LittleEndian.h"
#include "netsupport/NepiSupp.h"
#include "platform/base/Clock.h"
#include "platform/base/LastError.h"
#include "platform/base/TextConv.h"
#include "trace/QVDebug.h"

namespace {

constexpr int kMacBytes = 6;
// The 8-bit form of a MAC text is cut at 130 bytes; its digits are parsed into a buffer large
// enough for all of them, of which the frame takes the first six bytes.
constexpr std::size_t kMacTextBytes = 131;
constexpr BYTE kSnapDsapAlias = 0xAB;  // accepted in place of 0xAA in the DSAP byte only
constexpr int kLargestPayload = 1486;  // what a reply may carry at most (RID records' bound)

void MacTextToBytes(const std::wstring& text, BYTE* mac) {
  // Every frame sent parses two MAC texts. The usual text, twelve hexadecimal digits, holds
  // nothing for the general parser to remove and is read directly, to the same bytes.
  if (text.size() == 2 * kMacBytes) {
    BYTE bytes[kMacBytes];
    int i = 0;
    for (; i < 2 * kMacBytes; i += 2) {
      const int high = HexDigitValue(text[i]);
      const int low = HexDigitValue(text[i + 1]);
      if (high < 0 || low < 0) break;
      bytes[i / 2] = static_cast<BYTE>(high * 16 + low);
    }
    if (i == 2 * kMacBytes) {
      std::memcpy(mac, bytes, kMacBytes);
      return;
    }
  }
  char narrow[kMacTextBytes];
  WideToUtf8(text.c_str(), narrow, sizeof narrow);
  BYTE bytes[kMacTextBytes / 2 + 1] = {};
  HexString2ByteArray(narrow, bytes);
  std::memcpy(mac, bytes, kMacBytes);
}

}  // namespace

BOOL WriteNDIS(const BYTE* payload, int label, CNepiSupport& support, int handle, const std::wstring& destination,
               int variant, int type, int payloadLength) {
  const tagAdapterItem* slot = support.FindAdapter(handle);
  if (slot == nullptr || slot->MAC.empty()) {
    TracePrintf(TRACE_ERR, kAllContexts,
                L"WriteNDIS: the NIC adapter with the specified handle %x does not exist in the local program "
                L"cache.  Exiting abnormally.\n",
                handle);
    return FALSE;
  }
  if (variant != kFrameVariant0 && variant != kFrameVariant8) return FALSE;

  BYTE frame[kMaxReceivedFrameBytes] = {};
  MacTextToBytes(destination, frame);
  MacTextToBytes(slot->MAC, frame + 6);

  const int headerBytes = variant == kFrameVariant8 ? kHeaderBytesVariant8 : kHeaderBytesVariant0;
  const long frameLength = static_cast<long>(headerBytes) + payloadLength;
  // Every frame is held to the 1499 bytes, also one without payload bytes, so that the frame
  // handed to the support library never reaches beyond this buffer.
  if (payloadLength < 0 || frameLength > kMaxFrameBytes) {
    TracePrintf(TRACE_ERR, kAllContexts, L"WriteNDIS: size of payload exceeds the maximum by %d bytes.\n",
                static_cast<int>(frameLength - kMaxFrameBytes));
    return FALSE;
  }

  frame[12] = static_cast<BYTE>(((frameLength - 14) >> 8) & 0xFF);
  frame[13] = static_cast<BYTE>((frameLength - 14) & 0xFF);
  std::memcpy(frame + 14, support.m_SnapHeader, kSnapHeaderBytes);
  if (variant == kFrameVariant8) {
    PutLe16(frame + 22, kFrameVariant8);
    frame[24] = static_cast<BYTE>(type);
    PutLe16(frame + 25, static_cast<WORD>(label));
    frame[27] = 0;
    PutLe16(frame + 28, static_cast<WORD>(payloadLength));
    std::memcpy(frame + 30, frame + 6, kMacBytes);
  } else {
    frame[22] = static_cast<BYTE>(type);
    PutLe16(frame + 23, static_cast<WORD>(label));
    frame[25] = 0;
    PutLe16(frame + 26, static_cast<WORD>(payloadLength));
  }
  if (payload != nullptr && payloadLength > 0) std::memcpy(frame + headerBytes, payload, payloadLength);

  if (!NEPISUPP_SendRawPacket(handle, static_cast<DWORD>(frameLength), frame)) {
    // The exchange tells an adapter that is gone by this code: the line leaves it as it was.
    const DWORD error = GetLastError();
    TracePrintf(TRACE_ERR, kAllContexts, L"NEPISUPP_SendRawPacket FAILED: code %x\n", error);
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

namespace {

// Where the origin of a frame cannot be a device: a group address (low bit of the first byte:
// broadcast and multicast), no address at all, or the receiving adapter's own address. Such a frame
// is not taken and, above all, not acknowledged: an acknowledgement to it would go to every station,
// a multicast group or back to this program.
bool IsDeviceOrigin(const CNepiSupport& support, int handle, const BYTE* origin) {
  if (origin[0] & 0x01) return false;
  static constexpr BYTE kNoAddress[kMacBytes] = {};
  if (std::memcmp(origin, kNoAddress, kMacBytes) == 0) return false;
  const tagAdapterItem* slot = support.FindAdapter(handle);
  return slot == nullptr || slot->MAC != MacToString(origin);
}

}  // namespace

// ReadNDIS with one more output: whether a frame's header was taken apart (and the other outputs
// written), which ReadSNAP needs to know what the response record may take over; and with a window
// of the caller's, for an acknowledgement window that several reads share.
BOOL ReadNDISFrame(CNepiSupport& support, int handle, BYTE* type, WORD* label, BYTE* originMac, BYTE* responseCode,
                   WORD* payloadLength, BYTE* payload, bool* headerTaken, DWORD windowMs) {
  *headerTaken = false;
  LARGE_INTEGER start{};
  QueryPerformanceCounter(&start);

  BYTE frame[kMaxReceivedFrameBytes];
  DWORD length = 0;
  int payloadOffset = 0;
  BYTE origin[kMacBytes];
  for (;;) {
    BOOL pending = FALSE;
    length = 0;
    if (!NEPISUPP_ReceiveRawPacket(handle, &pending, &length, frame)) {
      // The caller tells a link that went down by this code: the line leaves it as it was.
      const DWORD error = GetLastError();
      TracePrintf(TRACE_ERR, kAllContexts, L"NEPISUPP_ReceiveRawPacket FAILED: code %x\n", error);
      SetLastError(error);
      return FALSE;
    }
    if (!pending) {
      if (length == 0) return FALSE;
      if (length > sizeof frame) length = sizeof frame;
      // Only the log line and the tests below may see the bytes behind a short frame; they read as
      // zero, never as an earlier frame, and no frame is taken with any of them.
      if (length < sizeof frame) std::memset(frame + length, 0, sizeof frame - length);

      TracePrintf(TRACE_MSG, kAllContexts,
                  L"ReadNDIS: packet received (src MAC=%s,                        dst MAC=%s, len=%d\n",
                  MacToString(frame + 6).c_str(), MacToString(frame).c_str(), (frame[12] << 8) | frame[13]);
      const bool dsapOk = frame[14] == support.m_SnapHeader[0] || frame[14] == kSnapDsapAlias;
      if (dsapOk && std::memcmp(frame + 15, support.m_SnapHeader + 1, kSnapHeaderBytes - 1) == 0) {
        payloadOffset = GetLe16(frame + 22) == kFrameVariant8 ? kHeaderBytesVariant8 : kHeaderBytesVariant0;
        std::memcpy(origin, payloadOffset == kHeaderBytesVariant8 ? frame + 30 : frame + 6, kMacBytes);
        const int received = static_cast<int>(length) - payloadOffset;
        const int claimed = GetLe16(frame + (payloadOffset == kHeaderBytesVariant8 ? 28 : 26));
        // The bound on the payload length below speaks for itself; under it, a frame must bring
        // every byte its header gives.
        const bool whole = received >= 0 && (claimed >= kMaxFrameBytes + 1 - payloadOffset || claimed <= received);
        if (!whole) {
          TracePrintf(TRACE_WRN, kAllContexts,
                      L"ReadNDIS: frame of %d bytes is shorter than its header and payload (%d bytes), not taken\n",
                      static_cast<int>(length), payloadOffset + (received < 0 ? 0 : claimed));
        } else if (!IsDeviceOrigin(support, handle, origin)) {
          TracePrintf(TRACE_WRN, kAllContexts, L"ReadNDIS: frame from %s cannot come from a device, not taken\n",
                      MacToString(origin).c_str());
        } else {
          break;
        }
      }
    }
    if (ElapsedMs(start.QuadPart) >= static_cast<float>(windowMs)) return FALSE;
  }

  if (payloadOffset == kHeaderBytesVariant8) {
    *type = frame[24];
    *label = GetLe16(frame + 25);
    *responseCode = frame[27];
    *payloadLength = GetLe16(frame + 28);
  } else {
    *type = frame[22];
    *label = GetLe16(frame + 23);
    *responseCode = frame[25];
    *payloadLength = GetLe16(frame + 26);
  }
  std::memcpy(originMac, origin, kMacBytes);
  *headerTaken = true;

  if (*label == 0) {
    TracePrintf(TRACE_WRN, kAllContexts, L"ReadNDIS: received a frame with label 0 (label counter wrapped?)\n");
  }
  if (*payloadLength > kLargestPayload) {
    TracePrintf(TRACE_ERR, kAllContexts, L"ReadNDIS: frame length %d is greater than the maximum frame length!! (%d)\n",
                static_cast<int>(*payloadLength), kLargestPayload);
  }
  // The first payload length that no longer fits a frame of kMaxFrameBytes.
  const int bound = kMaxFrameBytes + 1 - payloadOffset;
  if (*payloadLength >= bound) {
    TracePrintf(TRACE_WRN, kAllContexts, L"ReadNDIS: frame length %d is greater than the maximum frame length (%d)\n",
                static_cast<int>(*payloadLength), bound);
    return FALSE;
  }
  std::memcpy(payload, frame + payloadOffset, *payloadLength);
  return TRUE;
}

BOOL ReadNDIS(CNepiSupport& support, int handle, BYTE* type, WORD* label, BYTE* originMac, BYTE* responseCode,
              WORD* payloadLength, BYTE* payload) {
  bool headerTaken = false;
  return ReadNDISFrame(support, handle, type, label, originMac, responseCode, payloadLength, payload, &headerTaken);
}
