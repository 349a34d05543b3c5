// RID records: appenders and readers on the byte examples of the wire format.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "device/RidRecords.h"

namespace {

// A received frame with the given payload bytes and, unless given, their count as PayloadLength.
ResponseFrame Frame(const std::vector<BYTE>& bytes, int payloadLength = -1) {
  ResponseFrame frame;
  std::memcpy(frame.Payload, bytes.data(), bytes.size());
  frame.PayloadLength = payloadLength < 0 ? static_cast<int>(bytes.size()) : payloadLength;
  return frame;
}

}  // namespace

TEST(RidRecords, ConstructionClearsPayloadSourceAndAck) {
  auto frame = std::make_unique<ResponseFrame>();
  for (int i = 0; i < kResponseZeroedBytes; ++i) ASSERT_EQ(frame->Payload[i], 0) << i;
  EXPECT_TRUE(frame->SourceMac.empty());
  EXPECT_EQ(frame->AckSent, FALSE);
}

TEST(RidRecords, FindRidTakesOnlyRecordsWholeInsideThePayload) {
  ResponseFrame frame = Frame({0x02, 0x00, 0x11, 0x00, 0x05, 0x00});
  int dataLength = -1;
  EXPECT_EQ(FindRid(frame, 0x0011, frame.RecordData, sizeof frame.RecordData, &dataLength), TRUE);
  EXPECT_EQ(dataLength, 2);
  EXPECT_EQ(frame.RecordData[0], 0x05);
  EXPECT_EQ(frame.RecordData[1], 0x00);

  // The same bytes in the field, but the frame brought one byte less: its last data byte would be
  // an earlier frame's.
  for (int length : {5, 4, 3}) {
    SCOPED_TRACE(length);
    ResponseFrame cut = Frame({0x02, 0x00, 0x11, 0x00, 0x05, 0x00}, length);
    dataLength = -1;
    EXPECT_EQ(FindRid(cut, 0x0011, cut.RecordData, sizeof cut.RecordData, &dataLength), FALSE);
    EXPECT_EQ(dataLength, 0);
  }
}

// A device name whose record runs past the payload gives no name, however many NULs the field
// holds behind it.
TEST(RidRecords, NameRunningPastThePayloadIsNoName) {
  ResponseFrame frame = Frame({0xE5, 0x02, 0x0E, 0xFC, 0xC8, 0x05, 'N', 'E', 'P'});
  std::wstring name = L"old";
  EXPECT_EQ(ReadRidCountedString(frame, name), FALSE);
  EXPECT_TRUE(name.empty());
}

TEST(RidRecords, FindRidFailsOnShortPayloadsAndRidOnlyRecords) {
  ResponseFrame tiny = Frame({0x02, 0x00, 0x11, 0x00, 0x05, 0x00}, 2);
  int dataLength = -1;
  EXPECT_EQ(FindRid(tiny, 0x0011, tiny.RecordData, sizeof tiny.RecordData, &dataLength), FALSE);
  EXPECT_EQ(dataLength, 0);

  // A RID-only record cannot be got, and the search ends there.
  ResponseFrame ridOnly = Frame({0x01, 0x00, 0x10, 0x00, 0x01, 0x00, 0x01, 0x00});
  dataLength = -1;
  EXPECT_EQ(FindRid(ridOnly, 0x0001, ridOnly.RecordData, sizeof ridOnly.RecordData, &dataLength), FALSE);
  EXPECT_EQ(dataLength, 0);
}

TEST(RidRecords, ReadRidU32NeedsExactlyFourBytes) {
  ResponseFrame frame = Frame({0x02, 0x00, 0x0A, 0x00, 0x01, 0x00, 0x03, 0x00, 0x01, 0x00, 0x04, 0x03, 0x02, 0x01});
  DWORD value = 0;
  EXPECT_EQ(ReadRidU32(frame, 0x0001, &value), TRUE);
  EXPECT_EQ(value, 0x01020304u);
  EXPECT_EQ(ReadRidU32(frame, 0x000A, &value), FALSE);
  EXPECT_EQ(value, 0xFFFFFFFFu);
  EXPECT_EQ(ReadRidU32(frame, 0x0099, &value), FALSE);
  EXPECT_EQ(value, 0xFFFFFFFFu);
}

