#pragma once
// The messages between the packet library and its raw-access helper (helper/RawAccessHelper.cpp),
// the one small process that may hold CAP_NET_RAW. Each message is one record of a SOCK_SEQPACKET
// unix socket. Plain C layouts: the helper is built on libc alone.
//
// Control socket (the helper's descriptor 3): the library asks to open an adapter, the helper
// answers with a status and, on success, two descriptors of socket pairs of its own:
//   receive: helper -> library, one record per frame received (RawHelperFrameHeader + frame);
//   send:    library -> helper, one record per frame to send or per packet filter to set, each
//            answered on the same socket with one RawHelperReply.
// The packet socket itself never leaves the helper.

#include <stdint.h>

namespace packetlib {

// The helper's end of the control socket after exec.
constexpr int kRawHelperControlFd = 3;

// The LLC/SNAP header that every frame of the device protocol carries after the 802.3 length.
constexpr unsigned char kRawHelperSnap[8] = {0xAA, 0xAA, 0x03, 0x00, 0x07, 0xF5, 0x00, 0x00};
// A received frame may carry 0xAB in place of 0xAA in its first byte (DSAP).
constexpr unsigned char kRawHelperDsapAlias = 0xAB;

constexpr uint32_t kRawHelperOpen = 1;       // control: open an adapter
constexpr uint32_t kRawHelperSend = 2;       // send socket: send the frame that follows
constexpr uint32_t kRawHelperSetFilter = 3;  // send socket: set the NDIS packet filter

struct RawHelperOpenRequest {
  uint32_t op;    // kRawHelperOpen
  char name[16];  // interface name, NUL-terminated
};

struct RawHelperRequest {
  uint32_t op;     // kRawHelperSend (frame follows) or kRawHelperSetFilter
  uint32_t value;  // the packet filter of kRawHelperSetFilter
};

// The answer to every request: 0 or the errno of what failed (EACCES: refused by the helper's rules).
struct RawHelperReply {
  int32_t error;
  uint32_t value;  // bytes sent
};

// Precedes every frame on the receive socket; a record with error set carries no frame.
struct RawHelperFrameHeader {
  int32_t error;        // 0, or the errno with which the packet socket failed a read
  uint32_t wireLength;  // the frame's length on the wire (the record holds at most 1514 bytes)
};

}  // namespace packetlib
