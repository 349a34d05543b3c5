/*
 * Turns a PC adapter into a device finder: BuildRequestPayload lists fifteen RID-only records plus
 * a filter record, SendDiscover multicasts them under TheApp()'s current m_nFrameLabel, and
 * ReadDiscoverResponse turns each response frame into a CNepItem through FillDeviceRecord.
 * DiscoverAllNeps walks every adapter of m_NicPool, opening it, raising the label once and sending
 * seven requests, each followed by a 400 ms read window. FindDevice reuses the same send and read
 * on an adapter the caller opened, stopping at the first response whose MAC matches. Neither
 * SendDiscover nor FindDevice changes the label, so the caller must raise it before a new round.
 */
#include "device/Discover.h"

#include <algorithm>
#include <cwctype>

#include "device/DeviceContext.h"
#include "device/FrameExchange.h"
#include "device/FrameFormat.h"
#include "device/Helpers.h"
#include "device/LittleEndian.h"
#include "device/NepiSupport.h"
#include "device/NicPool.h"
#include "platform/base/Clock.h"
#include "platform/base/TextConv.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/ProgressCtrl.h"
#include "platform/ui/StatusText.h"
#include "trace/QVDebug.h"

namespace {

constexpr int kMaxLinkQuality = 8;

// String ids.
constexpr UINT IDS_FAILED_TO_OPEN_ADAPTER = 1506;
constexpr UINT IDS_USING_ADAPTER = 2002;

// The values asked for, in the order every request lists them.
constexpr WORD kRequestedRids[] = {
    RID_DEVICE_WORD_A,    RID_IP_ADDRESS,       RID_DEVICE_WORD_B,      RID_DEVICE_NAME,        RID_IP_ASSIGNING,
    RID_IN_DOWNLOAD_MODE, RID_HW_VERSION_MAJOR, RID_HW_VERSION_MINOR,   RID_FW_VERSION_MAJOR,   RID_FW_VERSION_MINOR,
    RID_FW_DATE,          RID_DEVICE_TEXT,      RID_BOOT_VERSION_MAJOR, RID_BOOT_VERSION_MINOR, RID_LINK_QUALITY,
};

// A record of exactly two data bytes as its unsigned value; -1 when absent or of another length.
int ReadRidU16(ResponseFrame& frame, int rid) {
  int length = 0;
  // FindRid copies the record into frame.RecordData, so that buffer is scratch space overwritten
  // by every read; bytes 0x34 0x12 give 0x1234, that is 4660.
  if (!FindRid(frame, rid, frame.RecordData, sizeof frame.RecordData, &length) || length != 2) return -1;
  return GetLe16(frame.RecordData);
}

// A 32-bit record as an int; -1 when absent or not exactly four bytes.
int ReadRidInt(ResponseFrame& frame, int rid) {
  // A four-byte record holding 0xFFFFFFFF also comes back as -1, the same as an absent one.
  DWORD value = 0xFFFFFFFF;
  if (!ReadRidU32(frame, rid, &value)) return -1;
  return static_cast<int>(value);
}

// A device's name and firmware date end at their first NUL: the log and the wizard read them as
// "%s" does, and the device list must show the device by the same name.
void EndAtNul(std::wstring& text) {
  // std::wstring keeps embedded NULs, so the text is cut at the first one; a name stored as
  // "Hall\0\0\0" becomes "Hall".
  const std::size_t nul = text.find(L'\0');
  if (nul != std::wstring::npos) text.resize(nul);
}

std::wstring ToUpper(std::wstring text) {
  // Each character is mapped by towupper on its own, so the result follows the current C locale.
  for (auto& c : text) c = static_cast<wchar_t>(std::towupper(c));
  return text;
}

// A millisecond window from start; the difference stays right when the clock wraps.
bool InWindow(DWORD start, DWORD windowMs) { return timeGetTime() - start < windowMs; }

}  // namespace

