/*
 * Wraps the network-adapter support library for the rest of the program. EnsureSupportInit runs
 * once and leaves m_NumAdapters at -1. GetNumAdapters then scans and stores the count, which
 * bounds the search of OpenNdisDeviceByDesc, so an open before a successful scan finds nothing.
 * Opening an adapter claims a slot of m_AdapterCache for its index and stores the adapter's MAC
 * there and in m_LastMac; CloseNdisRaw frees the slot and clears m_LastMac.
 */
#include "device/NepiSupport.h"

#include <cstring>

#include "device/Helpers.h"
#include "netsupport/NepiSupp.h"
#include "platform/base/Clock.h"
#include "platform/base/LastError.h"
#include "platform/base/TextConv.h"
#include "trace/QVDebug.h"

namespace {
constexpr int kScanAttempts = 3;
constexpr DWORD kScanPauseMs = 2000;
constexpr BYTE kSnapHeader[kSnapHeaderBytes] = {0xAA, 0xAA, 0x03, 0x00, 0x07, 0xF5, 0x00, 0x00};
}  // namespace

CNepiSupport::CNepiSupport() = default;

BOOL CNepiSupport::EnsureSupportInit() {
  // Runs once: later calls neither reset the count nor log the version again.
  if (m_Initialised) return TRUE;
  m_Initialised = TRUE;
  m_NumAdapters = -1;
  std::memcpy(m_SnapHeader, kSnapHeader, sizeof m_SnapHeader);
  TracePrintf(TRACE_VERBOSE, kAllContexts, L"The version of the network I/F DLL is %x\n", NEPISUPP_GetVersion());
  return TRUE;
}

int CNepiSupport::GetNumAdapters() {
  if (!m_Initialised) EnsureSupportInit();

  BOOL checkOs = FALSE;
  // Only the first scan passes FALSE as the second argument; every retry passes TRUE. A failed
  // scan leaves m_NumAdapters as it was, so after three failures the result is the count of an
  // earlier call, or -1.
  for (int scan = 0; scan < kScanAttempts; ++scan) {
    if (scan > 0) {
      TracePrintf(TRACE_VERBOSE, kAllContexts,
                  L"CNepiSupport::GetNumAdapters()                - Performing a retry of the request to get the "
                  L"number of network adapters.\n");
      checkOs = TRUE;
    }
    UINT count = 0;
    if (NEPISUPP_ScanForEthernetAdapters(&count, checkOs)) {
      m_ScanAccessDenied = FALSE;
      if (count > 0) {
        m_NumAdapters = static_cast<int>(count);
      } else {
        m_NumAdapters = 0;
        TracePrintf(TRACE_WRN, kAllContexts,
                    L"CNepiSupport::GetNumAdapters()                        NEPISUPP_ScanForEthernetAdapters "
                    L"indicates that there are no network adapters installed in this PC.  nCount=%d\n",
                    static_cast<int>(count));
      }
    } else {
      // Read before the trace call so that nothing run in between can replace the thread's last
      // error.
      const DWORD error = GetLastError();
      TracePrintf(TRACE_WRN, kAllContexts,
                  L"CNepiSupport::GetNumAdapters()                GetNumAdapters: NEPISUPP_ScanForEthernetAdapters "
                  L"failed, code 0\n");
      // Without raw network access the scan fails and the user would see only an empty device list.
      m_ScanAccessDenied = error == ERROR_ACCESS_DENIED ? TRUE : FALSE;
      // What this user can do about it depends on the user: the program's start-up check says it.
      if (error == ERROR_ACCESS_DENIED) {
        TracePrintf(TRACE_ERR, kAllContexts,
                    L"CNepiSupport::GetNumAdapters()                raw network access was denied: the raw-access "
                    L"helper lacks it, or this user may not run it (only its group may).\n");
      }
    }
    // The pause follows every scan, a successful one included, so even a first success costs 2 s.
    Sleep(kScanPauseMs);
    // Only a positive count ends the retries: a scan that succeeds and finds 0 adapters is
    // repeated.
    if (m_NumAdapters > 0) break;
  }
  return m_NumAdapters;
}

const wchar_t* CNepiSupport::RawAccessGrantScript() { return NEP_GRANT_SCRIPT; }

const wchar_t* CNepiSupport::RawAccessBuildDir() { return NEP_BUILD_DIR; }

// A handle of -1 finds the first free slot rather than null. The pointer stays valid only until
// OpenNdisDeviceByDesc appends a slot to the vector.
const tagAdapterItem* CNepiSupport::FindAdapter(int handle) const {
  for (const tagAdapterItem& item : m_AdapterCache) {
    if (item.Handle == handle) return &item;
  }
  return nullptr;
}

