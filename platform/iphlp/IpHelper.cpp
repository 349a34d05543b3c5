#include "platform/iphlp/IpHelper.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

#include "platform/base/LastError.h"

// Tests give the list of their own through this hook (in the test-only fake library): it answers
// true and fills the list when one is installed.
extern "C" __attribute__((weak, visibility("default"))) bool NepInstalledIpv4Adapters(
    std::vector<iphlp::Ipv4Adapter>* adapters);

namespace iphlp {

bool ListIpv4Adapters(std::vector<Ipv4Adapter>* adapters) {
  adapters->clear();
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  // IPv4 addresses first, in the order the kernel lists them; the link-layer entries then give
  // each adapter its MAC.
  for (ifaddrs* it = list; it; it = it->ifa_next) {
    if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET || !it->ifa_name) continue;
    // The loopback interface is no adapter (Windows lists none); its all-zero MAC would otherwise
    // mark any adapter whose address reads as zeros as bound to IPv4.
    if (it->ifa_flags & IFF_LOOPBACK) continue;
    if (std::any_of(adapters->begin(), adapters->end(), [&](const Ipv4Adapter& a) { return a.name == it->ifa_name; }))
      continue;
    Ipv4Adapter adapter;
    adapter.name = it->ifa_name;
    adapter.ifindex = ::if_nametoindex(it->ifa_name);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr, text, sizeof text);
    adapter.address = text;
    if (it->ifa_netmask) {
      ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(it->ifa_netmask)->sin_addr, text, sizeof text);
      adapter.mask = text;
    }
    adapter.macLength = 0;
    adapters->push_back(adapter);
  }
  for (ifaddrs* it = list; it; it = it->ifa_next) {
    if (!it->ifa_addr || it->ifa_addr->sa_family != AF_PACKET || !it->ifa_name) continue;
    for (Ipv4Adapter& adapter : *adapters) {
      if (adapter.name != it->ifa_name) continue;
      const auto* link = reinterpret_cast<const sockaddr_ll*>(it->ifa_addr);
      adapter.macLength = std::min<UINT>(link->sll_halen, 6);
      std::memcpy(adapter.mac.data(), link->sll_addr, adapter.macLength);
    }
  }
  ::freeifaddrs(list);
  return true;
}

}  // namespace iphlp

namespace {

constexpr DWORD kInvalidParameter = 87;

void CopyText(char* target, std::size_t capacity, const std::string& text) {
  const std::size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(target, text.data(), n);
  target[n] = '\0';
}

}  // namespace

DWORD GetAdaptersInfo(IP_ADAPTER_INFO* info, ULONG* size) {
  if (!size) return kInvalidParameter;
  std::vector<iphlp::Ipv4Adapter> adapters;
  const bool listed = NepInstalledIpv4Adapters && NepInstalledIpv4Adapters(&adapters);
  if (!listed && !iphlp::ListIpv4Adapters(&adapters)) return ERROR_NOT_SUPPORTED;
  if (adapters.empty()) return ERROR_NO_DATA;
  const ULONG needed = static_cast<ULONG>(adapters.size() * sizeof(IP_ADAPTER_INFO));
  if (!info || *size < needed) {
    *size = needed;
    return ERROR_BUFFER_OVERFLOW;
  }
  std::memset(info, 0, needed);
  for (std::size_t i = 0; i < adapters.size(); ++i) {
    const iphlp::Ipv4Adapter& from = adapters[i];
    IP_ADAPTER_INFO& to = info[i];
    to.Next = i + 1 < adapters.size() ? &info[i + 1] : nullptr;
    to.ComboIndex = from.ifindex;
    to.Index = from.ifindex;
    CopyText(to.AdapterName, sizeof to.AdapterName, from.name);
    CopyText(to.Description, sizeof to.Description, from.name);
    to.AddressLength = from.macLength;
    std::memcpy(to.Address, from.mac.data(), from.mac.size());
    to.Type = MIB_IF_TYPE_ETHERNET;
    CopyText(to.IpAddressList.IpAddress, sizeof to.IpAddressList.IpAddress, from.address);
    CopyText(to.IpAddressList.IpMask, sizeof to.IpAddressList.IpMask, from.mask);
  }
  return 0;
}
