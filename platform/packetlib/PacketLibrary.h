#pragma once
// The packet library: enumerates network adapters, opens and closes them, answers NDIS OID
// requests and sends and receives whole Ethernet frames. The support library uses its thirteen
// operations and the completion check of its overlapped reads and sends; behind this interface
// stand the Linux implementation on AF_PACKET sockets (LinuxPacketLibrary.cpp) and a scripted
// fake for tests (FakePacketLibrary.h).
//
// Results and codes follow the library's original contract: handles are -1 on failure, texts are
// NUL-terminated, a request answers an NDIS status (0 success), a read or send that is not done
// yet answers FALSE with last-error ERROR_IO_PENDING, and the completion check answers FALSE with
// ERROR_IO_INCOMPLETE while it is still not done.

#include <cstddef>
#include <cstdint>

#include "platform/base/WinTypes.h"

namespace packetlib {

// Enumeration handles, adapter entries and open adapters; -1 is no handle.
using HANDLE = std::intptr_t;
constexpr HANDLE INVALID_HANDLE_VALUE = -1;

// A Windows-style event object (manual or auto reset) that overlapped operations signal when done.
struct Event;
Event* CreateEvent(BOOL manualReset, BOOL initialState);
BOOL SetEvent(Event* event);
BOOL ResetEvent(Event* event);
BOOL CloseEvent(Event* event);
bool IsEventSignalled(const Event* event);

// Status of an overlapped operation in OVERLAPPED::Internal: 0 done, STATUS_PENDING while it
// runs, any other value a failed operation whose value is the last-error code it reports.
constexpr std::uintptr_t STATUS_PENDING = 0x103;

struct OVERLAPPED {
  std::uintptr_t Internal;      // status, see above
  std::uintptr_t InternalHigh;  // bytes transferred
  DWORD Offset;
  DWORD OffsetHigh;
  Event* hEvent;
};

// Ends an overlapped operation, successfully with the bytes moved or failed with an error code,
// and signals its event: how both implementations complete what they were given.
void CompleteOverlapped(OVERLAPPED* overlapped, DWORD bytes);
void FailOverlapped(OVERLAPPED* overlapped, DWORD error);

constexpr DWORD kMaxFrameBytes = 1514;  // destination MAC to last payload byte, no FCS
constexpr DWORD kMinFrameBytes = 60;    // what an Ethernet wire carries at least (padding added)

#pragma pack(push, 1)
// The receive record of one frame read; its layout is shared with the support library.
struct RawPacketRecord {
  BYTE Private[48];    // the library's own; zeroed by the caller before every read
  DWORD FrameLength;   // frame bytes received, written by the library
  DWORD BufferLength;  // capacity of Frame, written by the caller
  BYTE Frame[kMaxFrameBytes];
};
#pragma pack(pop)
static_assert(sizeof(RawPacketRecord) == 1570);
static_assert(offsetof(RawPacketRecord, FrameLength) == 48);
static_assert(offsetof(RawPacketRecord, BufferLength) == 52);
static_assert(offsetof(RawPacketRecord, Frame) == 56);

// One OID query or set. The caller fills only the fields from RequestType to BytesNeeded.
struct OidRequest {
  BYTE Reserved[20];
  DWORD RequestType;  // kRequestQuery or kRequestSet
  DWORD Oid;
  void* InformationBuffer;
  DWORD InformationBufferLength;
  DWORD BytesWritten;
  DWORD BytesNeeded;
  BYTE Private[512];
};
constexpr DWORD kRequestQuery = 0;
constexpr DWORD kRequestSet = 1;

// NDIS object identifiers and values that the implementations answer.
constexpr DWORD OID_GEN_MEDIA_IN_USE = 0x00010104;
constexpr DWORD OID_GEN_CURRENT_PACKET_FILTER = 0x0001010E;
constexpr DWORD OID_GEN_MEDIA_CONNECT_STATUS = 0x00010114;
constexpr DWORD OID_GEN_PHYSICAL_MEDIUM = 0x00010202;
constexpr DWORD OID_802_3_PERMANENT_ADDRESS = 0x01010101;
constexpr DWORD OID_802_3_CURRENT_ADDRESS = 0x01010102;
constexpr DWORD OID_802_11_SSID = 0x0D010102;
constexpr DWORD OID_802_11_INFRASTRUCTURE_MODE = 0x0D010108;
constexpr DWORD OID_802_11_ADD_WEP = 0x0D010113;
constexpr DWORD OID_802_11_AUTHENTICATION_MODE = 0x0D010118;
constexpr DWORD OID_802_11_ENCRYPTION_STATUS = 0x0D01011B;

constexpr DWORD NdisMedium802_3 = 0;
constexpr DWORD NdisMediumIrda = 10;
constexpr DWORD NdisMedium1394 = 13;
constexpr DWORD NdisMediumInfiniBand = 14;
constexpr DWORD NdisMediumTunnel = 15;
constexpr DWORD NdisMediumNative802_11 = 16;
constexpr DWORD NdisMediumLoopback = 17;

constexpr DWORD NdisPhysicalMediumUnspecified = 0;
constexpr DWORD NdisPhysicalMediumWirelessLan = 1;
constexpr DWORD NdisPhysicalMedium802_3 = 14;

constexpr DWORD NdisMediaStateConnected = 0;
constexpr DWORD NdisMediaStateDisconnected = 1;

constexpr DWORD NDIS_PACKET_TYPE_DIRECTED = 0x01;
constexpr DWORD NDIS_PACKET_TYPE_MULTICAST = 0x02;
constexpr DWORD NDIS_PACKET_TYPE_ALL_MULTICAST = 0x04;
constexpr DWORD NDIS_PACKET_TYPE_BROADCAST = 0x08;
constexpr DWORD NDIS_PACKET_TYPE_PROMISCUOUS = 0x20;

constexpr DWORD NDIS_STATUS_SUCCESS = 0;
constexpr DWORD NDIS_STATUS_FAILURE = 0xC0000001;
constexpr DWORD NDIS_STATUS_NOT_SUPPORTED = 0xC00000BB;
constexpr DWORD NDIS_STATUS_INVALID_LENGTH = 0xC0010014;
constexpr DWORD NDIS_STATUS_ADAPTER_NOT_OPEN = 0xC0010012;

// Answers a query with size bytes of data: NDIS_STATUS_INVALID_LENGTH with BytesNeeded when the
// request's buffer cannot take them, else the bytes with BytesWritten. How both implementations
// answer what they know.
DWORD AnswerOidQuery(OidRequest& request, const void* data, DWORD size);

// Last-error codes the implementations leave besides those of platform/base/LastError.h.
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_OPERATION_ABORTED = 995;

class PacketLibrary {
 public:
  virtual ~PacketLibrary() = default;