void FillDeviceRecord(ResponseFrame& frame, const std::wstring& nicDesc, CNepItem& record) {
  record.MAC = frame.SourceMac;
  ReadRidCountedString(frame, record.Name);
  EndAtNul(record.Name);
  record.DeviceWordA = ReadRidU16(frame, RID_DEVICE_WORD_A);
  record.DeviceWordB = ReadRidU16(frame, RID_DEVICE_WORD_B);
  const int assigning = ReadRidU16(frame, RID_IP_ASSIGNING);
  // An absent record reads as -1, so only a value of 1 or more marks assignment in progress.
  record.AssignmentInProgress = assigning > 0 ? TRUE : FALSE;
  DWORD ip = 0xFFFFFFFF;
  ReadRidU32(frame, RID_IP_ADDRESS, &ip);  // leaves 255.255.255.255 when the device sends none
  record.IPAddress = IpToString(ip);
  record.HardwareMajor = ReadRidInt(frame, RID_HW_VERSION_MAJOR);
  record.HardwareMinor = ReadRidInt(frame, RID_HW_VERSION_MINOR);
  record.BootloaderMajor = ReadRidInt(frame, RID_BOOT_VERSION_MAJOR);
  record.BootloaderMinor = ReadRidInt(frame, RID_BOOT_VERSION_MINOR);
  record.FirmwareMajor = ReadRidInt(frame, RID_FW_VERSION_MAJOR);
  record.FirmwareMinor = ReadRidInt(frame, RID_FW_VERSION_MINOR);
  ReadRidString(frame, RID_FW_DATE, record.FirmwareDate);
  EndAtNul(record.FirmwareDate);
  ReadRidString(frame, RID_DEVICE_TEXT, record.DeviceText);
  const int downloadMode = ReadRidU16(frame, RID_IN_DOWNLOAD_MODE);
  record.DownloadMode = downloadMode > 0 ? TRUE : FALSE;
  record.NicName = nicDesc;
  const int quality = ReadRidU16(frame, RID_LINK_QUALITY);
  // A reported 12 becomes 8, a 5 stays 5, and an absent or odd-length record (-1) gives 0.
  record.LinkQuality = quality < 0 ? 0 : std::min(quality, kMaxLinkQuality);
  // Later exchanges with this device use kDeviceFrameVariant, while discovery frames go out as
  // kFrameVariant8.
  record.FrameVariant = kDeviceFrameVariant;
}

std::vector<BYTE> CDiscover::BuildRequestPayload() const {
  std::vector<BYTE> payload;
  // Fifteen records of 4 bytes make 60, the filter record's header adds 4 and each filter value 4
  // more, so one value gives 68.
  payload.reserve(4 * std::size(kRequestedRids) + 4 + 4 * m_Filter.size());
  for (WORD rid : kRequestedRids) {
    AppendLe16(payload, 1);
    AppendLe16(payload, rid);
  }
  // The length counts 16-bit words, including the RID word: one DWORD filter value gives 2*1+1 =
  // 3, just as a RID-only record has length 1.
  AppendLe16(payload, static_cast<WORD>(2 * m_Filter.size() + 1));
  AppendLe16(payload, RID_DISCOVER_FILTER);
  for (DWORD value : m_Filter) AppendLe32(payload, value);
  return payload;
}

BOOL CDiscover::SendDiscover(int handle) {
  TracePrintf(TRACE_IO, kAllContexts, L"Sending Discovery Request to Nic handle: %d\n", handle);
  const std::vector<BYTE> payload = BuildRequestPayload();
  CDeviceContext& app = TheApp();
  // The label is only read here, so every request sent between two increments carries the same
  // label.
  const int label = app.m_nFrameLabel;
  if (!WriteNDIS(payload.data(), label, app.m_Support, handle, DISCOVERY_ADDRESS, kFrameVariant8, FRAME_READ,
                 static_cast<int>(payload.size()))) {
    TracePrintf(TRACE_ERR, kAllContexts, L"SendDiscover Error: WriteNDIS returned failure code!\n");
    return FALSE;
  }
  TracePrintf(TRACE_VERBOSE, kAllContexts, L"Discovery request sent (label=%x).\n", label);
  return TRUE;
}

