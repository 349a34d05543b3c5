#pragma once
// The adapter pool: the PC's network adapters through which discovery looks for devices. Built
// once at start-up from the support library's adapter table; every adapter that can be opened and
// that is wireless or connected becomes an item. The pool also remembers the last wireless adapter
// that a build examined (kept or not), for the start-up warnings.

#include <list>
#include <memory>
#include <string>

#include "platform/base/WinTypes.h"

// One usable network adapter.
class CNICItem {
 public:
  std::wstring Caption;    // the adapter's name
  std::wstring Name;       // the adapter's description: shown to the user, opens the adapter
  int AdapterTypeID = -1;  // 0 once built
  BOOL Connected = -1;     // media connected; -1 when the support library could not tell
  std::wstring MAC;        // 12 upper-case hexadecimal digits
  BOOL Wireless = FALSE;
  BOOL IPEnabled = FALSE;  // bound to IPv4
  std::wstring SSID;       // network name of a wireless adapter, at most 32 characters
};

// Longest network name that an adapter reports.
constexpr int kMaxSsidBytes = 32;

class CNicPool {
 public:
  using ItemList = std::list<std::unique_ptr<CNICItem>>;

  // Rebuilds the list from a fresh scan of the support library; gives the number of items.
  // Never resets the three wireless members.
  int BuildNicPool();
  // Whether the adapter named by the item's Name can be opened (it is opened and closed again).
  static BOOL VerifyNicSupport(const CNICItem& item);

  int GetCount() const { return static_cast<int>(m_List.size()); }
  bool IsEmpty() const { return m_List.empty(); }

  // The items in the order of the support library's indexes; the pool owns them.
  ItemList m_List;
  BOOL m_WirelessFound = FALSE;  // a build examined a wireless adapter
  BOOL m_WirelessHasIp = FALSE;  // IPEnabled of the last wireless adapter examined
  std::wstring m_WirelessName;   // Name of the last wireless adapter examined
};