TEST(RidRecords, RecordDataLimitIs1486Bytes) {
  for (int words : {744, 745}) {
    SCOPED_TRACE(words);
    ResponseFrame frame =
        Frame({static_cast<BYTE>(words & 0xFF), static_cast<BYTE>(words >> 8), 0x26, 0x00}, 2 + 2 * words);
    frame.Payload[4] = 0x5A;
    frame.Payload[4 + 1485] = 0xA5;
    int rid = 0;
    int dataLength = 0;
    const BOOL got = GetRidRecord(frame, 1, &rid, frame.RecordData, sizeof frame.RecordData, &dataLength);
    if (words == 744) {
      ASSERT_EQ(got, TRUE);
      EXPECT_EQ(rid, 0x0026);
      EXPECT_EQ(dataLength, 1486);
      EXPECT_EQ(frame.RecordData[0], 0x5A);
      EXPECT_EQ(frame.RecordData[1485], 0xA5);
    } else {
      EXPECT_EQ(got, FALSE);
    }
  }
}

TEST(RidRecords, WalkEndsAtThePayloadLengthWhateverFollows) {
  // Two records that end exactly at the payload length; behind them a record with the wanted RID.
  ResponseFrame frame = Frame(
      {0x02, 0x00, 0x10, 0x00, 0x01, 0x00, 0x02, 0x00, 0x11, 0x00, 0x02, 0x00, 0x02, 0x00, 0x77, 0x00, 0x09, 0x00}, 12);
  int dataLength = -1;
  EXPECT_EQ(FindRid(frame, 0x0077, frame.RecordData, sizeof frame.RecordData, &dataLength), FALSE);
  EXPECT_EQ(dataLength, 0);
  // The data of the last record examined stays in the destination.
  EXPECT_EQ(frame.RecordData[0], 0x02);
}

TEST(RidRecords, CountedDeviceName) {
  struct Case {
    std::vector<BYTE> data;
    BOOL result;
    const wchar_t* text;
  };
  const Case cases[] = {
      {{0x03, 0x00, 0x41, 0x42}, FALSE, L""},
      {{0x02, 0x00, 0x41, 0x42}, TRUE, L"AB"},
      {{0x00, 0x00, 0x41, 0x42}, TRUE, L""},
      {{0x01, 0x00, 0xE4, 0x00}, TRUE, L"\u00e4"},
  };
  for (const Case& c : cases) {
    std::vector<BYTE> payload = {0x03, 0x00, 0x0E, 0xFC};
    payload.insert(payload.end(), c.data.begin(), c.data.end());
    ResponseFrame frame = Frame(payload);
    std::wstring text = L"old";
    EXPECT_EQ(ReadRidCountedString(frame, text), c.result);
    EXPECT_EQ(text, c.text);
  }
}

TEST(RidRecords, ReadRidStringKeepsEveryByteAsACharacter) {
  ResponseFrame frame = Frame({0x05, 0x00, 0x25, 0x00, '2', '0', '0', '7', '0', '3', '1', '5'});
  std::wstring text;
  EXPECT_EQ(ReadRidString(frame, RID_FW_DATE, text), TRUE);
  EXPECT_EQ(text, L"20070315");
  ResponseFrame withNul = Frame({0x02, 0x00, 0x26, 0x00, 'A', 0x00});
  EXPECT_EQ(ReadRidString(withNul, RID_DEVICE_TEXT, text), TRUE);
  EXPECT_EQ(text, std::wstring(L"A\0", 2));
}

TEST(RidRecords, SupportCodesOfTheProtocolQuery) {
  ResponseFrame frame =
      Frame({0x03, 0x00, 0x00, 0x06, 0x21, 0x01, 0x01, 0x00, 0x03, 0x00, 0x00, 0x06, 0x22, 0x01, 0x00, 0x00});
  int code = -7;
  EXPECT_EQ(GetRidSupport(frame, 0x0121, &code), TRUE);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(GetRidSupport(frame, 0x0122, &code), TRUE);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(GetRidSupport(frame, 0x0049, &code), FALSE);

  // A code is a signed 16-bit value.
  ResponseFrame negative = Frame({0x03, 0x00, 0x00, 0x06, 0x48, 0x00, 0xFF, 0xFF});
  EXPECT_EQ(GetRidSupport(negative, 0x0048, &code), TRUE);
  EXPECT_EQ(code, -1);

  // A record with more than 100 data bytes ahead does not fit the reader's buffer: the search ends.
  std::vector<BYTE> payload = {52, 0x00, 0x26, 0x00};
  payload.resize(payload.size() + 102, 'x');
  payload.insert(payload.end(), {0x03, 0x00, 0x00, 0x06, 0x21, 0x01, 0x01, 0x00});
  ResponseFrame blocked = Frame(payload);
  EXPECT_EQ(GetRidSupport(blocked, 0x0121, &code), FALSE);
}