BOOL CDiscover::ReadDiscoverResponse(int handle, ResponseFrame* response, std::unique_ptr<CNepItem>* item,
                                     const std::wstring& nicDesc) {
  // The item is emptied first so that every FALSE return leaves *item empty.
  item->reset();
  // Frames of any other class, such as acknowledgements, are still read into *response but yield
  // no device record.
  if (!ReadSNAP(handle, response, kFrameVariant8) || response->FrameClass != FRAME_RESPONSE) return FALSE;

  auto record = std::make_unique<CNepItem>();
  FillDeviceRecord(*response, nicDesc, *record);
  TracePrintf(TRACE_VERBOSE, kAllContexts, L"Received discovery response, MAC=%s, name=%s, DownloadMode=%d\n",
              record->MAC.c_str(), record->Name.c_str(), record->DownloadMode);
  *item = std::move(record);
  return TRUE;
}

BOOL CDiscover::DiscoverAllNeps(CProgressCtrl& progress, CDeviceList& list, CStatusText& status) {
  // One step of the bar for each of the seven requests, from 0 to 6.
  progress.SetRange32(0, kDiscoverRequestsPerAdapter - 1);
  progress.SetPos(0);

  CDeviceContext& app = TheApp();
  if (!app.m_Support.m_Initialised) app.m_Support.EnsureSupportInit();

  BOOL result = FALSE;
  for (const auto& nic : app.m_NicPool.m_List) {
    const std::wstring& desc = nic->Name;
    status.SetWindowText(LoadText(IDS_USING_ADAPTER) + desc);

    char description[kAdapterTextBufferBytes];
    WideToUtf8(desc.c_str(), description, sizeof description);
    int handle = kNoAdapter;
    if (!OpenNdisDeviceByDesc(description, app.m_Support, &handle)) {
      const std::wstring failed = LoadText(IDS_FAILED_TO_OPEN_ADAPTER);
      TracePrintf(TRACE_ERR, kAllContexts, L"DiscoverAllNeps: %s %s\n", failed.c_str(), desc.c_str());
      AfxMessageBox(failed + desc, MB_OK, 0);
    } else {
      // All seven requests to one adapter share this label, so one device answering several of
      // them is added only once, through IsDeviceInList.
      ++app.m_nFrameLabel;
      for (int k = 0; k < kDiscoverRequestsPerAdapter; ++k) {
        progress.SetPos(k);
        if (!SendDiscover(handle)) break;
        // The result turns TRUE as soon as one request on any adapter went out, even if no device
        // answered.
        result = TRUE;
        const DWORD start = timeGetTime();
        // The do-while reads at least once even when the window is already over.
        do {
          ResponseFrame response;
          std::unique_ptr<CNepItem> item;
          if (ReadDiscoverResponse(handle, &response, &item, desc) && !IsDeviceInList(list, *item))
            list.push_back(std::move(item));
        } while (InWindow(start, kDiscoverWindowMs));
      }
    }
    // After a failed open the handle is -1, which the close rejects with its own log line.
    CloseNdisRaw(app.m_Support, handle);
  }
  return result;
}

BOOL CDiscover::FindDevice(int handle, const std::wstring& mac, const std::wstring& nicDesc, ResponseFrame* response,
                           BOOL* requestSent) {
  std::wstring wanted = mac;
  // Colons are removed and letters raised, so "00:1a:2b:3c:4d:5e" becomes "001A2B3C4D5E".
  wanted.erase(std::remove(wanted.begin(), wanted.end(), L':'), wanted.end());
  wanted = ToUpper(wanted);

  // Cleared first, so a first send that fails reports that no request went out.
  if (requestSent) *requestSent = FALSE;
  for (int request = 0; request < kFindDeviceRequests; ++request) {
    // One failed send ends the whole search at once, without the remaining requests.
    if (!SendDiscover(handle)) return FALSE;
    if (requestSent) *requestSent = TRUE;
    const DWORD start = timeGetTime();
    do {
      std::unique_ptr<CNepItem> item;
      if (ReadDiscoverResponse(handle, response, &item, nicDesc)) {
        const std::wstring found = ToUpper(item->MAC);
        item.reset();
        // Messages are pumped after each response that was read, keeping the window responsive
        // while the search runs.
        PumpMessages();
        // Responses from other devices also land in *response, so after FALSE it holds whatever
        // frame was read last.
        if (found == wanted) return TRUE;
      }
    } while (InWindow(start, kFindDeviceWindowMs));
  }
  // Four requests with a 200 ms window each give the device about 800 ms in all to answer.
  return FALSE;
}
