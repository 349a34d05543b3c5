// A discovery response of any content into a device record: the first two input bytes are the
// payload length of the frame header (any value, as the network delivers it), the rest the bytes
// of the Payload field.
// fuzz-links: nep_device
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "device/Discover.h"
#include "device/NepItem.h"
#include "device/RidRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static ResponseFrame frame;  // reused, so older contents stay behind a short payload
  frame.PayloadLength = data[0] | (data[1] << 8);
  frame.SourceMac = L"020000000001";
  const std::size_t n = std::min<std::size_t>(size - 2, sizeof frame.Payload);
  std::memcpy(frame.Payload, data + 2, n);

  CNepItem record;
  FillDeviceRecord(frame, L"[eth0] fuzz", record);
  if (record.LinkQuality < 0 || record.LinkQuality > 8) __builtin_trap();
  if (record.DeviceWordA < -1 || record.DeviceWordA > 0xFFFF) __builtin_trap();
  if (record.DeviceWordB < -1 || record.DeviceWordB > 0xFFFF) __builtin_trap();
  if (record.Name.size() > 1484 || record.FirmwareDate.size() > 1486 || record.DeviceText.size() > 1486)
    __builtin_trap();
  if (record.IPAddress.size() < 7 || record.IPAddress.size() > 15) __builtin_trap();
  if (record.MAC != L"020000000001" || record.FrameVariant != 8) __builtin_trap();
  return 0;
}