TEST(RidRecords, SupportRecordOfAnotherLengthEndsTheSearch) {
  ResponseFrame frame = Frame({0x02, 0x00, 0x00, 0x06, 0x21, 0x01, 0x03, 0x00, 0x00, 0x06, 0x22, 0x01, 0x01, 0x00});
  int code = 0;
  EXPECT_EQ(GetRidSupport(frame, 0x0122, &code), FALSE);
}

TEST(RidRecords, FindRidOccurrenceCountsMatches) {
  ResponseFrame frame = Frame(
      {0x02, 0x00, 0x11, 0x00, 0x01, 0x00, 0x02, 0x00, 0x10, 0x00, 0x09, 0x00, 0x02, 0x00, 0x11, 0x00, 0x02, 0x00});
  BYTE data[100];
  int dataLength = 0;
  EXPECT_EQ(FindRidOccurrence(frame, 0x0011, data, sizeof data, 2, &dataLength), TRUE);
  EXPECT_EQ(data[0], 0x02);
  EXPECT_EQ(FindRidOccurrence(frame, 0x0011, data, sizeof data, 3, &dataLength), FALSE);
}

TEST(RidRecords, NetworkLengthsNeverReachBeyondThePayloadField) {
  // A refused frame leaves its header's payload length (up to 65535) in the record; a walk over
  // such a length stops at the end of the 1586-byte field, before the record data behind it.
  auto frame = std::make_unique<ResponseFrame>();
  frame->PayloadLength = 65535;
  auto put16 = [&](int at, int value) {
    frame->Payload[at] = static_cast<BYTE>(value & 0xFF);
    frame->Payload[at + 1] = static_cast<BYTE>(value >> 8);
  };
  put16(0, 744);    // 1486 data bytes: next record at 1490
  put16(1490, 45);  // 88 data bytes: next at 1582
  put16(1582, 1);   // RID-only: next at 1586, the end of the field
  // Behind the field: what a walk past it would take for a record with the wanted RID.
  const BYTE lure[] = {0x02, 0x00, 0x34, 0x12, 0x01, 0x00};
  std::memcpy(frame->RecordData, lure, sizeof lure);
  int rid = 0;
  int dataLength = 0;
  BYTE data[kResponsePayloadBytes];
  EXPECT_EQ(GetRidRecord(*frame, 2, &rid, data, sizeof data, &dataLength), TRUE);
  EXPECT_EQ(dataLength, 88);
  EXPECT_EQ(GetRidRecord(*frame, 4, &rid, data, sizeof data, &dataLength), FALSE);
  EXPECT_EQ(FindRidOccurrence(*frame, 0x1234, data, sizeof data, 1, &dataLength), FALSE);
}

TEST(RidRecords, Appenders) {
  FramePayload payload;
  AppendRid16(payload, RID_ENTER_DOWNLOAD_MODE, 1);
  EXPECT_EQ(payload.Count, 6);
  const BYTE first[] = {0x02, 0x00, 0x24, 0x00, 0x01, 0x00};
  EXPECT_EQ(0, std::memcmp(payload.Payload, first, sizeof first));
  AppendStartImageRecord(payload);
  EXPECT_EQ(payload.Count, 14);
  const BYTE second[] = {0x03, 0x00, 0x48, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(0, std::memcmp(payload.Payload + 6, second, sizeof second));
  FramePayload end;
  AppendRid16(end, RID_END_DOWNLOAD, 1);
  const BYTE endBytes[] = {0x02, 0x00, 0x49, 0x00, 0x01, 0x00};
  EXPECT_EQ(0, std::memcmp(end.Payload, endBytes, sizeof endBytes));
}
