#pragma once
// The IP Helper's adapter list: the network adapters that carry an IPv4 address, with their MAC
// address (Linux binds IPv4 to an adapter by giving it an address). Two-call contract: asked with
// too small a buffer it answers ERROR_BUFFER_OVERFLOW and the size it needs.

#include <array>
#include <string>
#include <vector>

#include "platform/base/WinTypes.h"

constexpr UINT MAX_ADAPTER_NAME_LENGTH = 256;
constexpr UINT MAX_ADAPTER_DESCRIPTION_LENGTH = 128;
constexpr UINT MAX_ADAPTER_ADDRESS_LENGTH = 8;
constexpr DWORD ERROR_NO_DATA = 232;
constexpr UINT MIB_IF_TYPE_ETHERNET = 6;

struct IP_ADDR_STRING {
  IP_ADDR_STRING* Next;
  char IpAddress[16];  // dotted text
  char IpMask[16];
  DWORD Context;
};

struct IP_ADAPTER_INFO {
  IP_ADAPTER_INFO* Next;
  DWORD ComboIndex;
  char AdapterName[MAX_ADAPTER_NAME_LENGTH + 4];  // the interface name
  char Description[MAX_ADAPTER_DESCRIPTION_LENGTH + 4];
  UINT AddressLength;
  BYTE Address[MAX_ADAPTER_ADDRESS_LENGTH];
  DWORD Index;  // interface index
  UINT Type;
  UINT DhcpEnabled;
  IP_ADDR_STRING IpAddressList;  // the adapter's first IPv4 address
};

// info may be null with *size 0 (the size query). 0 on success; ERROR_BUFFER_OVERFLOW with the
// needed size in *size; ERROR_NO_DATA when no adapter carries an IPv4 address.
DWORD GetAdaptersInfo(IP_ADAPTER_INFO* info, ULONG* size);

namespace iphlp {

// One adapter with an IPv4 address, as the list is made from.
struct Ipv4Adapter {
  std::string name;
  std::array<BYTE, 6> mac{};
  UINT macLength = 6;
  DWORD ifindex = 0;
  std::string address;  // dotted
  std::string mask;
};

// The system's adapters with an IPv4 address (getifaddrs), one entry per adapter.
bool ListIpv4Adapters(std::vector<Ipv4Adapter>* adapters);

}  // namespace iphlp
