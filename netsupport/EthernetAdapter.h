#pragma once
// One network adapter of the packet library's enumeration: its properties as read when the
// table was built, its open handle, and its one posted frame read.

#include "platform/base/WinTypes.h"
#include "platform/packetlib/PacketLibrary.h"

using packetlib::RawPacketRecord;

// An adapter record's description and name, terminator included; the support library hands each
// out whole, so a caller's buffer must hold as many bytes.
constexpr UINT kAdapterRecordTextBytes = 512;
constexpr DWORD kRxBufferLength = packetlib::kMaxFrameBytes;  // 1514
constexpr DWORD kMaxSsidBytes = 32;
constexpr DWORD kMaxWepKeyBytes = 16;

constexpr DWORD OID_GEN_MEDIA_IN_USE = packetlib::OID_GEN_MEDIA_IN_USE;
constexpr DWORD OID_GEN_CURRENT_PACKET_FILTER = packetlib::OID_GEN_CURRENT_PACKET_FILTER;
constexpr DWORD OID_GEN_MEDIA_CONNECT_STATUS = packetlib::OID_GEN_MEDIA_CONNECT_STATUS;
constexpr DWORD OID_GEN_PHYSICAL_MEDIUM = packetlib::OID_GEN_PHYSICAL_MEDIUM;
constexpr DWORD OID_802_3_PERMANENT_ADDRESS = packetlib::OID_802_3_PERMANENT_ADDRESS;
constexpr DWORD OID_802_11_SSID = packetlib::OID_802_11_SSID;
constexpr DWORD OID_802_11_INFRASTRUCTURE_MODE = packetlib::OID_802_11_INFRASTRUCTURE_MODE;
constexpr DWORD OID_802_11_ADD_WEP = packetlib::OID_802_11_ADD_WEP;
constexpr DWORD OID_802_11_AUTHENTICATION_MODE = packetlib::OID_802_11_AUTHENTICATION_MODE;
constexpr DWORD OID_802_11_ENCRYPTION_STATUS = packetlib::OID_802_11_ENCRYPTION_STATUS;

// Directed and broadcast frames: what the devices send to this PC.
constexpr DWORD kOpenPacketFilter = packetlib::NDIS_PACKET_TYPE_DIRECTED | packetlib::NDIS_PACKET_TYPE_BROADCAST;

class CEthernetAdapter {
 public:
  // entry: an adapter entry of the packet library's enumeration.
  explicit CEthernetAdapter(packetlib::HANDLE entry);
  virtual ~CEthernetAdapter();
  CEthernetAdapter(const CEthernetAdapter&) = delete;
  CEthernetAdapter& operator=(const CEthernetAdapter&) = delete;

  bool Open();
  bool Close();
  bool IsOpen() const { return m_Handle != packetlib::INVALID_HANDLE_VALUE; }

  // One synchronous OID query or set; status receives the library's result whenever the
  // request reached it. A closed adapter is opened for the request only.
  bool Request(bool isSet, DWORD oid, void* buffer, DWORD length, DWORD* status);

  bool QueryPhysicalMedium();
  bool QueryConnectStatus();
  bool QueryPermanentAddress();

  // Never waits; see NEPISUPP_ReceiveRawPacket.
  bool ReceiveRawPacket(bool* pending, DWORD* length, BYTE* frame);
  bool SendRawPacket(DWORD length, const BYTE* frame);

  bool GetEncryptionStatus(DWORD* value);
  bool SetEncryptionStatus(DWORD value);
  bool GetInfrastructureMode(DWORD* value);
  bool SetInfrastructureMode(DWORD value);
  bool GetAuthenticationMode(DWORD* value);
  bool SetAuthenticationMode(DWORD value);
  bool SetWEP(DWORD keyIndex, DWORD keyLength, const BYTE* key);
  bool GetSSID(DWORD* ssidLength, BYTE* ssid);
  bool SetSSID(DWORD ssidLength, const BYTE* ssid);

  char m_Description[kAdapterRecordTextBytes];
  char m_Name[kAdapterRecordTextBytes];
  bool m_IsWireless;
  bool m_IsConnected;
  BYTE m_MacAddress[6];
  bool m_HasIp;
  packetlib::HANDLE m_Handle;
  packetlib::OVERLAPPED m_Overlapped;
  bool m_ReadPending;
  DWORD m_BytesRead;
  RawPacketRecord* m_RxRecord;

 private:
  bool Build(packetlib::HANDLE entry);
  void CloseAfterFailure();
  bool Wireless802_11Request(bool isSet, DWORD oid, void* buffer, DWORD length);
};

bool MacEquals(const CEthernetAdapter* adapter, const BYTE* address);
