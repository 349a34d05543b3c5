/*
 * Builds the address-column text of a device record and helps with the device list: opening the
 * adapter a record answered through, emptying the list, and finding a record by its MAC.
 */
#include "device/NepItem.h"

#include "device/DeviceContext.h"
#include "device/NepiSupport.h"
#include "platform/base/TextConv.h"
#include "trace/QVDebug.h"

namespace {

// String ids of the address column.
constexpr UINT IDS_INVALID_IP_ADDRESS = 9000;
constexpr UINT IDS_ASSIGNMENT_IN_PROGRESS = 9001;
constexpr UINT IDS_DOWNLOAD_MODE = 9003;

}  // namespace

std::wstring CNepItem::GetIpText() const {
  // The states are checked in order: a device in download mode shows that text whatever its
  // assignment state or address.
  if (DownloadMode) return LoadText(IDS_DOWNLOAD_MODE);
  if (AssignmentInProgress) return LoadText(IDS_ASSIGNMENT_IN_PROGRESS);
  if (IPAddress == L"0.0.0.0") return LoadText(IDS_INVALID_IP_ADDRESS);
  return IPAddress;
}

BOOL OpenDeviceNic(const CNepItem& item, int* handle) {
  *handle = kNoAdapter;

  CNepiSupport& support = TheApp().m_Support;
  if (!support.m_Initialised) support.EnsureSupportInit();

  char description[kAdapterTextBufferBytes];
  WideToUtf8(item.NicName.c_str(), description, sizeof description);

  // The result goes into a local first, so *handle changes only on success and otherwise stays
  // kNoAdapter.
  int opened = kNoAdapter;
  if (!OpenNdisDeviceByDesc(description, support, &opened)) {
    TracePrintf(TRACE_WRN, kAllContexts, L"OpenNdisDeviceByDesc failed to open NIC %s  Aborting operation.\n",
                item.NicName.c_str());
    return FALSE;
  }
  *handle = opened;
  return TRUE;
}

void DeleteAllDevices(CDeviceList& list) {
  while (!list.empty()) list.pop_front();
}

void DestroyDeviceList(CDeviceList& list) { DeleteAllDevices(list); }

BOOL IsDeviceInList(const CDeviceList& list, const CNepItem& item) {
  // The comparison is exact, and the first match returns.
  for (const auto& entry : list)
    if (entry->MAC == item.MAC) return TRUE;
  return FALSE;
}
