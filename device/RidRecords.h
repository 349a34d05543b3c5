#pragma once
// Tagged records (RIDs) of the frame payload, the payload under construction, the record of one
// received frame and the readers that find records in it.
//
// Record on the wire, little-endian: u16 Length (words after this field: 1 for the RID plus the
// data words), u16 RID, 2 x (Length - 1) data bytes. Records follow each other without gaps.

#include <cstddef>
#include <string>

#include "platform/base/WinTypes.h"

// Record identifiers.
constexpr WORD RID_IP_ADDRESS = 0x0001;
constexpr WORD RID_IP_ASSIGNING = 0x000A;
constexpr WORD RID_DEVICE_WORD_A = 0x0010;
constexpr WORD RID_LINK_QUALITY = 0x0011;
constexpr WORD RID_IN_DOWNLOAD_MODE = 0x0020;
constexpr WORD RID_START_IMAGE_DOWNLOAD = 0x0021;
constexpr WORD RID_FW_VERSION_MINOR = 0x0022;
constexpr WORD RID_HW_VERSION_MAJOR = 0x0023;
constexpr WORD RID_ENTER_DOWNLOAD_MODE = 0x0024;
constexpr WORD RID_FW_DATE = 0x0025;
constexpr WORD RID_DEVICE_TEXT = 0x0026;
constexpr WORD RID_FW_VERSION_MAJOR = 0x0027;
constexpr WORD RID_HW_VERSION_MINOR = 0x0028;
constexpr WORD RID_START_CNE_DOWNLOAD = 0x0029;
constexpr WORD RID_BOOT_VERSION_MINOR = 0x0042;
constexpr WORD RID_BOOT_VERSION_MAJOR = 0x0047;
constexpr WORD RID_START_IMAGE = 0x0048;
constexpr WORD RID_END_DOWNLOAD = 0x0049;
constexpr WORD RID_START_VKD_DOWNLOAD = 0x0121;
constexpr WORD RID_DOWNLOAD_VKD_CHUNK = 0x0122;
constexpr WORD RID_DISCOVER_FILTER = 0x05DD;
constexpr WORD RID_SUPPORTED_RIDS = 0x0600;
constexpr WORD RID_DEVICE_NAME = 0xFC0E;
constexpr WORD RID_DEVICE_WORD_B = 0xFD43;

// Sizes of the payload buffers.
constexpr int kFramePayloadBytes = 1464;     // FramePayload::Payload
constexpr int kResponsePayloadBytes = 1586;  // ResponseFrame::Payload and ::RecordData
constexpr int kResponseZeroedBytes = 1486;   // the part of Payload that construction zeroes
constexpr int kMaxRecordDataBytes = 1486;    // the largest record data the readers accept
constexpr int kSupportRecordBuffer = 100;    // GetRidSupport's own destination

// A payload under construction. The appenders do not check the capacity: no payload built by the
// download commands comes near it.
struct FramePayload {
  BYTE Payload[kFramePayloadBytes] = {};
  int Count = 0;
};

// The record of one received frame.
struct ResponseFrame {
  // Payload of the last frame read, from offset 0; bytes behind PayloadLength keep older contents.
  BYTE Payload[kResponsePayloadBytes];
  // Data of the record a reader examined last with this frame as destination.
  BYTE RecordData[kResponsePayloadBytes];
  // Origin MAC of the last frame read, 12 upper-case hexadecimal digits.
  std::wstring SourceMac;
  // Bit 7 of the type byte of the last frame whose label ReadSNAP accepted.
  BOOL DownloadMode;
  // Bits 0-2 of that type byte; ReadSNAP sets it to 0 before each read.
  int FrameClass;
  // Label, payload length and ResponseCode of the last frame read.
  int Label;
  int PayloadLength;
  BYTE ResponseCode;
  // Set by ReadSNAP when its acknowledgement of the frame went out.
  BOOL AckSent;

  // Zeroes the first 1486 payload bytes, empties SourceMac, clears AckSent. The other fields get
  // their values from the first read (they start at zero here all the same).
  ResponseFrame();
};

// Appenders: write at Count and advance it; give the payload back.
FramePayload& AppendRid16(FramePayload& payload, WORD rid, WORD value);
FramePayload& AppendStartImageRecord(FramePayload& payload);

// The n-th record (n from 1) of the frame's payload: its RID, its data length, and its data copied
// to destination (which holds destinationSize bytes). A record is got only when it lies whole
// within PayloadLength.
BOOL GetRidRecord(const ResponseFrame& frame, int n, int* rid, BYTE* destination, std::size_t destinationSize,
                  int* dataLength);
// The first record with that RID; on FALSE the data length is 0.
BOOL FindRid(const ResponseFrame& frame, int rid, BYTE* destination, std::size_t destinationSize, int* dataLength);
// The k-th record (k from 1) with that RID.
BOOL FindRidOccurrence(const ResponseFrame& frame, int rid, BYTE* destination, std::size_t destinationSize, int k,
                       int* dataLength);

// Readers into the frame's RecordData.
BOOL ReadRidCountedString(ResponseFrame& frame, std::wstring& text);
BOOL ReadRidString(ResponseFrame& frame, int rid, std::wstring& text);
BOOL ReadRidU32(ResponseFrame& frame, int rid, DWORD* value);
// The support code that the RID_SUPPORTED_RIDS records of a reply give for one RID.
BOOL GetRidSupport(const ResponseFrame& frame, int rid, int* code);
