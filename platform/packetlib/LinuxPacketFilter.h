#pragma once
// The packet filter of an open adapter on Linux: an in-kernel socket filter on the packet type
// that the kernel gave each frame.

#include "platform/base/WinTypes.h"

namespace packetlib {

// Attaches to the socket the filter that delivers what the NDIS packet filter asks for (0: nothing).
// Frames the packet filter does not ask for are dropped before they reach the socket's queue and
// never wake the process. Frames this host sends itself (PACKET_OUTGOING) and frames of another
// VLAN are never delivered.
bool AttachPacketTypeFilter(int fd, DWORD packetFilter);

}  // namespace packetlib
