#pragma once
// What the Linux packet library tells about an interface, read from sysfs, SIOCETHTOOL and
// nl80211: the description of an enumeration entry and the answers to OID requests on an open
// adapter. The wireless settings are left to the system's network manager.

#include <string>

#include "platform/packetlib/LinuxAdapter.h"
#include "platform/packetlib/PacketLibrary.h"

namespace packetlib {

// A number of /sys/class/net/<name>/<attribute> (decimal, or hexadecimal after "0x"); false when it
// cannot be read.
bool ReadSysNumber(const std::string& name, const char* attribute, long* value);

// The interface's current MAC address (the one its frames leave with); false when it cannot be read.
bool ReadCurrentMac(const std::string& name, BYTE mac[6]);

// The description of an interface: its name in brackets, its driver and its MAC address, in UTF-8
// with the bytes of a name that are no UTF-8 character, and its control characters, escaped.
std::string DescribeInterface(const std::string& name);

// One OID query or set on an open adapter; gives the NDIS status. A set of the packet filter
// attaches the matching socket filter (LinuxPacketFilter.h).
DWORD QueryOid(const LinuxAdapter& adapter, OidRequest& request);
DWORD SetOid(LinuxAdapter& adapter, OidRequest& request);

}  // namespace packetlib
