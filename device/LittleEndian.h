#pragma once
// The 16- and 32-bit numbers of the system's frames and records: little-endian, whatever the host,
// and read and written byte by byte, so that a field may stand at any offset. (The 802.3 length is
// the one big-endian field; the frame format writes it itself.)

#include <vector>

#include "platform/base/WinTypes.h"

inline WORD GetLe16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

inline DWORD GetLe32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
         (static_cast<DWORD>(p[3]) << 24);
}

inline void PutLe16(BYTE* p, WORD value) {
  p[0] = static_cast<BYTE>(value & 0xFF);
  p[1] = static_cast<BYTE>(value >> 8);
}

inline void PutLe32(BYTE* p, DWORD value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(value >> (8 * i));
}

inline void AppendLe16(std::vector<BYTE>& out, WORD value) {
  BYTE bytes[2];
  PutLe16(bytes, value);
  out.insert(out.end(), bytes, bytes + 2);
}

inline void AppendLe32(std::vector<BYTE>& out, DWORD value) {
  BYTE bytes[4];
  PutLe32(bytes, value);
  out.insert(out.end(), bytes, bytes + 4);
}
