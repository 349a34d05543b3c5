#pragma once
// The support library's exported interface: 25 functions with a flat, index-based interface.
// An adapter index is the 0-based position of an adapter in the table of the last successful
// scan. Results are 0 or 1 (but for NEPISUPP_GetVersion); flags are written as 32-bit 0 or 1;
// texts are NUL-terminated 8-bit text (UTF-8). Nothing allocated by one side is freed by the other.
// After a failed send or receive, GetLastError() (platform/base/LastError.h) holds the code the
// failing call left.

#include "platform/base/WinTypes.h"

#if defined(NEPISUPP_BUILDING_LIBRARY)
#define NEPISUPP_API __attribute__((visibility("default")))
#else
#define NEPISUPP_API
#endif

// Version 1.40: major in the high word, minor in the low word.
#define NEPISUPP_VERSION 0x00010028u

extern "C" {

NEPISUPP_API DWORD NEPISUPP_GetVersion();
NEPISUPP_API BOOL NEPISUPP_ScanForEthernetAdapters(UINT* count, BOOL checkOs);

// bufferLength must be at least 512.
NEPISUPP_API BOOL NEPISUPP_GetAdapterDesc(int index, char* buffer, UINT bufferLength);
NEPISUPP_API BOOL NEPISUPP_GetAdapterName(int index, char* buffer, UINT bufferLength);
NEPISUPP_API BOOL NEPISUPP_IsWlanAdapter(int index, BOOL* isWireless);
NEPISUPP_API BOOL NEPISUPP_IsAdapterConnected(int index, BOOL* isConnected);
NEPISUPP_API BOOL NEPISUPP_HasAdapterIP(int index, BOOL* hasIp);
// mac: 6 bytes; a null mac is accepted (result 1, nothing written).
NEPISUPP_API BOOL NEPISUPP_GetAdapterMacAddress(int index, BYTE* mac);

NEPISUPP_API BOOL NEPISUPP_OpenAdapter(int index);
NEPISUPP_API BOOL NEPISUPP_CloseAdapter(int index);
NEPISUPP_API BOOL NEPISUPP_IsOpen(int index);

// Never waits. frame holds at least 1514 bytes. Result 1 with pending 1: no frame yet, poll again;
// result 1 with pending 0: frameLength bytes are in frame.
NEPISUPP_API BOOL NEPISUPP_ReceiveRawPacket(int index, BOOL* pending, DWORD* frameLength, BYTE* frame);
// A whole frame from the destination MAC on, without frame check sequence, at most 1514 bytes.
NEPISUPP_API BOOL NEPISUPP_SendRawPacket(int index, DWORD length, const BYTE* frame);

// NDIS OID pass-through; ndisStatus receives the request's status whenever it reached the adapter.
NEPISUPP_API BOOL NEPISUPP_GetOid(int index, DWORD oid, void* buffer, DWORD length, DWORD* ndisStatus);
NEPISUPP_API BOOL NEPISUPP_SetOid(int index, DWORD oid, void* buffer, DWORD length, DWORD* ndisStatus);

NEPISUPP_API BOOL NEPISUPP_GetEncryptionStatus(int index, DWORD* value);
NEPISUPP_API BOOL NEPISUPP_SetEncryptionStatus(int index, DWORD value);
NEPISUPP_API BOOL NEPISUPP_GetInfrastructureMode(int index, DWORD* value);
NEPISUPP_API BOOL NEPISUPP_SetInfrastructureMode(int index, DWORD value);
NEPISUPP_API BOOL NEPISUPP_GetAuthenticationMode(int index, DWORD* value);
NEPISUPP_API BOOL NEPISUPP_SetAuthenticationMode(int index, DWORD value);
// keyLength at most 16.
NEPISUPP_API BOOL NEPISUPP_SetWEP(int index, DWORD keyIndex, DWORD keyLength, const BYTE* key);
// ssid holds 32 bytes; the name is copied without a terminator.
NEPISUPP_API BOOL NEPISUPP_GetSSID(int index, DWORD* ssidLength, BYTE* ssid);
// ssidLength at most 32.
NEPISUPP_API BOOL NEPISUPP_SetSSID(int index, DWORD ssidLength, const BYTE* ssid);

NEPISUPP_API BOOL NEPISUPP_IsWindowsXP(BOOL* isXp);

}  // extern "C"
