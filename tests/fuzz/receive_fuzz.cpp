// The whole receive path over any bytes a sender on the link can put in a frame: the input is one
// raw frame (destination MAC to last byte, cut to 1514 bytes) as the adapter delivers it, read by
// ReadNDIS, then by discovery (ReadSNAP with its acknowledgement, and the response's records
// mapped to a device record) under the label the frame carries. Behind it a device's stray
// acknowledgement is queued, so that a read that passes the frame over ends at once.
// fuzz-links: nep_device nep_packetlib_fake
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "FakePacketLibrary.h"
#include "device/DeviceContext.h"
#include "device/Discover.h"
#include "device/FrameFormat.h"
#include "device/NepItem.h"
#include "device/NepiSupport.h"
#include "device/RidRecords.h"
#include "localize/QVLocalize.h"
#include "netsupport/NepiSupp.h"
#include "trace/QVDebug.h"

namespace {

constexpr BYTE kAdapterMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
constexpr BYTE kDeviceMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x02};

struct Receiver {
  packetlib::FakePacketLibrary fake;
  std::unique_ptr<packetlib::ScopedFakePlatform> installed;
  std::unique_ptr<CQVLocalize> localize;
  std::unique_ptr<CDeviceContext> app;
  int handle = -1;

  Receiver() {
    packetlib::FakeAdapter adapter;
    adapter.name = "eth0";
    std::copy(std::begin(kAdapterMac), std::end(kAdapterMac), adapter.mac.begin());
    fake.AddAdapter(adapter);
    fake.SetReadsCompleteAtOnce(true);
    installed = std::make_unique<packetlib::ScopedFakePlatform>(fake);
    LocalizeSetup setup;
    setup.ModuleDir = L"/nonexistent";
    setup.RegisterFileType = false;
    localize = std::make_unique<CQVLocalize>(setup);
    app = std::make_unique<CDeviceContext>(*localize);
    QVDebugSetVerboseLevel(0);  // no log file: lines cost time and would land in the current directory
    app->m_Support.EnsureSupportInit();
    UINT count = 0;
    if (!NEPISUPP_ScanForEthernetAdapters(&count, FALSE) || count != 1) __builtin_trap();
    app->m_Support.m_NumAdapters = static_cast<int>(count);
    if (!OpenNdisDeviceByDesc("[eth0]", app->m_Support, &handle)) __builtin_trap();
  }

  // The frame, then the stray acknowledgement under another label.
  void Queue(const std::vector<BYTE>& frame, WORD label) {
    fake.QueueFrame("eth0", frame);
    std::vector<BYTE> ack(36, 0);
    std::memcpy(ack.data(), kAdapterMac, 6);
    std::memcpy(ack.data() + 6, kDeviceMac, 6);
    ack[13] = 22;
    const BYTE head[] = {0xAA, 0xAA, 0x03, 0x00, 0x07, 0xF5, 0x00, 0x00, 0x08, 0x00, 0x03};
    std::memcpy(ack.data() + 14, head, sizeof head);
    const WORD other = label ^ 0x8000;
    ack[25] = static_cast<BYTE>(other & 0xFF);
    ack[26] = static_cast<BYTE>(other >> 8);
    std::memcpy(ack.data() + 30, kDeviceMac, 6);
    fake.QueueFrame("eth0", ack);
  }

  void Drain() {
    BYTE type = 0, code = 0, origin[6];
    WORD label = 0, length = 0;
    static BYTE payload[kReadPayloadBytes];
    bool headerTaken = false;
    while (fake.QueuedFrames("eth0") > 0)
      ReadNDISFrame(app->m_Support, handle, &type, &label, origin, &code, &length, payload, &headerTaken, 0);
  }
};

bool IsDeviceAddress(const BYTE* mac) {
  static constexpr BYTE kNone[6] = {};
  return (mac[0] & 1) == 0 && std::memcmp(mac, kNone, 6) != 0 && std::memcmp(mac, kAdapterMac, 6) != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Receiver receiver;
  if (size == 0) return 0;
  const std::vector<BYTE> frame(data, data + std::min<std::size_t>(size, kMaxReceivedFrameBytes));
  const bool variant8 = frame.size() >= 24 && frame[22] == 8 && frame[23] == 0;
  const std::size_t labelAt = variant8 ? 25 : 23;
  const WORD wireLabel = frame.size() >= labelAt + 2 ? static_cast<WORD>(frame[labelAt] | frame[labelAt + 1] << 8) : 0;

  // The frame layer alone: what it takes lies whole inside the frame and comes from a device.
  receiver.Queue(frame, wireLabel);
  BYTE type = 0, code = 0, origin[6] = {};
  WORD label = 0, length = 0;
  static BYTE payload[kReadPayloadBytes];
  if (ReadNDIS(receiver.app->m_Support, receiver.handle, &type, &label, origin, &code, &length, payload) &&
      label == wireLabel) {
    const std::size_t header = variant8 ? kHeaderBytesVariant8 : kHeaderBytesVariant0;
    if (frame.size() < header || length > frame.size() - header) __builtin_trap();
    if (std::memcmp(payload, frame.data() + header, length) != 0) __builtin_trap();
    if (!IsDeviceAddress(origin)) __builtin_trap();
  }
  receiver.Drain();

  // Discovery under the frame's own label: whatever it takes and acknowledges is a device's.
  receiver.fake.ClearRecords();
  receiver.app->m_nFrameLabel = wireLabel;
  receiver.Queue(frame, wireLabel);
  static ResponseFrame response;  // reused, so older contents stay behind a short payload
  std::unique_ptr<CNepItem> item;
  CDiscover discover;
  // Read while frames wait: an empty queue would only cost each read its whole window.
  while (!item && receiver.fake.QueuedFrames("eth0") > 0)
    discover.ReadDiscoverResponse(receiver.handle, &response, &item, L"[eth0] fuzz");
  for (const auto& sent : receiver.fake.SentFrames())
    if (sent.bytes.size() < 6 || !IsDeviceAddress(sent.bytes.data())) __builtin_trap();
  if (item) {
    if (item->Name.size() + 6 > static_cast<std::size_t>(response.PayloadLength) && !item->Name.empty())
      __builtin_trap();
    if (item->FirmwareDate.size() + 4 > static_cast<std::size_t>(response.PayloadLength) && !item->FirmwareDate.empty())
      __builtin_trap();
    if (item->LinkQuality < 0 || item->LinkQuality > 8) __builtin_trap();
  }
  receiver.Drain();
  receiver.fake.ClearRecords();
  return 0;
}
