// The packet library on Linux: adapters are the Ethernet interfaces of /sys/class/net, an open
// adapter is an AF_PACKET raw socket bound to its interface, and OID requests are answered from sysfs,
// SIOCETHTOOL and nl80211 (LinuxOidAnswers.h). This class keeps the handles of enumerations,
// entries and open adapters; the socket filter (LinuxPacketFilter.h) and the overlapped reads and
// sends (LinuxPostedIo.h) live in files of their own.

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/LastError.h"
#include "platform/packetlib/LinuxAdapter.h"
#include "platform/packetlib/LinuxLinkState.h"
#include "platform/packetlib/LinuxOidAnswers.h"
#include "platform/packetlib/LinuxPacketFilter.h"
#include "platform/packetlib/LinuxPostedIo.h"
#include "platform/packetlib/LinuxRawHelperClient.h"
#include "platform/packetlib/PacketLibrary.h"

namespace packetlib {
namespace {

// A snapshot of the interface names, taken once by BeginEnumeration and ordered by ifindex; next
// is the index of the name the next entry handle gets, and FirstAdapter rewinds it to 0.
struct Enumeration {
  std::vector<std::string> names;
  std::size_t next = 0;
};

// One mutex guards the handle counter and all three maps. Enumerations, entries and adapters draw
// their handles from the same counter, so a handle of one kind is never found in another kind's
// map. Adapters are held by shared_ptr, so a call that has found one keeps using it while
// CloseAdapter removes it.
class LinuxPacketLibraryImpl final : public PacketLibrary {
 public:
  // An interface counts only if its ifindex, type and flags all read, its type is ARPHRD_ETHER and
  // IFF_LOOPBACK is clear. An error while walking the directory fails the whole enumeration
  // instead of giving a partial list.
  HANDLE BeginEnumeration() override {
    std::vector<std::pair<long, std::string>> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net", ec)) {
      const std::string name = entry.path().filename().string();
      long ifindex = 0;
      if (!ReadSysNumber(name, "ifindex", &ifindex)) continue;
      // Ethernet adapters only, as the scan keeps 802.3 adapters only: a loopback or a link of
      // another kind (a VPN's tun link) is none, and the raw-access helper opens none of them.
      long type = 0;
      long flags = 0;
      if (!ReadSysNumber(name, "type", &type) || type != ARPHRD_ETHER || !ReadSysNumber(name, "flags", &flags) ||
          (flags & IFF_LOOPBACK) != 0)
        continue;
      found.emplace_back(ifindex, name);
    }
    if (ec) {
      SetLastError(ERROR_GEN_FAILURE);
      return INVALID_HANDLE_VALUE;
    }
    // Pairs sort by ifindex first, so eth0 at index 2 comes before eth1 at index 3 whatever order
    // the directory gives.
    std::sort(found.begin(), found.end());
    Enumeration enumeration;
    for (auto& item : found) enumeration.names.push_back(std::move(item.second));
    // Only the handle's creation takes the lock; the sysfs reads above run without it.
    std::lock_guard lock(mutex_);
    const HANDLE handle = NewHandle();
    enumerations_[handle] = std::move(enumeration);
    return handle;
  }

  HANDLE FirstAdapter(HANDLE enumeration) override {
    std::lock_guard lock(mutex_);
    auto it = enumerations_.find(enumeration);
    if (it == enumerations_.end()) return INVALID_HANDLE_VALUE;
    it->second.next = 0;
    return NextEntry(it->second);
  }

  HANDLE NextAdapter(HANDLE enumeration) override {
    std::lock_guard lock(mutex_);
    auto it = enumerations_.find(enumeration);
    if (it == enumerations_.end()) return INVALID_HANDLE_VALUE;
    return NextEntry(it->second);
  }

  // The description is built from sysfs on each call, not at enumeration, so it shows the
  // interface as it is now, or fails in DescribeInterface's own way once it is gone.
  DWORD GetAdapterDescription(HANDLE entry, char* buffer, DWORD* length) override {
    std::string name;
    if (!EntryName(entry, &name)) return ERROR_INVALID_HANDLE;
    return CopyText(DescribeInterface(name), buffer, length);
  }

  DWORD GetAdapterName(HANDLE entry, char* buffer, DWORD* length) override {
    std::string name;
    if (!EntryName(entry, &name)) return ERROR_INVALID_HANDLE;
    return CopyText(name, buffer, length);
  }

