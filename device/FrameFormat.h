#pragma once
// The wire format of the system's frames: IEEE 802.3 with an LLC/SNAP header (AA AA 03, OUI
// 00-07-F5, protocol 0) and the system's own header, in two variants:
//
//   variant 8 (sent):  22 marker u16 = 8 | 24 type | 25 label u16 | 27 ResponseCode |
//                      28 payload length u16 | 30 origin MAC | 36 payload
//   variant 0 (read):  22 type | 23 label u16 | 25 ResponseCode | 26 payload length u16 | 28 payload
//
// All header fields little-endian but the 802.3 length (big-endian: frame length - 14). A frame is
// at most 1499 bytes and is sent unpadded.

#include <string>

#include "device/NepiSupport.h"
#include "platform/base/WinTypes.h"

// Frame classes (type byte bits 0-2) and the download-mode flag (bit 7).
constexpr int FRAME_READ = 0;
constexpr int FRAME_WRITE = 1;
constexpr int FRAME_RESPONSE = 2;
constexpr int FRAME_ACK = 3;
constexpr int FRAME_DOWNLOAD_DATA = 4;
constexpr int FRAME_CLASS_MASK = 0x07;
constexpr int FRAME_IN_DOWNLOAD_MODE = 0x80;

// Header variants.
constexpr int kFrameVariant0 = 0;
constexpr int kFrameVariant8 = 8;

constexpr int kMaxFrameBytes = 1499;
constexpr int kMaxReceivedFrameBytes = 1514;  // the receive buffer: a whole Ethernet frame
constexpr int kHeaderBytesVariant0 = 28;
constexpr int kHeaderBytesVariant8 = 36;
constexpr int kMaxPayloadVariant8 = kMaxFrameBytes - kHeaderBytesVariant8;  // 1463
constexpr int kMaxPayloadVariant0 = kMaxFrameBytes - kHeaderBytesVariant0;  // 1471
constexpr int kReadPayloadBytes = kMaxPayloadVariant0;                      // what ReadNDIS's payload output must hold
constexpr DWORD kReadWindowMs = 100;

// The discovery multicast address.
constexpr const wchar_t* DISCOVERY_ADDRESS = L"0107F5000100";

// Builds one frame (source: the MAC of the handle's cache slot) and sends it. payload may be null
// (an acknowledgement: no payload, length 0). variant 8 or 0; any other sends nothing.
BOOL WriteNDIS(const BYTE* payload, int label, CNepiSupport& support, int handle, const std::wstring& destination,
               int variant, int type, int payloadLength);

// Polls the adapter for up to 100 ms for the next frame with the system's SNAP header and takes
// its header apart; the payload output must hold kReadPayloadBytes. A frame is taken only whole
// (its header and every payload byte it claims received) and from an origin that can be a device
// (no group address, not all zeros, not this adapter); any other is passed over like a frame of
// another protocol, with a level-3 line.
BOOL ReadNDIS(CNepiSupport& support, int handle, BYTE* type, WORD* label, BYTE* originMac, BYTE* responseCode,
              WORD* payloadLength, BYTE* payload);

// ReadNDIS that also tells whether a frame's header was taken apart (and the outputs written),
// also when the frame is then refused for its length, and that polls for windowMs (at least once).
BOOL ReadNDISFrame(CNepiSupport& support, int handle, BYTE* type, WORD* label, BYTE* originMac, BYTE* responseCode,
                   WORD* payloadLength, BYTE* payload, bool* headerTaken, DWORD windowMs = kReadWindowMs);
