#include "netsupport/NepiSupp.h"

extern "C" {

DWORD NEPISUPP_GetVersion() { return NEPISUPP_VERSION; }
BOOL NEPISUPP_ScanForEthernetAdapters(UINT*, BOOL) { return FALSE; }
BOOL NEPISUPP_GetAdapterDesc(int, char*, UINT) { return FALSE; }
BOOL NEPISUPP_GetAdapterName(int, char*, UINT) { return FALSE; }
BOOL NEPISUPP_IsWlanAdapter(int, BOOL*) { return FALSE; }
BOOL NEPISUPP_IsAdapterConnected(int, BOOL*) { return FALSE; }
BOOL NEPISUPP_HasAdapterIP(int, BOOL*) { return FALSE; }
BOOL NEPISUPP_GetAdapterMacAddress(int, BYTE*) { return FALSE; }
BOOL NEPISUPP_OpenAdapter(int) { return FALSE; }
BOOL NEPISUPP_CloseAdapter(int) { return FALSE; }
BOOL NEPISUPP_IsOpen(int) { return FALSE; }
BOOL NEPISUPP_ReceiveRawPacket(int, BOOL*, DWORD*, BYTE*) { return FALSE; }
BOOL NEPISUPP_SendRawPacket(int, DWORD, const BYTE*) { return FALSE; }
BOOL NEPISUPP_GetOid(int, DWORD, void*, DWORD, DWORD*) { return FALSE; }
BOOL NEPISUPP_SetOid(int, DWORD, void*, DWORD, DWORD*) { return FALSE; }
BOOL NEPISUPP_GetEncryptionStatus(int, DWORD*) { return FALSE; }
BOOL NEPISUPP_SetEncryptionStatus(int, DWORD) { return FALSE; }
BOOL NEPISUPP_GetInfrastructureMode(int, DWORD*) { return FALSE; }
BOOL NEPISUPP_SetInfrastructureMode(int, DWORD) { return FALSE; }
BOOL NEPISUPP_GetAuthenticationMode(int, DWORD*) { return FALSE; }
BOOL NEPISUPP_SetAuthenticationMode(int, DWORD) { return FALSE; }
BOOL NEPISUPP_SetWEP(int, DWORD, DWORD, const BYTE*) { return FALSE; }
BOOL NEPISUPP_GetSSID(int, DWORD*, BYTE*) { return FALSE; }
BOOL NEPISUPP_SetSSID(int, DWORD, const BYTE*) { return FALSE; }
BOOL NEPISUPP_IsWindowsXP(BOOL* isXp) { return FALSE; }

}  // extern "C"