  BOOL ReleaseAdapterEntry(HANDLE entry) override {
    std::lock_guard lock(mutex_);
    return entries_.erase(entry) ? TRUE : FALSE;
  }

  BOOL EndEnumeration(HANDLE enumeration) override {
    std::lock_guard lock(mutex_);
    return enumerations_.erase(enumeration) ? TRUE : FALSE;
  }

  // With the helper requested, no own socket is tried. An own socket that fails with EPERM or
  // EACCES falls back to the relay; any other errno fails the open through LastErrorFromErrno.
  // That errno must still be the one OpenOwnPacketSocket's failing call left.
  HANDLE OpenAdapter(const char* name) override {
    if (!name || !*name) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
    }
    const unsigned ifindex = ::if_nametoindex(name);
    if (ifindex == 0) {
      SetLastError(ERROR_DEV_NOT_EXIST);
      return INVALID_HANDLE_VALUE;
    }
    const int fd = RawHelperRequested() ? -1 : OpenOwnPacketSocket(static_cast<int>(ifindex), 0);
    if (fd < 0) {
      // A process without raw access of its own (the program never holds it) has the helper open
      // the adapter and relay its frames.
      if (!RawHelperRequested() && errno != EPERM && errno != EACCES) {
        SetLastError(LastErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
      }
      return OpenRelayedAdapter(name, static_cast<int>(ifindex));
    }
    return AddAdapter(fd, -1, name, static_cast<int>(ifindex));
  }

  // The adapter leaves the map under the lock, but its posted operations are aborted and its
  // descriptors closed outside it. Other threads that found it earlier still hold the struct.
  BOOL CloseAdapter(HANDLE handle) override {
    std::shared_ptr<LinuxAdapter> adapter;
    {
      std::lock_guard lock(mutex_);
      auto it = adapters_.find(handle);
      if (it == adapters_.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
      }
      adapter = std::move(it->second);
      adapters_.erase(it);
    }
    AbortPostedOperations(*adapter);
    // The descriptor is released by this one close whatever it reports (a second close could hit
    // a descriptor that another part of the process has been given meanwhile), and the handle is
    // forgotten with it.
    if (adapter->relaySendFd >= 0) ::close(adapter->relaySendFd);
    // Only EBADF fails the call; any other error of close still counts as closed, because the
    // handle is already gone.
    if (::close(adapter->fd) != 0 && errno == EBADF) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    return TRUE;
  }

  // The request is answered at once, whatever synchronous says. With an OVERLAPPED, the status and
  // BytesWritten are stored in it and its event is set, so a later GetOverlappedResult finds it no
  // longer pending.
  DWORD Request(HANDLE handle, OidRequest* request, OVERLAPPED* overlapped, BOOL synchronous) override {
    auto adapter = Find(handle);
    if (!adapter) return NDIS_STATUS_ADAPTER_NOT_OPEN;
    if (!request) return NDIS_STATUS_FAILURE;
    const DWORD status =
        request->RequestType == kRequestSet ? SetOid(*adapter, *request) : QueryOid(*adapter, *request);
    if (overlapped) {
      overlapped->Internal = status;
      overlapped->InternalHigh = request->BytesWritten;
      if (overlapped->hEvent) SetEvent(overlapped->hEvent);
    }
    return status;
  }

  BOOL PostRead(HANDLE handle, RawPacketRecord* record, DWORD* bytesRead, OVERLAPPED* overlapped,
                BOOL synchronous) override {
    auto adapter = Find(handle);
    if (!adapter) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    return PostAdapterRead(*adapter, record, bytesRead, overlapped);
  }

  BOOL CancelRead(HANDLE handle, RawPacketRecord* record) override {
    auto adapter = Find(handle);
    if (!adapter) return FALSE;
    return CancelAdapterRead(*adapter, record);
  }

  BOOL Send(HANDLE handle, const BYTE* frame, DWORD length, DWORD* bytesSent, OVERLAPPED* overlapped) override {
    auto adapter = Find(handle);
    if (!adapter) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    return SendAdapterFrame(*adapter, frame, length, bytesSent, overlapped);
  }

