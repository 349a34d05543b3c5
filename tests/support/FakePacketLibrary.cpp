/*
 * Simulates a packet-capture library in memory for tests: adapters that a test adds can be
 * enumerated, opened, queried and set through OID requests, read from frames the test queues, and
 * sent to a handler the test installs. All state sits behind mutex_; each public entry point takes
 * it, and the private helpers (FindAdapter, Log, the Locked functions) expect the caller to hold
 * it already. One counter, nextHandle_, hands out enumeration, entry and open-adapter handles, so
 * no two of them share a value. Every call is logged in calls_, each OID request in requests_ and
 * each completed send in sent_, for tests to inspect. A posted read stays pending until a queued
 * frame is delivered, either at once when readsAtOnce_ is set or later in GetOverlappedResult.
 */
#include "FakePacketLibrary.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/base/LastError.h"

namespace packetlib {
namespace {

// Formats as eight upper-case hex digits, e.g. 255 gives "0x000000FF"; the ten characters and the
// terminator fit the 16-byte buffer.
std::string Hex(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// A null buffer, a null length or a zero length gives ERROR_INVALID_PARAMETER. On success *length
// is left as the caller passed it.
DWORD CopyText(const std::string& text, char* buffer, DWORD* length, bool unterminated = false) {
  if (!buffer || !length || *length == 0) return ERROR_INVALID_PARAMETER;
  // With unterminated set, text that fills the buffer is cut to exactly *length bytes with no
  // terminator, e.g. "eth0" into 4 bytes. Shorter text falls through to the normal copy and does
  // get its terminator.
  if (unterminated && text.size() >= *length) {
    std::memcpy(buffer, text.data(), *length);
    return 0;
  }
  // Needs room for the terminator: "eth0" needs 5 bytes, so with *length 4 it becomes 5 and
  // ERROR_BUFFER_OVERFLOW is returned without copying.
  if (text.size() + 1 > *length) {
    *length = static_cast<DWORD>(text.size() + 1);
    return ERROR_BUFFER_OVERFLOW;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return 0;
}

// Stores a 4-byte set value. A missing or shorter buffer reports BytesNeeded 4 and leaves the
// target unchanged.
DWORD SetDword(OidRequest& request, DWORD* target) {
  if (!request.InformationBuffer || request.InformationBufferLength < 4) {
    request.BytesNeeded = 4;
    return NDIS_STATUS_INVALID_LENGTH;
  }
  std::memcpy(target, request.InformationBuffer, 4);
  request.BytesWritten = 4;
  return NDIS_STATUS_SUCCESS;
}

}  // namespace

// An empty description is built from the name and MAC, e.g. "[eth0] fake (00:11:22:33:44:55)". The
// 17 MAC characters plus the terminator fill mac[18] exactly.
std::string FakeDescription(const FakeAdapter& adapter) {
  if (!adapter.description.empty()) return adapter.description;
  char mac[18];
  std::snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", adapter.mac[0], adapter.mac[1], adapter.mac[2],
                adapter.mac[3], adapter.mac[4], adapter.mac[5]);
  return "[" + adapter.name + "] fake (" + mac + ")";
}

void FakePacketLibrary::AddAdapter(FakeAdapter adapter) {
  std::lock_guard lock(mutex_);
  // Creates the adapter's state entry up front, so its counters and filter exist before the first
  // open. A second adapter with the same name shares this state, and FindAdapter only ever returns
  // the first one.
  states_[adapter.name];
  adapters_.push_back(std::move(adapter));
}

// Leaves the adapter's state and any open handles behind. A later Request on such a handle returns
// NDIS_STATUS_FAILURE.
void FakePacketLibrary::RemoveAdapter(const std::string& name) {
  std::lock_guard lock(mutex_);
  adapters_.erase(
      std::remove_if(adapters_.begin(), adapters_.end(), [&](const FakeAdapter& a) { return a.name == name; }),
      adapters_.end());
}

void FakePacketLibrary::EditAdapter(const std::string& name, const std::function<void(FakeAdapter&)>& edit) {
  std::lock_guard lock(mutex_);
  if (FakeAdapter* adapter = FindAdapter(name)) edit(*adapter);
}

// Indexing states_ creates state for a name with no adapter, so frames can be queued before the
// adapter is added.
void FakePacketLibrary::QueueFrame(const std::string& adapter, std::vector<BYTE> frame) {
  std::lock_guard lock(mutex_);
  states_[adapter].frames.push_back(std::move(frame));
}

void FakePacketLibrary::SetSendHandler(std::function<void(const std::string&, const std::vector<BYTE>&)> handler) {
  std::lock_guard lock(mutex_);
  sendHandler_ = std::move(handler);
}

void FakePacketLibrary::SetFaults(const FakeFaults& faults) {
  std::lock_guard lock(mutex_);
  faults_ = faults;
}

void FakePacketLibrary::SetReadsCompleteAtOnce(bool atOnce) {
  std::lock_guard lock(mutex_);
  readsAtOnce_ = atOnce;
}

std::vector<FakeRequest> FakePacketLibrary::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<FakeSentFrame> FakePacketLibrary::SentFrames() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

std::vector<std::string> FakePacketLibrary::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void FakePacketLibrary::ClearRecords() {
  std::lock_guard lock(mutex_);
  requests_.clear();
  sent_.clear();
  calls_.clear();
}

// Counts the handles open now. OpenCount, by contrast, counts every successful open and is never
// decreased by CloseAdapter.
int FakePacketLibrary::OpenHandles(const std::string& adapter) const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(
      std::count_if(handles_.begin(), handles_.end(), [&](const auto& h) { return h.second.adapter == adapter; }));
}

int FakePacketLibrary::OpenCount(const std::string& adapter) const {
  std::lock_guard lock(mutex_);
  auto it = states_.find(adapter);
  return it == states_.end() ? 0 : it->second.openCount;
}

DWORD FakePacketLibrary::PacketFilter(const std::string& adapter) const {
  std::lock_guard lock(mutex_);
  auto it = states_.find(adapter);
  return it == states_.end() ? 0 : it->second.packetFilter;
}

std::size_t FakePacketLibrary::QueuedFrames(const std::string& adapter) const {
  std::lock_guard lock(mutex_);
  auto it = states_.find(adapter);
  return it == states_.end() ? 0 : it->second.frames.size();
}

bool FakePacketLibrary::ReadPosted(const std::string& adapter) const {
  std::lock_guard lock(mutex_);
  return std::any_of(handles_.begin(), handles_.end(),
                     [&](const auto& h) { return h.second.adapter == adapter && h.second.readOverlapped != nullptr; });
}

std::vector<iphlp::Ipv4Adapter> FakePacketLibrary::Ipv4List() const {
  std::lock_guard lock(mutex_);
  // A list the test set in ipv4Adapters replaces the generated one entirely.
  if (ipv4Adapters) return *ipv4Adapters;
  std::vector<iphlp::Ipv4Adapter> list;
  DWORD index = 1;
  for (const FakeAdapter& adapter : adapters_) {
    ++index;
    if (!adapter.hasIpv4) continue;
    iphlp::Ipv4Adapter entry;
    entry.name = adapter.name;
    entry.mac = adapter.mac;
    entry.ifindex = index;
    entry.address = "192.168.0." + std::to_string(index);
    entry.mask = "255.255.255.0";
    list.push_back(entry);
  }
  return list;
}

// The caller holds mutex_. The returned pointer stays valid only until adapters_ changes.
FakeAdapter* FakePacketLibrary::FindAdapter(const std::string& name) {
  for (FakeAdapter& adapter : adapters_)
    if (adapter.name == name) return &adapter;
  return nullptr;
}

void FakePacketLibrary::Log(std::string line) { calls_.push_back(std::move(line)); }

HANDLE FakePacketLibrary::BeginEnumeration() {
  std::lock_guard lock(mutex_);
  Log("begin");
  // The failure is logged as "begin" too, so a test still sees the attempt in Calls().
  if (faults_.beginEnumerationFails) {
    SetLastError(ERROR_GEN_FAILURE);
    return INVALID_HANDLE_VALUE;
  }
  const HANDLE handle = nextHandle_++;
  // The value is the cursor into adapters_, the position of the next adapter to hand out.
  enumerations_[handle] = 0;
  return handle;
}

// Resets the cursor so the enumeration starts over. The lock is dropped before NextAdapter because
// NextAdapter takes the same non-recursive mutex, and calling it under the lock would deadlock.
HANDLE FakePacketLibrary::FirstAdapter(HANDLE enumeration) {
  {
    std::lock_guard lock(mutex_);
    auto it = enumerations_.find(enumeration);
    if (it == enumerations_.end()) return INVALID_HANDLE_VALUE;
    it->second = 0;
  }
  return NextAdapter(enumeration);
}

HANDLE FakePacketLibrary::NextAdapter(HANDLE enumeration) {
  std::lock_guard lock(mutex_);
  auto it = enumerations_.find(enumeration);
  // The cursor is a position, so removing an adapter during an enumeration shifts which adapter
  // comes next.
  if (it == enumerations_.end() || it->second >= adapters_.size()) return INVALID_HANDLE_VALUE;
  const HANDLE handle = nextHandle_++;
  // Each entry gets a fresh handle that records only the adapter's name. An adapter removed after
  // this makes the entry's queries return ERROR_INVALID_HANDLE.
  entries_[handle] = adapters_[it->second++].name;
  return handle;
}

DWORD FakePacketLibrary::GetAdapterDescription(HANDLE entry, char* buffer, DWORD* length) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(entry);
  FakeAdapter* adapter = it == entries_.end() ? nullptr : FindAdapter(it->second);
  if (!adapter) return ERROR_INVALID_HANDLE;
  // The adapter's failure flag is checked before any buffer validation, so it wins even over a
  // null buffer.
  if (adapter->descriptionFails) return ERROR_GEN_FAILURE;
  return CopyText(FakeDescription(*adapter), buffer, length, adapter->unterminatedTexts);
}

