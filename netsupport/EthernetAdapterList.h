#pragma once
// The table of the PC's 802.3 adapters; an adapter's position is its index in the exports.

#include <vector>

#include "netsupport/EthernetAdapter.h"

class CEthernetAdapterList {
 public:
  CEthernetAdapterList() = default;
  virtual ~CEthernetAdapterList();
  CEthernetAdapterList(const CEthernetAdapterList&) = delete;
  CEthernetAdapterList& operator=(const CEthernetAdapterList&) = delete;

  virtual CEthernetAdapter* GetAt(UINT index);
  virtual CEthernetAdapter* GetAt2(UINT index);
  // Rebuilds the table; count is written on success only.
  virtual bool Scan(UINT* count, bool checkOs);
  // 0: the scan refuses this system; 1: it pauses 20 s before enumerating; 2: it goes on at once.
  virtual int GetOsKind();

  bool MarkAdaptersWithIp();
  void Clear();
  UINT GetCount() const { return static_cast<UINT>(m_Adapters.size()); }

  std::vector<CEthernetAdapter*> m_Adapters;
};

// The library's one table: empty when loaded, destroyed (closing open adapters) when unloaded.
extern CEthernetAdapterList theAdapterList;