  // Only a pending operation needs its adapter, which AdvancePostedOperation moves on, waiting if
  // asked. A completed one is answered from the OVERLAPPED alone: a nonzero Internal becomes the
  // last error, and zero gives InternalHigh as the byte count.
  BOOL GetOverlappedResult(HANDLE handle, OVERLAPPED* overlapped, DWORD* bytes, BOOL wait) override {
    if (!overlapped) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    if (overlapped->Internal == STATUS_PENDING) {
      auto adapter = Find(handle);
      if (!adapter) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
      }
      if (!AdvancePostedOperation(*adapter, overlapped, wait)) return FALSE;
      if (overlapped->Internal == STATUS_PENDING) {
        SetLastError(ERROR_IO_INCOMPLETE);
        return FALSE;
      }
    }
    if (overlapped->Internal != 0) {
      SetLastError(static_cast<DWORD>(overlapped->Internal));
      return FALSE;
    }
    if (bytes) *bytes = static_cast<DWORD>(overlapped->InternalHigh);
    return TRUE;
  }

 private:
  // The caller must hold mutex_.
  HANDLE NewHandle() { return nextHandle_++; }

  // The MAC and the link's loss count are read before the lock is taken. carrierLosses starts at
  // the losses so far, so they count as already told. With 2 losses before the open, only a third
  // one fails a later read.
  HANDLE AddAdapter(int fd, int relaySendFd, const char* name, int ifindex) {
    auto adapter = std::make_shared<LinuxAdapter>();
    adapter->fd = fd;
    adapter->relaySendFd = relaySendFd;
    adapter->name = name;
    adapter->ifindex = ifindex;
    adapter->macKnown = ReadCurrentMac(adapter->name, adapter->mac);
    adapter->carrierLosses = LinkLossesUntilNow(ifindex);
    std::lock_guard lock(mutex_);
    const HANDLE handle = NewHandle();
    adapters_[handle] = std::move(adapter);
    return handle;
  }

  // The helper's receive descriptor becomes fd and its send descriptor relaySendFd. On failure,
  // the helper's error code becomes the last error.
  HANDLE OpenRelayedAdapter(const char* name, int ifindex) {
    int receiveFd = -1;
    int sendFd = -1;
    DWORD error = 0;
    if (!RelayOpenAdapter(name, &receiveFd, &sendFd, &error)) {
      SetLastError(error);
      return INVALID_HANDLE_VALUE;
    }
    return AddAdapter(receiveFd, sendFd, name, ifindex);
  }

  // The caller holds mutex_. Each entry gets its own copy of the name, so it stays valid after
  // EndEnumeration until ReleaseAdapterEntry. Past the last name it gives INVALID_HANDLE_VALUE
  // without setting a last error.
  HANDLE NextEntry(Enumeration& enumeration) {
    if (enumeration.next >= enumeration.names.size()) return INVALID_HANDLE_VALUE;
    const HANDLE handle = NewHandle();
    entries_[handle] = enumeration.names[enumeration.next++];
    return handle;
  }

  bool EntryName(HANDLE entry, std::string* name) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(entry);
    if (it == entries_.end()) return false;
    *name = it->second;
    return true;
  }

  // *length counts the terminator both ways. For "eth0" with *length 4, it becomes 5,
  // ERROR_BUFFER_OVERFLOW is returned and nothing is written; with 5 or more, the 5 bytes are
  // copied and *length is set to 5.
  static DWORD CopyText(const std::string& text, char* buffer, DWORD* length) {
    if (!buffer || !length || *length == 0) return ERROR_INVALID_PARAMETER;
    if (text.size() + 1 > *length) {
      *length = static_cast<DWORD>(text.size() + 1);
      return ERROR_BUFFER_OVERFLOW;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    *length = static_cast<DWORD>(text.size() + 1);
    return 0;
  }

  // Returns a shared copy, so the adapter outlives the lock even if CloseAdapter removes it
  // meanwhile.
  std::shared_ptr<LinuxAdapter> Find(HANDLE handle) {
    std::lock_guard lock(mutex_);
    auto it = adapters_.find(handle);
    return it == adapters_.end() ? nullptr : it->second;
  }

  std::mutex mutex_;
  HANDLE nextHandle_ = 1;
  std::map<HANDLE, Enumeration> enumerations_;
  std::map<HANDLE, std::string> entries_;
  std::map<HANDLE, std::shared_ptr<LinuxAdapter>> adapters_;
};

}  // namespace

// Allocated on first use and never freed, so the handles it keeps stay reachable until the process
// ends.
PacketLibrary& LinuxPacketLibrary() {
  // Never destroyed: the support library's table closes its adapters at unload, after which a
  // destroyed instance must not be reached.
  static auto* instance = new LinuxPacketLibraryImpl;
  return *instance;
}

}  // namespace packetlib
