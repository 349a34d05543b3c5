/*
 * Wraps one packet-library adapter. Construction reads the adapter's description and name, opens
 * it, sets the packet filter, queries medium, connect state and permanent address, then closes it
 * again. Request runs one query or set and opens a closed adapter just for that call. While the
 * adapter is open, the shared overlapped record, event and receive record carry a read across
 * ReceiveRawPacket calls, and m_ReadPending marks that read. Cleanup after failures keeps the
 * library's last-error code.
 */
#include "netsupport/EthernetAdapter.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/base/LastError.h"
#include "platform/osversion/OsVersion.h"

namespace {

packetlib::PacketLibrary& Lib() { return packetlib::ThePacketLibrary(); }

// A cancel or close on the way out of a failure must not replace the code that the failing
// call left for the caller to report.
class KeepLastError {
 public:
  // Saves the last-error code and writes it back at destruction, so calls made in between cannot
  // change it.
  KeepLastError() : error_(GetLastError()) {}
  ~KeepLastError() { SetLastError(error_); }

 private:
  DWORD error_;
};

void PutDword(BYTE* at, DWORD value) { std::memcpy(at, &value, sizeof value); }

DWORD GetDword(const BYTE* at) {
  DWORD value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

}  // namespace

CEthernetAdapter::CEthernetAdapter(packetlib::HANDLE entry)
    : m_Description{},
      m_Name{},
      m_IsWireless(false),
      m_IsConnected(false),
      m_MacAddress{},
      m_HasIp(false),
      m_Handle(packetlib::INVALID_HANDLE_VALUE),
      m_Overlapped{},
      m_ReadPending(false),
      m_BytesRead(0),
      m_RxRecord(nullptr) {
  // A failed build leaves the object with whatever it got. CloseAfterFailure closes only a handle
  // that is still open, and the destructor frees the rest.
  if (!Build(entry)) CloseAfterFailure();
}

bool CEthernetAdapter::Build(packetlib::HANDLE entry) {
  m_RxRecord = new (std::nothrow) RawPacketRecord;
  if (!m_RxRecord) return false;
  std::memset(m_RxRecord, 0, sizeof *m_RxRecord);
  m_RxRecord->BufferLength = kRxBufferLength;

  m_Overlapped.hEvent = packetlib::CreateEvent(TRUE, FALSE);
  if (!m_Overlapped.hEvent) return false;

  DWORD length = kAdapterRecordTextBytes;
  // The buffer size is passed in and reset before the next call, and a nonzero result fails the
  // build.
  if (Lib().GetAdapterDescription(entry, m_Description, &length) != 0) return false;
  // The texts are handed out as NUL-terminated text, whatever the library wrote.
  m_Description[kAdapterRecordTextBytes - 1] = '\0';
  length = kAdapterRecordTextBytes;
  if (Lib().GetAdapterName(entry, m_Name, &length) != 0) return false;
  m_Name[kAdapterRecordTextBytes - 1] = '\0';

  // Open leaves the handle open, so the three queries reuse it. The last Close leaves a built
  // adapter closed, and a failing Close also fails the build.
  if (!Open() || !QueryPhysicalMedium() || !QueryConnectStatus() || !QueryPermanentAddress() || !Close()) return false;
  return true;
}

void CEthernetAdapter::CloseAfterFailure() {
  if (!IsOpen()) return;
  KeepLastError keep;
  // The read is cancelled before the close. The handle is marked invalid only when the close
  // succeeds.
  if (m_RxRecord) Lib().CancelRead(m_Handle, m_RxRecord);
  m_ReadPending = false;
  if (Lib().CloseAdapter(m_Handle)) m_Handle = packetlib::INVALID_HANDLE_VALUE;
}

CEthernetAdapter::~CEthernetAdapter() {
  KeepLastError keep;
  if (IsOpen()) {
    if (m_RxRecord) Lib().CancelRead(m_Handle, m_RxRecord);
    m_ReadPending = false;
    if (Lib().CloseAdapter(m_Handle)) m_Handle = packetlib::INVALID_HANDLE_VALUE;
  }
  if (m_Overlapped.hEvent) packetlib::CloseEvent(m_Overlapped.hEvent);
  delete m_RxRecord;
}

bool CEthernetAdapter::Open() {
  // Opening an adapter that is already open fails and keeps the first handle.
  if (IsOpen()) return false;
  m_Handle = Lib().OpenAdapter(m_Name);
  if (!IsOpen()) return false;
  // When the filter cannot be set the adapter stays open: only Close (or the destructor) closes.
  DWORD filter = kOpenPacketFilter;
  DWORD status = 0;
  // The handle is open already, so Request uses it and does not close it.
  return Request(true, OID_GEN_CURRENT_PACKET_FILTER, &filter, sizeof filter, &status);
}

bool CEthernetAdapter::Close() {
  if (!IsOpen()) return false;
  if (m_RxRecord) {
    KeepLastError keep;
    Lib().CancelRead(m_Handle, m_RxRecord);
  }
  m_ReadPending = false;
  // A failed close keeps m_Handle, so IsOpen stays true and a later Close or the destructor tries
  // again.
  if (!Lib().CloseAdapter(m_Handle)) return false;
  m_Handle = packetlib::INVALID_HANDLE_VALUE;
  return true;
}

bool CEthernetAdapter::Request(bool isSet, DWORD oid, void* buffer, DWORD length, DWORD* status) {
  // An adapter with no name cannot be opened, so a build that got no name refuses every request.
  if (m_Name[0] == '\0') return false;
  bool openedHere = false;
  // A closed adapter is opened just for this request and closed again on each way out.
  if (!IsOpen()) {
    if (!Open()) return false;
    openedHere = true;
  }
  packetlib::Event* event = packetlib::CreateEvent(FALSE, FALSE);
  if (!event) {
    if (openedHere) Close();
    return false;
  }
  packetlib::OVERLAPPED overlapped{};
  overlapped.hEvent = event;
  packetlib::OidRequest request{};
  request.RequestType = isSet ? packetlib::kRequestSet : packetlib::kRequestQuery;
  request.Oid = oid;
  request.InformationBuffer = buffer;
  request.InformationBufferLength = length;
  request.BytesWritten = 0;
  request.BytesNeeded = 0;

  // A nonzero result is a failure, and the caller sees the code through status either way.
  const DWORD result = Lib().Request(m_Handle, &request, &overlapped, TRUE);
  if (status) *status = result;
  if (result != 0) {
    if (openedHere) Close();
    packetlib::CloseEvent(event);
    return false;
  }
  if (openedHere && !Close()) {
    Close();
    packetlib::CloseEvent(event);
    return false;
  }
  return packetlib::CloseEvent(event) != FALSE;
}

bool CEthernetAdapter::QueryPhysicalMedium() {
  DWORD medium = 0;
  DWORD status = 0;
  // A failed query leaves m_IsWireless false and never fails the build.
  if (Request(false, OID_GEN_PHYSICAL_MEDIUM, &medium, sizeof medium, &status) &&
      medium == packetlib::NdisPhysicalMediumWirelessLan)
    m_IsWireless = true;
  // An adapter that does not know this object is simply not wireless.
  return true;
}

bool CEthernetAdapter::QueryConnectStatus() {
  DWORD state = 0;
  DWORD status = 0;
  if (!Request(false, OID_GEN_MEDIA_CONNECT_STATUS, &state, sizeof state, &status)) return false;
  // A failed connect-status query fails the build, unlike the medium query.
  m_IsConnected = state == packetlib::NdisMediaStateConnected;
  return true;
}

bool CEthernetAdapter::QueryPermanentAddress() {
  BYTE mac[6] = {};
  DWORD status = 0;
  if (!Request(false, OID_802_3_PERMANENT_ADDRESS, mac, sizeof mac, &status)) return false;
  // The address is copied only after success, so a failure leaves m_MacAddress zeroed.
  std::memcpy(m_MacAddress, mac, sizeof mac);
  return true;
}

bool CEthernetAdapter::ReceiveRawPacket(bool* pending, DWORD* length, BYTE* frame) {
  bool ok = false;
  if (IsOpen() && m_RxRecord) {
    ok = true;
    // A new read is posted only when none is pending. While one is, each call only asks for its
    // result, so callers poll until pending comes back false.
    if (!m_ReadPending) {
      if (!packetlib::ResetEvent(m_Overlapped.hEvent)) {
        ok = false;
      } else {
        packetlib::Event* event = m_Overlapped.hEvent;
        // Clears the overlapped record for reuse but keeps its event, which was reset just above.
        std::memset(&m_Overlapped, 0, sizeof m_Overlapped);
        m_Overlapped.hEvent = event;
        std::memset(m_RxRecord, 0, sizeof *m_RxRecord);
        m_RxRecord->BufferLength = kRxBufferLength;
        m_BytesRead = 0;
        m_ReadPending = true;
        if (!Lib().PostRead(m_Handle, m_RxRecord, &m_BytesRead, &m_Overlapped, FALSE) &&
            GetLastError() != ERROR_IO_PENDING)
          ok = false;
      }
    }
    if (ok) {
      if (Lib().GetOverlappedResult(m_Handle, &m_Overlapped, &m_BytesRead, FALSE)) {
        m_ReadPending = false;
        // The caller's buffer holds 1514 bytes, whatever length the library reports.
        const DWORD n = std::min(m_RxRecord->FrameLength, kRxBufferLength);
        std::memcpy(frame, m_RxRecord->Frame, n);
        *length = n;
        *pending = false;
        return true;
      }
      // ERROR_IO_INCOMPLETE means the read is still running, and it stays posted for the next
      // call.
      if (GetLastError() == ERROR_IO_INCOMPLETE) {
        *pending = true;
        return true;
      }
    }
  }
  // Each failure drops the pending read, cancels it while keeping the error code, and reports
  // false with pending false.
  m_ReadPending = false;
  if (IsOpen() && m_RxRecord) {
    KeepLastError keep;
    Lib().CancelRead(m_Handle, m_RxRecord);
  }
  *pending = false;
  return false;
}

bool CEthernetAdapter::SendRawPacket(DWORD length, const BYTE* frame) {
  if (length > packetlib::kMaxFrameBytes) return false;
  if (!IsOpen()) return false;
  packetlib::Event* event = packetlib::CreateEvent(TRUE, FALSE);
  if (!event) return false;
  packetlib::OVERLAPPED overlapped{};
  overlapped.hEvent = event;
  DWORD sent = 0;
  bool ok = Lib().Send(m_Handle, frame, length, &sent, &overlapped) != FALSE;
  // A pending send is completed through GetOverlappedResult with TRUE before the event is closed.
  // The result is true only if both the send and the close succeed.
  if (!ok && GetLastError() == ERROR_IO_PENDING)
    ok = Lib().GetOverlappedResult(m_Handle, &overlapped, &sent, TRUE) != FALSE;
  const bool closed = packetlib::CloseEvent(event) != FALSE;
  return ok && closed;
}

bool CEthernetAdapter::Wireless802_11Request(bool isSet, DWORD oid, void* buffer, DWORD length) {
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  // Fails when the version query fails. Otherwise the request runs and its status is dropped.
  if (!GetVersionExA(&version)) return false;
  DWORD status = 0;
  return Request(isSet, oid, buffer, length, &status);
}

bool CEthernetAdapter::GetEncryptionStatus(DWORD* value) {
  return Wireless802_11Request(false, OID_802_11_ENCRYPTION_STATUS, value, sizeof(DWORD));
}

bool CEthernetAdapter::SetEncryptionStatus(DWORD value) {
  // Setters pass a local copy because Request takes a writable buffer.
  DWORD copy = value;
  return Wireless802_11Request(true, OID_802_11_ENCRYPTION_STATUS, &copy, sizeof copy);
}

bool CEthernetAdapter::GetInfrastructureMode(DWORD* value) {
  return Wireless802_11Request(false, OID_802_11_INFRASTRUCTURE_MODE, value, sizeof(DWORD));
}

bool CEthernetAdapter::SetInfrastructureMode(DWORD value) {
  DWORD copy = value;
  return Wireless802_11Request(true, OID_802_11_INFRASTRUCTURE_MODE, &copy, sizeof copy);
}

bool CEthernetAdapter::GetAuthenticationMode(DWORD* value) {
  return Wireless802_11Request(false, OID_802_11_AUTHENTICATION_MODE, value, sizeof(DWORD));
}

bool CEthernetAdapter::SetAuthenticationMode(DWORD value) {
  DWORD copy = value;
  return Wireless802_11Request(true, OID_802_11_AUTHENTICATION_MODE, &copy, sizeof copy);
}

bool CEthernetAdapter::SetWEP(DWORD keyIndex, DWORD keyLength, const BYTE* key) {
  // The record holds 16 key bytes; a longer key is refused rather than overrun the record.
  if (keyLength > kMaxWepKeyBytes || (keyLength > 0 && !key)) return false;
  // Layout: the total size 28 at offset 0, the key index at 4, the key length at 8 and the key
  // bytes from 12. The rest is zero.
  BYTE record[28] = {};
  PutDword(record, sizeof record);
  PutDword(record + 4, keyIndex);
  PutDword(record + 8, keyLength);
  if (keyLength > 0) std::memcpy(record + 12, key, keyLength);
  return Wireless802_11Request(true, OID_802_11_ADD_WEP, record, sizeof record);
}

bool CEthernetAdapter::GetSSID(DWORD* ssidLength, BYTE* ssid) {
  // Layout: a 4-byte length followed by up to 32 SSID bytes.
  BYTE record[36] = {};
  if (!Wireless802_11Request(false, OID_802_11_SSID, record, sizeof record)) return false;
  // The caller's buffer holds 32 bytes: a longer length from the driver is refused.
  const DWORD length = GetDword(record);
  if (length > kMaxSsidBytes) return false;
  *ssidLength = length;
  // An empty SSID sets the length to 0 and copies nothing.
  if (length > 0) std::memcpy(ssid, record + 4, length);
  return true;
}

bool CEthernetAdapter::SetSSID(DWORD ssidLength, const BYTE* ssid) {
  if (ssidLength > kMaxSsidBytes || (ssidLength > 0 && !ssid)) return false;
  BYTE record[36] = {};
  PutDword(record, ssidLength);
  if (ssidLength > 0) std::memcpy(record + 4, ssid, ssidLength);
  return Wireless802_11Request(true, OID_802_11_SSID, record, sizeof record);
}

bool MacEquals(const CEthernetAdapter* adapter, const BYTE* address) {
  // Compares the six bytes of the permanent address, so address must point to at least six bytes.
  return std::memcmp(adapter->m_MacAddress, address, sizeof adapter->m_MacAddress) == 0;
}
