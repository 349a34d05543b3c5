/*
 * Builds and owns the table of 802.3 adapters that the exports index into. Scan can first check
 * the system with GetOsKind, then empties the table and walks the packet library's enumeration,
 * making one adapter record per entry. It keeps the records whose medium query answers 802.3, then
 * marks those whose MAC the IP helper lists. The table owns its records: Clear deletes each one,
 * and the global table's destructor calls Clear. A scan that fails after Clear keeps whatever
 * records it had added before the failure.
 */
#include "netsupport/EthernetAdapterList.h"

#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

#include "platform/base/LastError.h"
#include "platform/iphlp/IpHelper.h"
#include "platform/osversion/OsVersion.h"

CEthernetAdapterList theAdapterList;

namespace {

// Windows 95 and 98 need time after start-up before their protocol drivers answer.
constexpr auto kEarlyWindowsPause = std::chrono::milliseconds(20000);

}  // namespace

CEthernetAdapterList::~CEthernetAdapterList() { Clear(); }

// The bounds check against the current size turns an index from a larger earlier table, or a
// negative int that the exports cast to UINT, into null.
CEthernetAdapter* CEthernetAdapterList::GetAt(UINT index) {
  if (index >= m_Adapters.size()) return nullptr;
  return m_Adapters[index];
}

CEthernetAdapter* CEthernetAdapterList::GetAt2(UINT index) {
  if (index >= m_Adapters.size()) return nullptr;
  return m_Adapters[index];
}

void CEthernetAdapterList::Clear() {
  for (CEthernetAdapter* adapter : m_Adapters) delete adapter;
  m_Adapters.clear();
}

// Traced: Windows 95 (4.0) and 98 (4.10) give 1, Me (4.90) gives 2, NT 4 and NT major 5 give 2,
// and any later NT major or a failed version query gives 0.
int CEthernetAdapterList::GetOsKind() {
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExA(&version)) return 0;
  const DWORD major = version.dwMajorVersion;
  const DWORD minor = version.dwMinorVersion;
  switch (version.dwPlatformId) {
    case VER_PLATFORM_WIN32_WINDOWS:
      if (major == 4 && (minor == 0 || minor == 10)) return 1;
      if (major == 4 && minor == 90) return 2;
      return 0;
    case VER_PLATFORM_WIN32_NT:
      return major == 4 || major == 5 ? 2 : 0;
    case VER_PLATFORM_LINUX:
      // The platform this build is made for: its adapters answer at once.
      return 2;
    default:
      return 0;
  }
}

// Clear runs only after the system check passes, so a refused system keeps the previous table.
bool CEthernetAdapterList::Scan(UINT* count, bool checkOs) {
  if (checkOs) {
    const int kind = GetOsKind();
    if (kind == 0) return false;
    if (kind == 1) std::this_thread::sleep_for(kEarlyWindowsPause);
  }
  Clear();

  packetlib::PacketLibrary& library = packetlib::ThePacketLibrary();
  const packetlib::HANDLE enumeration = library.BeginEnumeration();
  if (enumeration == packetlib::INVALID_HANDLE_VALUE) return false;

  for (packetlib::HANDLE entry = library.FirstAdapter(enumeration); entry != packetlib::INVALID_HANDLE_VALUE;
       entry = library.NextAdapter(enumeration)) {
    CEthernetAdapter* adapter = new (std::nothrow) CEthernetAdapter(entry);
    if (!adapter) {
      library.ReleaseAdapterEntry(entry);
      library.EndEnumeration(enumeration);
      return false;
    }
    DWORD medium = 0;
    DWORD status = 0;
    // A failed medium query ends the whole scan instead of skipping this one adapter.
    if (!adapter->Request(false, OID_GEN_MEDIA_IN_USE, &medium, sizeof medium, &status)) {
      library.ReleaseAdapterEntry(entry);
      library.EndEnumeration(enumeration);
      delete adapter;
      return false;
    }
    // Records of any other medium are deleted, so the table's indices count 802.3 adapters only.
    if (medium == packetlib::NdisMedium802_3) {
      try {
        m_Adapters.push_back(adapter);
      } catch (const std::bad_alloc&) {
        library.ReleaseAdapterEntry(entry);
        library.EndEnumeration(enumeration);
        delete adapter;
        return false;
      }
    } else {
      delete adapter;
    }
    // The entry is released whether or not its record was kept; if the release fails, the
    // enumeration is still ended.
    if (!library.ReleaseAdapterEntry(entry)) {
      library.EndEnumeration(enumeration);
      return false;
    }
  }
  if (!library.EndEnumeration(enumeration)) return false;
  if (!MarkAdaptersWithIp()) return false;
  if (count) *count = GetCount();
  return true;
}

bool CEthernetAdapterList::MarkAdaptersWithIp() {
  if (m_Adapters.empty()) return true;
  ULONG size = 0;
  // No adapter bound to IPv4 answers something else than "buffer too small": nothing to mark.
  if (GetAdaptersInfo(nullptr, &size) != ERROR_BUFFER_OVERFLOW) return true;
  auto* info = static_cast<IP_ADAPTER_INFO*>(std::malloc(size));
  if (!info) return false;
  if (GetAdaptersInfo(info, &size) != 0) {
    std::free(info);
    return false;
  }
  for (CEthernetAdapter* adapter : m_Adapters) {
    // Every IP helper entry is compared with every adapter, and this loop only ever sets the flag.
    for (const IP_ADAPTER_INFO* entry = info; entry; entry = entry->Next) {
      if (MacEquals(adapter, entry->Address)) adapter->m_HasIp = true;
    }
  }
  std::free(info);
  return true;
}