DWORD FakePacketLibrary::GetAdapterName(HANDLE entry, char* buffer, DWORD* length) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(entry);
  FakeAdapter* adapter = it == entries_.end() ? nullptr : FindAdapter(it->second);
  if (!adapter) return ERROR_INVALID_HANDLE;
  if (adapter->nameFails) return ERROR_GEN_FAILURE;
  return CopyText(adapter->name, buffer, length, adapter->unterminatedTexts);
}

BOOL FakePacketLibrary::ReleaseAdapterEntry(HANDLE entry) {
  std::lock_guard lock(mutex_);
  // With the fault set, the entry is reported as not released and stays in entries_.
  if (faults_.releaseEntryFails) return FALSE;
  return entries_.erase(entry) ? TRUE : FALSE;
}

BOOL FakePacketLibrary::EndEnumeration(HANDLE enumeration) {
  std::lock_guard lock(mutex_);
  Log("end");
  if (faults_.endEnumerationFails) return FALSE;
  return enumerations_.erase(enumeration) ? TRUE : FALSE;
}

HANDLE FakePacketLibrary::OpenAdapter(const char* name) {
  std::lock_guard lock(mutex_);
  // A null name becomes the empty string, which matches no adapter unless one is named "".
  const std::string text = name ? name : "";
  Log("open " + text);
  FakeAdapter* adapter = FindAdapter(text);
  if (!adapter) {
    SetLastError(ERROR_DEV_NOT_EXIST);
    return INVALID_HANDLE_VALUE;
  }
  // An adapter that exists but refuses opening reports its own openError rather than
  // ERROR_DEV_NOT_EXIST.
  if (!adapter->canOpen) {
    SetLastError(adapter->openError);
    return INVALID_HANDLE_VALUE;
  }
  const HANDLE handle = nextHandle_++;
  handles_[handle].adapter = text;
  ++states_[text].openCount;
  return handle;
}

