// The 25 exports: each checks the adapter index against the table of the last scan and hands
// the work to the adapter's record. They keep no state of their own.

#include <cstring>

#include "netsupport/EthernetAdapterList.h"
#include "netsupport/NepiSupp.h"
#include "platform/osversion/OsVersion.h"

namespace {

// Index rule: a negative index, one from before the last scan that is now beyond the table, and
// any index before the first successful scan name no record.
CEthernetAdapter* AdapterAt(int index) { return theAdapterList.GetAt(static_cast<UINT>(index)); }

// Maps to exactly TRUE or FALSE, so callers see 1 or 0 as the interface promises.
BOOL AsBool(bool value) { return value ? TRUE : FALSE; }

// The full 512 bytes are required even for short text: a 256-byte buffer fails for a 10-character
// description, because the check never looks at the text's length.
BOOL CopyText(const char* text, char* buffer, UINT bufferLength) {
  if (!buffer || bufferLength < kAdapterRecordTextBytes) return FALSE;
  // The record's text is NUL-terminated within its 512 bytes, and so within the buffer.
  std::memcpy(buffer, text, std::strlen(text) + 1);
  return TRUE;
}

// A pointer to member lets the three flag exports share one path. A null out fails with FALSE,
// which the caller cannot tell apart from a bad index.
BOOL WriteFlag(int index, BOOL* out, bool CEthernetAdapter::*flag) {
  CEthernetAdapter* adapter = AdapterAt(index);
  if (!adapter || !out) return FALSE;
  *out = AsBool(adapter->*flag);
  return TRUE;
}

}  // namespace

