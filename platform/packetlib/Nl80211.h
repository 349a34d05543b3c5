#pragma once
// The wireless network name of an interface, asked from the kernel's nl80211 interface.

#include <string>

namespace packetlib {

// False when nl80211 cannot answer for the interface. An interface that is not associated
// answers true with an empty name.
bool QueryWirelessSsid(int ifindex, std::string* ssid);

}  // namespace packetlib
