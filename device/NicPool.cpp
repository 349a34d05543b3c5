/*
 * Builds the pool of usable adapters from a fresh scan of the support library. For each library
 * index, BuildNicPool reads the adapter's name, description, connection state, MAC, IPv4 binding
 * and, for a wireless adapter, its network name into a new CNICItem. It keeps the item only when
 * VerifyNicSupport can open an adapter by that description and the item is wireless or connected.
 * VerifyNicSupport relies on the adapter count stored by the scan that BuildNicPool starts.
 */
#include "device/NicPool.h"

#include <algorithm>
#include <string_view>

#include "device/DeviceContext.h"
#include "device/Helpers.h"
#include "device/NepiSupport.h"
#include "netsupport/NepiSupp.h"
#include "platform/base/TextConv.h"
#include "trace/QVDebug.h"

namespace {

// An 8-bit text of the support library (NUL-terminated within its buffer) as wide text.
std::wstring AdapterText(const char* buffer, std::size_t size) {
  // With no terminator within size bytes the whole buffer is converted, and nothing past it is
  // read.
  const std::size_t length = std::find(buffer, buffer + size, '\0') - buffer;
  return Utf8ToWide(std::string_view(buffer, length));
}

}  // namespace

int CNicPool::BuildNicPool() {
  // Emptied first, so a failed scan leaves an empty pool.
  m_List.clear();

  // The scan may take up to three tries with 2 s pauses; a count of -1 (no successful scan) is
  // treated like 0.
  const int count = TheApp().m_Support.GetNumAdapters();
  if (count < 1) {
    TracePrintf(TRACE_ERR, kAllContexts, L"BuildNicPool: the number of network adapters is reported to be %d\n", count);
    return 0;
  }

  for (int i = 0; i < count; ++i) {
    // The number of items kept so far, used as the NIC number in the log. It differs from the
    // index i once an adapter has been dropped: index 1 is logged as NIC 0 when index 0 was
    // dropped.
    const int added = GetCount();
    auto item = std::make_unique<CNICItem>();
    char text[kAdapterTextBufferBytes];

    if (NEPISUPP_GetAdapterName(i, text, sizeof text)) item->Caption = AdapterText(text, sizeof text);
    item->AdapterTypeID = 0;
    if (NEPISUPP_GetAdapterDesc(i, text, sizeof text))
      item->Name = AdapterText(text, sizeof text);
    else
      TracePrintf(TRACE_ERR, kAllContexts, L"BuildNicPool: NEPISUPP_GetAdapterDesc failed!\n");

    BOOL flag = FALSE;
    // When the query fails, Connected keeps -1, which the keep test below counts as true.
    if (NEPISUPP_IsAdapterConnected(i, &flag)) item->Connected = flag;
    BYTE mac[6] = {};
    if (NEPISUPP_GetAdapterMacAddress(i, mac)) item->MAC = MacToString(mac);
    flag = FALSE;
    if (NEPISUPP_HasAdapterIP(i, &flag))
      item->IPEnabled = flag;
    else
      TracePrintf(TRACE_ERR, kAllContexts, L"NEPISUPP_HasAdapterIP failed for NicNum\n");
    flag = FALSE;
    if (NEPISUPP_IsWlanAdapter(i, &flag)) {
      item->Wireless = flag;
      if (item->Wireless) {
        BYTE ssid[kMaxSsidBytes] = {};
        DWORD length = 0;
        // A driver may report a longer name than the 32 bytes the record holds.
        if (NEPISUPP_GetSSID(i, &length, ssid))
          item->SSID =
              Utf8ToWide(std::string_view(reinterpret_cast<const char*>(ssid), std::min<DWORD>(length, kMaxSsidBytes)));
      }
    }

    // Every wireless adapter examined counts for the start-up warnings, whether it is kept or not.
    if (item->Wireless) {
      // Overwritten by each wireless adapter, so the values are those of the last one examined.
      m_WirelessFound = TRUE;
      m_WirelessName = item->Name;
      m_WirelessHasIp = item->IPEnabled;
    }

    // Opens by substring of the description, so an adapter whose description contains another
    // adapter's description may verify through that other adapter.
    if (!VerifyNicSupport(*item)) {
      TracePrintf(TRACE_WRN, kAllContexts, L"BuildNicPool: VerifyNicSupport failed (caption = \"%s\", name = \"%s\"\n",
                  item->Caption.c_str(), item->Name.c_str());
      continue;
    }

    TracePrintf(TRACE_INFO, kAllContexts, L"BuildNicPool: NIC %d, \"%s\" found\n", added, item->Name.c_str());
    TracePrintf(TRACE_INFO, kAllContexts, L"Caption=\"%s\"\n", item->Caption.c_str());
    TracePrintf(TRACE_INFO, kAllContexts, L"MAC=%s\n", item->MAC.c_str());
    TracePrintf(TRACE_INFO, kAllContexts, L"Connected=%d, AdapterTypeID=%d, IP enabled=%d, Wireless=%d, SSID=\"%s\"\n",
                item->Connected, item->AdapterTypeID, item->IPEnabled, item->Wireless, item->SSID.c_str());

    if (item->Wireless || item->Connected) {
      TracePrintf(TRACE_VERBOSE, kAllContexts, L"BuildNicPool: Adding NIC %d, \"%s\" to adapter list.\n", added,
                  item->Name.c_str());
      m_List.push_back(std::move(item));
    } else {
      TracePrintf(TRACE_VERBOSE, kAllContexts, L"BuildNicPool: cannot add NIC %d, \"%s\" to network adapter to list\n",
                  added, item->Name.c_str());
    }
  }
  return GetCount();
}

BOOL CNicPool::VerifyNicSupport(const CNICItem& item) {
  char description[kAdapterTextBufferBytes];
  WideToUtf8(item.Name.c_str(), description, sizeof description);

  CNepiSupport& support = TheApp().m_Support;
  // Opening needs the count of an earlier scan: a fresh set-up leaves it at -1, and the open then
  // fails.
  if (!support.m_Initialised) support.EnsureSupportInit();

  int handle = kNoAdapter;
  const BOOL opened = OpenNdisDeviceByDesc(description, support, &handle);
  // Also after a failed open: the handle is then -1 and the close says so in the log.
  CloseNdisRaw(support, handle);
  return opened;
}