extern "C" {

// The high word 0x0001 is the major version and the low word 0x0028 is 40, which gives 1.40.
NEPISUPP_API DWORD NEPISUPP_GetVersion() { return NEPISUPP_VERSION; }

// Any nonzero checkOs counts as true; for example, 2 runs the system check just as 1 does.
NEPISUPP_API BOOL NEPISUPP_ScanForEthernetAdapters(UINT* count, BOOL checkOs) {
  return AsBool(theAdapterList.Scan(count, checkOs != FALSE));
}

NEPISUPP_API BOOL NEPISUPP_GetAdapterDesc(int index, char* buffer, UINT bufferLength) {
  CEthernetAdapter* adapter = AdapterAt(index);
  return adapter ? CopyText(adapter->m_Description, buffer, bufferLength) : FALSE;
}

NEPISUPP_API BOOL NEPISUPP_GetAdapterName(int index, char* buffer, UINT bufferLength) {
  CEthernetAdapter* adapter = AdapterAt(index);
  return adapter ? CopyText(adapter->m_Name, buffer, bufferLength) : FALSE;
}

NEPISUPP_API BOOL NEPISUPP_IsWlanAdapter(int index, BOOL* isWireless) {
  return WriteFlag(index, isWireless, &CEthernetAdapter::m_IsWireless);
}

NEPISUPP_API BOOL NEPISUPP_IsAdapterConnected(int index, BOOL* isConnected) {
  return WriteFlag(index, isConnected, &CEthernetAdapter::m_IsConnected);
}

NEPISUPP_API BOOL NEPISUPP_HasAdapterIP(int index, BOOL* hasIp) {
  return WriteFlag(index, hasIp, &CEthernetAdapter::m_HasIp);
}

// The MAC is read from the record as it was built, so the adapter need not be open.
NEPISUPP_API BOOL NEPISUPP_GetAdapterMacAddress(int index, BYTE* mac) {
  CEthernetAdapter* adapter = AdapterAt(index);
  if (!adapter) return FALSE;
  if (mac) std::memcpy(mac, adapter->m_MacAddress, sizeof adapter->m_MacAddress);
  return TRUE;
}

NEPISUPP_API BOOL NEPISUPP_OpenAdapter(int index) {
  CEthernetAdapter* adapter = AdapterAt(index);
  return adapter ? AsBool(adapter->Open()) : FALSE;
}

NEPISUPP_API BOOL NEPISUPP_CloseAdapter(int index) {
  CEthernetAdapter* adapter = AdapterAt(index);
  return adapter ? AsBool(adapter->Close()) : FALSE;
}

NEPISUPP_API BOOL NEPISUPP_IsOpen(int index) {
  CEthernetAdapter* adapter = AdapterAt(index);
  return adapter ? AsBool(adapter->IsOpen()) : FALSE;
}

// A missing length or frame fails before the adapter is touched, and pending is cleared so that a
// polling caller does not keep waiting on it. The local stillPending lets pending itself be null,
// and pending is written even when the receive fails.
NEPISUPP_API BOOL NEPISUPP_ReceiveRawPacket(int index, BOOL* pending, DWORD* frameLength, BYTE* frame) {
  CEthernetAdapter* adapter = AdapterAt(index);
  if (!adapter) return FALSE;
  if (!frameLength || !frame) {
    if (pending) *pending = FALSE;
    return FALSE;
  }
  bool stillPending = false;
  const bool ok = adapter->ReceiveRawPacket(&stillPending, frameLength, frame);
  if (pending) *pending = AsBool(stillPending);
  return AsBool(ok);
}

NEPISUPP_API BOOL NEPISUPP_SendRawPacket(int index, DWORD length, const BYTE* frame) {
  CEthernetAdapter* adapter = AdapterAt(index);
  return adapter ? AsBool(adapter->SendRawPacket(length, frame)) : FALSE;
}

// The buffer, its length and ndisStatus are passed on unchecked; any check of them belongs to the
// adapter's Request.
NEPISUPP_API BOOL NEPISUPP_GetOid(int index, DWORD oid, void* buffer, DWORD length, DWORD* ndisStatus) {
  CEthernetAdapter* adapter = AdapterAt(index);
  return adapter ? AsBool(adapter->Request(false, oid, buffer, length, ndisStatus)) : FALSE;
}

NEPISUPP_API BOOL NEPISUPP_SetOid(int index, DWORD oid, void* buffer, DWORD length, DWORD* ndisStatus) {
  CEthernetAdapter* adapter = AdapterAt(index);
  return adapter ? AsBool(adapter->Request(true, oid, buffer, length, ndisStatus)) : FALSE;
}

NEPISUPP_API BOOL NEPISUPP_GetEncryptionStatus(int index, DWORD* value) {
  CEthernetAdapter* adapter = AdapterAt(index);
  return adapter ? AsBool(adapter->GetEncryptionStatus(value)) : FALSE;
}

NEPISUPP_API BOOL NEPISUPP_SetEncryptionStatus(int index, DWORD value) {
  CEthernetAdapter* adapter = AdapterAt(index);
  return adapter ? AsBool(adapter->SetEncryptionStatus(value)) : FALSE;
}

NEPISUPP_API BOOL NEPISUPP_GetInfrastructureMode(int index, DWORD* value) {
  CEthernetAdapter* adapter = AdapterAt(index);
  return adapter ? AsBool(adapter->GetInfrastructureMode(value)) : FALSE;
}

NEPISUPP_API BOOL NEPISUPP_SetInfrastructureMode(int index, DWORD value) {
  CEthernetAdapter* adapter = AdapterAt(index);
  return adapter ? AsBool(adapter->SetInfrastructureMode(value)) : FALSE;
}

NEPISUPP_API BOOL NEPISUPP_GetAuthenticationMode(int index, DWORD* value) {
  CEthernetAdapter* adapter = AdapterAt(index);
  return adapter ? AsBool(adapter->GetAuthenticationMode(value)) : FALSE;
}

NEPISUPP_API BOOL NEPISUPP_SetAuthenticationMode(int index, DWORD value) {
  CEthernetAdapter* adapter = AdapterAt(index);
  return adapter ? AsBool(adapter->SetAuthenticationMode(value)) : FALSE;
}

NEPISUPP_API BOOL NEPISUPP_SetWEP(int index, DWORD keyIndex, DWORD keyLength, const BYTE* key) {
  CEthernetAdapter* adapter = AdapterAt(index);
  return adapter ? AsBool(adapter->SetWEP(keyIndex, keyLength, key)) : FALSE;
}

// Unlike the other getters, this one rejects null outputs here, before the adapter is reached.
NEPISUPP_API BOOL NEPISUPP_GetSSID(int index, DWORD* ssidLength, BYTE* ssid) {
  CEthernetAdapter* adapter = AdapterAt(index);
  if (!adapter || !ssidLength || !ssid) return FALSE;
  return AsBool(adapter->GetSSID(ssidLength, ssid));
}

NEPISUPP_API BOOL NEPISUPP_SetSSID(int index, DWORD ssidLength, const BYTE* ssid) {
  CEthernetAdapter* adapter = AdapterAt(index);
  return adapter ? AsBool(adapter->SetSSID(ssidLength, ssid)) : FALSE;
}

// XP is NT 5.1, so 2000 (5.0) and 5.2 give 0. The result is FALSE only when the version query
// fails, and isXp may be null.
NEPISUPP_API BOOL NEPISUPP_IsWindowsXP(BOOL* isXp) {
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExA(&version)) {
    if (isXp) *isXp = FALSE;
    return FALSE;
  }
  if (isXp)
    *isXp = AsBool(version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion == 5 &&
                   version.dwMinorVersion == 1);
  return TRUE;
}

}  // extern "C"
