// Payload readers over arbitrary received payloads: the first two input bytes are the payload
// length of the frame header (any value 0..65535, as the network delivers it), the rest the bytes of
// the Payload field (the field keeps whatever it held behind them).
// fuzz-links: nep_device
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "device/RidRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static ResponseFrame frame;  // reused, so older contents stay behind a short payload
  frame.PayloadLength = data[0] | (data[1] << 8);
  const std::size_t n = std::min<std::size_t>(size - 2, sizeof frame.Payload);
  std::memcpy(frame.Payload, data + 2, n);

  const int rid = frame.PayloadLength & 0xFFFF;
  int length = -1;
  FindRid(frame, rid, frame.RecordData, sizeof frame.RecordData, &length);
  if (length < 0 || length > 1486) __builtin_trap();
  BYTE small[100];
  FindRidOccurrence(frame, rid, small, sizeof small, 2, &length);
  int code = 0;
  GetRidSupport(frame, RID_START_VKD_DOWNLOAD, &code);
  GetRidSupport(frame, rid, &code);
  std::wstring text;
  if (ReadRidCountedString(frame, text) && text.size() > 1484) __builtin_trap();
  ReadRidString(frame, RID_FW_DATE, text);
  DWORD value = 0;
  ReadRidU32(frame, RID_IP_ADDRESS, &value);
  for (int i = 1; i < 8; ++i) {
    int found = 0;
    GetRidRecord(frame, i, &found, frame.RecordData, sizeof frame.RecordData, &length);
  }
  return 0;
}
