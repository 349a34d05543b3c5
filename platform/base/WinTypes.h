#pragma once
// The handful of Windows integer types and constants the system's interfaces are written in.

#include <cstdint>

using BOOL = int;
using INT = int;
using UINT = unsigned int;
using BYTE = std::uint8_t;
using UCHAR = unsigned char;
using WORD = std::uint16_t;
using USHORT = std::uint16_t;
using DWORD = std::uint32_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using LANGID = std::uint16_t;
using LCID = std::uint32_t;

constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;