  // Adapter enumeration: begin, first and next entry (-1: none), the entry's description and
  // name (0 success; *length is the buffer's size on entry), release an entry, end.
  virtual HANDLE BeginEnumeration() = 0;
  virtual HANDLE FirstAdapter(HANDLE enumeration) = 0;
  virtual HANDLE NextAdapter(HANDLE enumeration) = 0;
  virtual DWORD GetAdapterDescription(HANDLE entry, char* buffer, DWORD* length) = 0;
  virtual DWORD GetAdapterName(HANDLE entry, char* buffer, DWORD* length) = 0;
  virtual BOOL ReleaseAdapterEntry(HANDLE entry) = 0;
  virtual BOOL EndEnumeration(HANDLE enumeration) = 0;

  // Opens the adapter of a name that GetAdapterName gave; -1 on failure (last-error set). A new
  // adapter delivers no frame until its packet filter is set.
  virtual HANDLE OpenAdapter(const char* name) = 0;
  virtual BOOL CloseAdapter(HANDLE adapter) = 0;

  // One OID query or set; with synchronous set it returns when the request is complete.
  // Returns the NDIS status (0 success).
  virtual DWORD Request(HANDLE adapter, OidRequest* request, OVERLAPPED* overlapped, BOOL synchronous) = 0;

  // Posts one frame read into record. TRUE: a frame was there and is in the record already.
  // FALSE with last-error ERROR_IO_PENDING: posted; GetOverlappedResult completes it.
  virtual BOOL PostRead(HANDLE adapter, RawPacketRecord* record, DWORD* bytesRead, OVERLAPPED* overlapped,
                        BOOL synchronous) = 0;
  // Cancels the read posted with record; the record is free afterwards.
  virtual BOOL CancelRead(HANDLE adapter, RawPacketRecord* record) = 0;

  // Sends one whole frame. TRUE: sent. FALSE with ERROR_IO_PENDING: GetOverlappedResult waits.
  virtual BOOL Send(HANDLE adapter, const BYTE* frame, DWORD length, DWORD* bytesSent, OVERLAPPED* overlapped) = 0;

  // The completion check of a read or send on the adapter's handle. Without wait it answers
  // FALSE with ERROR_IO_INCOMPLETE while the operation is still pending.
  virtual BOOL GetOverlappedResult(HANDLE adapter, OVERLAPPED* overlapped, DWORD* bytes, BOOL wait) = 0;
};

// The packet library of this process: the one a test installed (FakePacketLibrary.h), or
// the Linux implementation.
PacketLibrary& ThePacketLibrary();

// The Linux implementation (a process-wide instance).
PacketLibrary& LinuxPacketLibrary();

}  // namespace packetlib