BOOL OpenNdisDeviceByDesc(const char* description, CNepiSupport& support, int* handle) {
  *handle = kNoAdapter;
  // With a null or empty description strstr matches every text, so the first adapter with a
  // non-empty description is taken.
  const char* wanted = description ? description : "";

  int match = -1;
  char buffer[kAdapterTextBufferBytes];
  // Bounded by the last scan's count: with 0 or -1 no adapter is examined and the open fails.
  for (int index = 0; index < support.m_NumAdapters; ++index) {
    buffer[0] = '\0';
    if (!NEPISUPP_GetAdapterDesc(index, buffer, sizeof buffer)) {
      TracePrintf(TRACE_WRN, kAllContexts, L"OpenNdisDeviceByDesc: NEPISUPP_GetAdapterDesc failed for Nic %d\n", index);
      continue;
    }
    buffer[sizeof buffer - 1] = '\0';
    if (buffer[0] == '\0' || std::strstr(buffer, wanted) == nullptr) continue;
    match = index;
    break;
  }
  if (match < 0) {
    TracePrintf(TRACE_WRN, kAllContexts, L"OpenNdisDeviceByDesc: device %S was not found; failed to open device\n",
                wanted);
    return FALSE;
  }
  TracePrintf(TRACE_VERBOSE, kAllContexts, L"OpenNdisDeviceByDesc: NIC %s is NIC %d\n", Utf8ToWide(buffer).c_str(),
              match);

  // The slot's MAC becomes the source of every frame sent through this handle: when the adapter's
  // own MAC cannot be read, the slot gets none (sending then fails) rather than another adapter's.
  BYTE mac[6] = {};
  if (NEPISUPP_GetAdapterMacAddress(match, mac)) {
    support.m_LastMac = MacToString(mac);
  } else {
    support.m_LastMac.clear();
  }

  // Slot choice: the slot already holding this index, else the first free slot, else a new one at
  // the end. Example: with slots {3,"A"} and {-1,""}, index 5 takes slot 1, while index 3 takes
  // slot 0 and logs that it is already open.
  auto& cache = support.m_AdapterCache;
  std::size_t slot = cache.size();
  for (std::size_t i = 0; i < cache.size(); ++i) {
    if (cache[i].Handle == match) {
      slot = i;
      break;
    }
  }
  if (slot == cache.size()) {
    for (std::size_t i = 0; i < cache.size(); ++i) {
      if (cache[i].Handle == kNoAdapter) {
        slot = i;
        cache[i].MAC.clear();
        break;
      }
    }
  }
  if (slot == cache.size()) {
    cache.push_back(tagAdapterItem{});
    TracePrintf(TRACE_WRN, kAllContexts,
                L"OpenNdisDeviceByDesc: adding a new nic to the pool (Nic %d); (adapter index/handle %d).\n",
                static_cast<int>(slot), match);
  }
  // Non-empty only for a slot found by its own index, that is an adapter opened again without a
  // close in between.
  if (!cache[slot].MAC.empty()) {
    TracePrintf(TRACE_WRN, kAllContexts, L"OpenNdisDeviceByDesc: the NIC adapter with source MAC %s is already open.\n",
                cache[slot].MAC.c_str());
  }
  cache[slot].Handle = match;
  cache[slot].MAC = support.m_LastMac;

  TracePrintf(TRACE_WRN, kAllContexts, L"OpenNdisDeviceByDesc: opening adapter %d\n", match);
  // On failure *handle keeps the -1 set on entry.
  if (!NEPISUPP_OpenAdapter(match)) return FALSE;
  *handle = match;
  return TRUE;
}

BOOL CloseNdisRaw(CNepiSupport& support, int handle) {
  if (handle == kNoAdapter) {
    TracePrintf(TRACE_ERR, kAllContexts, L"CloseNdisRaw: function called with an invalid handle!\n");
    return FALSE;
  }
  // Cleared for any valid handle, whether or not the handle has a slot.
  support.m_LastMac.clear();
  for (tagAdapterItem& item : support.m_AdapterCache) {
    // The first slot holding the handle is freed before the library closes the adapter, and the
    // library's result is returned. A handle without a slot never reaches the library.
    if (item.Handle != handle) continue;
    item.Handle = kNoAdapter;
    item.MAC.clear();
    TracePrintf(TRACE_INFO, kAllContexts, L"CloseNdisRaw: closing adapter %d\n", handle);
    return NEPISUPP_CloseAdapter(handle);
  }
  TracePrintf(TRACE_WRN, kAllContexts,
              L"CloseNdisRaw: the NIC adapter with handle (index) of %d                is not found in the local "
              L"cache of NIC adapters.\n",
              handle);
  return FALSE;
}
