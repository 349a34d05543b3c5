#include "platform/packetlib/LinuxPacketFilter.h"

#include <linux/filter.h>
#include <netpacket/packet.h>
#include <sys/socket.h>

#include <vector>

#include "platform/packetlib/PacketLibrary.h"

namespace packetlib {

bool AttachPacketTypeFilter(int fd, DWORD packetFilter) {
  std::vector<unsigned> types;
  if (packetFilter & (NDIS_PACKET_TYPE_DIRECTED | NDIS_PACKET_TYPE_PROMISCUOUS)) types.push_back(PACKET_HOST);
  if (packetFilter & (NDIS_PACKET_TYPE_BROADCAST | NDIS_PACKET_TYPE_PROMISCUOUS)) types.push_back(PACKET_BROADCAST);
  if (packetFilter & (NDIS_PACKET_TYPE_MULTICAST | NDIS_PACKET_TYPE_ALL_MULTICAST | NDIS_PACKET_TYPE_PROMISCUOUS))
    types.push_back(PACKET_MULTICAST);
  if (packetFilter & NDIS_PACKET_TYPE_PROMISCUOUS) types.push_back(PACKET_OTHERHOST);

  const auto n = static_cast<unsigned char>(types.size());
  std::vector<sock_filter> code;
  code.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<__u32>(SKF_AD_OFF + SKF_AD_PKTTYPE)));
  for (unsigned char i = 0; i < n; ++i)
    code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, types[i], static_cast<unsigned char>(n - i), 0));
  code.push_back(BPF_STMT(BPF_RET | BPF_K, 0));
  // A frame of another VLAN reaches the socket with its tag taken off, like one of the native LAN:
  // it is none of the adapter's (a priority tag of VLAN 0 is the native LAN's).
  code.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<__u32>(SKF_AD_OFF + SKF_AD_VLAN_TAG_PRESENT)));
  code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 4, 0));
  code.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<__u32>(SKF_AD_OFF + SKF_AD_VLAN_TAG)));
  code.push_back(BPF_STMT(BPF_ALU | BPF_AND | BPF_K, 0x0FFF));
  code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 1, 0));
  code.push_back(BPF_STMT(BPF_RET | BPF_K, 0));
  code.push_back(BPF_STMT(BPF_RET | BPF_K, 0x40000));
  sock_fprog program{static_cast<unsigned short>(code.size()), code.data()};
  return ::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) == 0;
}

}  // namespace packetlib
