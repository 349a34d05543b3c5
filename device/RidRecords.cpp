/*
 * Writes records into outgoing payloads and finds records in received ones. GetRidRecord is the
 * only walker: it reaches record n by following Length fields from offset 0. FindRid,
 * FindRidOccurrence and the readers call it for n = 1, 2, ... until a match or a failure, and each
 * call walks again from the start.
 */
#include "device/RidRecords.h"

#include <cstring>

#include "device/LittleEndian.h"

namespace {

// The record's fixed part (Length and RID) must lie inside the Payload field. The header's payload
// length arrives from the network unchecked (up to 65535) and a walk may lead anywhere below it.
constexpr int kRecordHeadBytes = 4;

}  // namespace

ResponseFrame::ResponseFrame()
    : Payload{},
      RecordData{},
      SourceMac(),
      DownloadMode(0),
      FrameClass(0),
      Label(0),
      PayloadLength(0),
      ResponseCode(0),
      AckSent(FALSE) {}

// A Length of 2 (the RID and one value word) makes 6 bytes. For example, rid 0x0020 with value 1
// at Count 0 writes 02 00 20 00 01 00 and leaves Count at 6.
FramePayload& AppendRid16(FramePayload& payload, WORD rid, WORD value) {
  BYTE* p = payload.Payload + payload.Count;
  PutLe16(p, 2);
  PutLe16(p + 2, rid);
  PutLe16(p + 4, value);
  payload.Count += 6;
  return payload;
}

FramePayload& AppendStartImageRecord(FramePayload& payload) {
  static constexpr BYTE kRecord[8] = {0x03, 0x00, 0x48, 0x00, 0x00, 0x00, 0x00, 0x00};
  std::memcpy(payload.Payload + payload.Count, kRecord, sizeof kRecord);
  payload.Count += static_cast<int>(sizeof kRecord);
  return payload;
}

BOOL GetRidRecord(const ResponseFrame& frame, int n, int* rid, BYTE* destination, std::size_t destinationSize,
                  int* dataLength) {
  // A cheap bound before walking: a 10-byte payload allows n up to 3, and one under 3 bytes allows
  // none.
  if (n < 1 || n > frame.PayloadLength / 3) return FALSE;

  long offset = 0;
  long length = GetLe16(frame.Payload);
  for (int i = 1; i < n; ++i) {
    // A record takes 2 + 2 x Length bytes, so Length 3 puts the next record 8 bytes further on.
    offset += 2 + 2 * length;
    if (offset >= frame.PayloadLength) return FALSE;
    if (offset + kRecordHeadBytes > kResponsePayloadBytes) return FALSE;
    length = GetLe16(frame.Payload + offset);
  }
  // Length 0 or 1 (no data) is refused, and as the n-th record it ends the searches of FindRid and
  // FindRidOccurrence. A Length of 2 or more guarantees at least 2 data bytes.
  if (length < 2) return FALSE;

  const long bytes = 2 * length - 2;
  if (bytes > kMaxRecordDataBytes) return FALSE;
  if (offset + kRecordHeadBytes + bytes > kResponsePayloadBytes) return FALSE;
  // A record is taken only whole inside the frame's payload: behind PayloadLength the field holds
  // the older contents of earlier frames, which no record of this one may take for its data.
  if (offset + kRecordHeadBytes + bytes > frame.PayloadLength) return FALSE;
  // A record larger than the destination is refused too, so it ends any search that reaches it,
  // whatever its RID.
  if (static_cast<std::size_t>(bytes) > destinationSize) return FALSE;

  *rid = GetLe16(frame.Payload + offset + 2);
  *dataLength = static_cast<int>(bytes);
  std::memcpy(destination, frame.Payload + offset + kRecordHeadBytes, static_cast<std::size_t>(bytes));
  return TRUE;
}

BOOL FindRid(const ResponseFrame& frame, int rid, BYTE* destination, std::size_t destinationSize, int* dataLength) {
  for (int n = 1;; ++n) {
    int found = -1;
    if (!GetRidRecord(frame, n, &found, destination, destinationSize, dataLength)) {
      *dataLength = 0;
      return FALSE;
    }
    if (found == rid) return TRUE;
  }
}

BOOL FindRidOccurrence(const ResponseFrame& frame, int rid, BYTE* destination, std::size_t destinationSize, int k,
                       int* dataLength) {
  int matches = 0;
  for (int n = 1;; ++n) {
    int found = -1;
    if (!GetRidRecord(frame, n, &found, destination, destinationSize, dataLength)) return FALSE;
    if (found == rid && ++matches == k) return TRUE;
  }
}

BOOL ReadRidCountedString(ResponseFrame& frame, std::wstring& text) {
  text.clear();
  int length = 0;
  if (!FindRid(frame, RID_DEVICE_NAME, frame.RecordData, sizeof frame.RecordData, &length)) return FALSE;
  // The data is a u16 character count, then that many bytes, each widened to one character: 03 00
  // 41 42 43 gives three characters.
  const int count = GetLe16(frame.RecordData);
  if (count > length - 2) return FALSE;
  text.assign(frame.RecordData + 2, frame.RecordData + 2 + count);
  return TRUE;
}

BOOL ReadRidString(ResponseFrame& frame, int rid, std::wstring& text) {
  text.clear();
  int length = 0;
  if (!FindRid(frame, rid, frame.RecordData, sizeof frame.RecordData, &length)) return FALSE;
  text.assign(frame.RecordData, frame.RecordData + length);
  return TRUE;
}

BOOL ReadRidU32(ResponseFrame& frame, int rid, DWORD* value) {
  *value = 0xFFFFFFFF;
  int length = 0;
  if (!FindRid(frame, rid, frame.RecordData, sizeof frame.RecordData, &length)) return FALSE;
  // Only a record of Length 3 carries 4 bytes. A first match of any other size fails, and the
  // value stays 0xFFFFFFFF.
  if (length != 4) return FALSE;
  *value = GetLe32(frame.RecordData);
  return TRUE;
}

BOOL GetRidSupport(const ResponseFrame& frame, int rid, int* code) {
  BYTE buffer[kSupportRecordBuffer];
  for (int k = 1;; ++k) {
    int length = 0;
    if (!FindRidOccurrence(frame, RID_SUPPORTED_RIDS, buffer, sizeof buffer, k, &length)) return FALSE;
    if (length != 4) return FALSE;
    // Each support record holds the RID and its code as u16 words, and the code is sign-extended,
    // so 0xFFFF gives -1. A support record of any other size ends the search, even if a later one
    // would match.
    if (GetLe16(buffer) == rid) {
      *code = static_cast<short>(GetLe16(buffer + 2));
      return TRUE;
    }
  }
}