BOOL FakePacketLibrary::CloseAdapter(HANDLE handle) {
  std::lock_guard lock(mutex_);
  auto it = handles_.find(handle);
  // An unknown handle is logged as "close ?" before it is rejected.
  Log("close " + (it == handles_.end() ? std::string("?") : it->second.adapter));
  if (it == handles_.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // With closeFails set, the handle stays open and any pending read or send stays pending.
  if (faults_.closeFails) {
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  // Pending operations are aborted before the handle goes away, so their OVERLAPPED structures
  // never point at a handle that no longer exists.
  if (it->second.readOverlapped) FailOverlapped(it->second.readOverlapped, ERROR_OPERATION_ABORTED);
  if (it->second.sendOverlapped) FailOverlapped(it->second.sendOverlapped, ERROR_OPERATION_ABORTED);
  handles_.erase(it);
  return TRUE;
}

DWORD FakePacketLibrary::Request(HANDLE handle, OidRequest* request, OVERLAPPED* overlapped, BOOL synchronous) {
  std::lock_guard lock(mutex_);
  auto it = handles_.find(handle);
  if (it == handles_.end() || !request) return NDIS_STATUS_ADAPTER_NOT_OPEN;
  FakeAdapter* adapter = FindAdapter(it->second.adapter);
  if (!adapter) return NDIS_STATUS_FAILURE;
  State& state = states_[adapter->name];
  const bool isSet = request->RequestType == kRequestSet;
  Log(std::string(isSet ? "set " : "query ") + adapter->name + " " + Hex(request->Oid));

  FakeRequest record;
  record.adapter = adapter->name;
  record.isSet = isSet;
  record.oid = request->Oid;
  record.length = request->InformationBufferLength;
  // The set data is copied before handling, so the record keeps what the caller sent even when the
  // OID is rejected.
  if (isSet && request->InformationBuffer) {
    const auto* bytes = static_cast<const BYTE*>(request->InformationBuffer);
    record.setData.assign(bytes, bytes + request->InformationBufferLength);
  }

  DWORD status;
  // A forced status for the OID wins over everything. A forced set therefore changes no state, and
  // a forced query writes nothing to the buffer.
  if (auto forced = adapter->statuses.find(request->Oid); forced != adapter->statuses.end()) {
    status = forced->second;
  } else if (isSet) {
    status = SetLocked(*adapter, state, *request);
  } else if (auto answer = adapter->answers.find(request->Oid); answer != adapter->answers.end()) {
    // A canned answer is cut to the buffer and still succeeds: an 8-byte answer into a 4-byte
    // buffer writes 4 bytes with NDIS_STATUS_SUCCESS.
    const DWORD n = std::min<DWORD>(static_cast<DWORD>(answer->second.size()), request->InformationBufferLength);
    if (request->InformationBuffer) std::memcpy(request->InformationBuffer, answer->second.data(), n);
    request->BytesWritten = n;
    status = NDIS_STATUS_SUCCESS;
  } else {
    status = QueryLocked(*adapter, state, *request);
  }
  record.status = status;
  requests_.push_back(std::move(record));
  // The status and BytesWritten are mirrored into the OVERLAPPED at once, so an asynchronous
  // request is already complete when Request returns.
  if (overlapped) {
    overlapped->Internal = status;
    overlapped->InternalHigh = request->BytesWritten;
    if (overlapped->hEvent) SetEvent(overlapped->hEvent);
  }
  return status;
}

DWORD FakePacketLibrary::QueryLocked(FakeAdapter& adapter, State& state, OidRequest& request) {
  switch (request.Oid) {
    // These general OIDs are answered for every adapter. The 802.11 ones below are answered only
    // for wireless adapters.
    case OID_GEN_MEDIA_IN_USE:
      return AnswerOidQuery(request, &adapter.medium, 4);
    case OID_GEN_PHYSICAL_MEDIUM: {
      const DWORD medium = adapter.wireless ? NdisPhysicalMediumWirelessLan : NdisPhysicalMedium802_3;
      return AnswerOidQuery(request, &medium, 4);
    }
    case OID_GEN_MEDIA_CONNECT_STATUS: {
      const DWORD status = adapter.connected ? NdisMediaStateConnected : NdisMediaStateDisconnected;
      return AnswerOidQuery(request, &status, 4);
    }
    case OID_802_3_PERMANENT_ADDRESS:
    case OID_802_3_CURRENT_ADDRESS:
      return AnswerOidQuery(request, adapter.mac.data(), 6);
    case OID_GEN_CURRENT_PACKET_FILTER:
      return AnswerOidQuery(request, &state.packetFilter, 4);
    default:
      break;
  }
  if (!adapter.wireless) return NDIS_STATUS_NOT_SUPPORTED;
  switch (request.Oid) {
    case OID_802_11_SSID: {
      // The answer is a 4-byte length followed by 32 bytes of SSID; a longer ssid is cut to 32
      // bytes.
      BYTE record[36] = {};
      const DWORD length = static_cast<DWORD>(std::min<std::size_t>(adapter.ssid.size(), 32));
      std::memcpy(record, &length, 4);
      std::memcpy(record + 4, adapter.ssid.data(), length);
      return AnswerOidQuery(request, record, sizeof record);
    }
    case OID_802_11_INFRASTRUCTURE_MODE:
      return AnswerOidQuery(request, &state.infrastructureMode, 4);
    case OID_802_11_AUTHENTICATION_MODE:
      return AnswerOidQuery(request, &state.authenticationMode, 4);
    case OID_802_11_ENCRYPTION_STATUS:
      return AnswerOidQuery(request, &state.encryptionStatus, 4);
    default:
      return NDIS_STATUS_NOT_SUPPORTED;
  }
}

DWORD FakePacketLibrary::SetLocked(FakeAdapter& adapter, State& state, OidRequest& request) {
  // The packet filter can be set on any adapter, and PacketFilter reports the value stored here.
  if (request.Oid == OID_GEN_CURRENT_PACKET_FILTER) return SetDword(request, &state.packetFilter);
  if (!adapter.wireless) return NDIS_STATUS_NOT_SUPPORTED;
  switch (request.Oid) {
    case OID_802_11_SSID: {
      // The full 36-byte record is required; a stated length above 32 is rejected and leaves the
      // SSID unchanged.
      if (!request.InformationBuffer || request.InformationBufferLength < 36) {
        request.BytesNeeded = 36;
        return NDIS_STATUS_INVALID_LENGTH;
      }
      DWORD length = 0;
      std::memcpy(&length, request.InformationBuffer, 4);
      if (length > 32) return NDIS_STATUS_INVALID_LENGTH;
      adapter.ssid.assign(static_cast<const char*>(request.InformationBuffer) + 4, length);
      request.BytesWritten = 36;
      return NDIS_STATUS_SUCCESS;
    }
    case OID_802_11_INFRASTRUCTURE_MODE:
      return SetDword(request, &state.infrastructureMode);
    case OID_802_11_AUTHENTICATION_MODE:
      return SetDword(request, &state.authenticationMode);
    case OID_802_11_ENCRYPTION_STATUS:
      return SetDword(request, &state.encryptionStatus);
    // WEP keys are accepted and discarded, and the whole buffer is reported as written.
    case OID_802_11_ADD_WEP:
      request.BytesWritten = request.InformationBufferLength;
      return NDIS_STATUS_SUCCESS;
    default:
      return NDIS_STATUS_NOT_SUPPORTED;
  }
}

// The caller holds mutex_, and the handle has a posted read whose readRecord is not null. Frames
// are delivered first in, first out.
bool FakePacketLibrary::DeliverLocked(Handle& handle) {
  State& state = states_[handle.adapter];
  if (state.frames.empty()) return false;
  std::vector<BYTE> frame = std::move(state.frames.front());
  state.frames.erase(state.frames.begin());
  RawPacketRecord* record = handle.readRecord;
  // The record's capacity bounds the copy; the reported length is the frame's own, as a driver
  // that does not cut frames would report it.
  const std::size_t capacity = std::min<std::size_t>(record->BufferLength, kMaxFrameBytes);
  // E.g. a 150-byte frame into a record with BufferLength 100 copies 100 bytes while FrameLength
  // and the byte count say 150.
  std::memcpy(record->Frame, frame.data(), std::min(capacity, frame.size()));
  record->FrameLength = static_cast<DWORD>(frame.size());
  if (handle.readBytes) *handle.readBytes = static_cast<DWORD>(frame.size());
  CompleteOverlapped(handle.readOverlapped, static_cast<DWORD>(frame.size()));
  // Clearing the posted read means each post receives at most one frame, and ReadPosted turns
  // false.
  handle.readRecord = nullptr;
  handle.readBytes = nullptr;
  handle.readOverlapped = nullptr;
  return true;
}

// The overlapped pointer is used without a check, so a caller must always pass one. A second post
// on the same handle replaces the read posted before it.
BOOL FakePacketLibrary::PostRead(HANDLE adapter, RawPacketRecord* record, DWORD* bytesRead, OVERLAPPED* overlapped,
                                 BOOL synchronous) {
  std::lock_guard lock(mutex_);
  auto it = handles_.find(adapter);
  Log("post " + (it == handles_.end() ? std::string("?") : it->second.adapter));
  if (it == handles_.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (faults_.postReadError) {
    SetLastError(faults_.postReadError);
    return FALSE;
  }
  Handle& handle = it->second;
  handle.readRecord = record;
  handle.readBytes = bytesRead;
  handle.readOverlapped = overlapped;
  overlapped->Internal = STATUS_PENDING;
  overlapped->InternalHigh = 0;
  // Succeeds at once only when immediate reads are on and a frame is queued. Otherwise the read
  // stays posted and ERROR_IO_PENDING is reported, as a real asynchronous read would be.
  if (readsAtOnce_ && DeliverLocked(handle)) return TRUE;
  SetLastError(ERROR_IO_PENDING);
  return FALSE;
}

BOOL FakePacketLibrary::CancelRead(HANDLE adapter, RawPacketRecord* record) {
  std::lock_guard lock(mutex_);
  auto it = handles_.find(adapter);
  Log("cancel " + (it == handles_.end() ? std::string("?") : it->second.adapter));
  // Only the read posted with this very record can be cancelled; any other record, or no posted
  // read, returns FALSE.
  if (it == handles_.end() || it->second.readRecord != record || !it->second.readOverlapped) return FALSE;
  FailOverlapped(it->second.readOverlapped, ERROR_OPERATION_ABORTED);
  it->second.readRecord = nullptr;
  it->second.readBytes = nullptr;
  it->second.readOverlapped = nullptr;
  return TRUE;
}

BOOL FakePacketLibrary::Send(HANDLE adapter, const BYTE* frame, DWORD length, DWORD* bytesSent,
                             OVERLAPPED* overlapped) {
  std::function<void(const std::string&, const std::vector<BYTE>&)> handler;
  std::string name;
  std::vector<BYTE> bytes;
  {
    std::lock_guard lock(mutex_);
    auto it = handles_.find(adapter);
    Log("send " + (it == handles_.end() ? std::string("?") : it->second.adapter) + " " + std::to_string(length));
    if (it == handles_.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    if (faults_.sendError) {
      SetLastError(faults_.sendError);
      return FALSE;
    }
    bytes.assign(frame, frame + length);
    // A pending send is held on the handle and reaches sent_ and the handler only when
    // GetOverlappedResult completes it.
    if (faults_.sendPending && overlapped) {
      it->second.pendingSend = bytes;
      it->second.sendOverlapped = overlapped;
      it->second.sendBytes = bytesSent;
      overlapped->Internal = STATUS_PENDING;
      SetLastError(ERROR_IO_PENDING);
      return FALSE;
    }
    name = it->second.adapter;
    sent_.push_back({name, bytes});
    if (bytesSent) *bytesSent = length;
    // The handler is copied under the lock and called after the lock is released, so it may call
    // back into this object, for example QueueFrame, without deadlock.
    handler = sendHandler_;
  }
  if (handler) handler(name, bytes);
  return TRUE;
}

BOOL FakePacketLibrary::GetOverlappedResult(HANDLE adapter, OVERLAPPED* overlapped, DWORD* bytes, BOOL wait) {
  std::function<void(const std::string&, const std::vector<BYTE>&)> handler;
  std::string name;
  std::vector<BYTE> sentFrame;
  {
    std::lock_guard lock(mutex_);
    // An OVERLAPPED that is no longer pending has already finished, and only its stored result is
    // reported below.
    if (overlapped->Internal == STATUS_PENDING) {
      auto it = handles_.find(adapter);
      if (it == handles_.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
      }
      Handle& handle = it->second;
      if (handle.readOverlapped == overlapped) {
        // An injected completion error fails the posted read and clears it, so the caller has to
        // post again.
        if (faults_.completionError) {
          FailOverlapped(overlapped, faults_.completionError);
          handle.readRecord = nullptr;
          handle.readBytes = nullptr;
          handle.readOverlapped = nullptr;
        } else if (!DeliverLocked(handle)) {
          SetLastError(ERROR_IO_INCOMPLETE);
          return FALSE;
        }
      } else if (handle.sendOverlapped == overlapped) {
        name = handle.adapter;
        sentFrame = std::move(handle.pendingSend);
        sent_.push_back({name, sentFrame});
        if (handle.sendBytes) *handle.sendBytes = static_cast<DWORD>(sentFrame.size());
        CompleteOverlapped(overlapped, static_cast<DWORD>(sentFrame.size()));
        handle.sendOverlapped = nullptr;
        handle.sendBytes = nullptr;
        handler = sendHandler_;
      } else {
        SetLastError(ERROR_IO_INCOMPLETE);
        return FALSE;
      }
    }
  }
  if (handler) handler(name, sentFrame);
  // A nonzero code stored in Internal, whether a failure or an abort from CloseAdapter or
  // CancelRead, becomes the last error and the call fails.
  if (overlapped->Internal != 0) {
    SetLastError(static_cast<DWORD>(overlapped->Internal));
    return FALSE;
  }
  if (bytes) *bytes = static_cast<DWORD>(overlapped->InternalHigh);
  return TRUE;
}

}  // namespace packetlib
