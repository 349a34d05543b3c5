// The packet library on Linux: adapters are the interfaces of /sys/class/net, an open adapter is
// an AF_PACKET raw socket bound to its interface, and OID requests are answered from sysfs,
// SIOCETHTOOL and nl80211.

// <net/if.h> before the kernel's headers: it keeps <linux/if.h> from declaring the same names.
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/ethtool.h>
#include <linux/filter.h>
#include <linux/if_ether.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/LastError.h"
#include "platform/packetlib/Nl80211.h"
#include "platform/packetlib/PacketLibrary.h"

namespace packetlib {
namespace {

// A large receive queue, so that a burst of replies (several devices answering one discovery)
// is not dropped while the caller is between polls.
constexpr int kReceiveBufferBytes = 4 * 1024 * 1024;

// The completion check of a posted read waits this long for a frame before it answers
// "incomplete": callers poll in tight loops, and a short wait keeps such a loop from spinning a
// core while a frame is still taken the moment it arrives.
constexpr int kReadinessWaitMs = 1;

// A send that the socket cannot take at once is retried this often, for at most this long.
constexpr int kSendRetryMs = 1;
constexpr auto kSendWaitLimit = std::chrono::seconds(5);

DWORD LastErrorFromErrno(int error) {
  switch (error) {
    case EPERM:
    case EACCES:
      return ERROR_ACCESS_DENIED;
    case ENOMEM:
    case ENOBUFS:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL:
    case EMSGSIZE:
      return ERROR_INVALID_PARAMETER;
    case ENODEV:
    case ENXIO:
      return ERROR_DEV_NOT_EXIST;
    case ENETDOWN:
    case ENETUNREACH:
      return ERROR_NETWORK_UNREACHABLE;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    default:
      return ERROR_GEN_FAILURE;
  }
}

std::string ReadSysText(const std::string& name, const char* attribute, bool* ok = nullptr) {
  std::ifstream in("/sys/class/net/" + name + "/" + attribute);
  std::string text;
  bool good = static_cast<bool>(std::getline(in, text));
  if (ok) *ok = good;
  return text;
}

bool ReadSysNumber(const std::string& name, const char* attribute, long* value) {
  bool ok = false;
  std::string text = ReadSysText(name, attribute, &ok);
  if (!ok || text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text.c_str(), &end, 0);
  if (errno != 0 || end == text.c_str()) return false;
  *value = v;
  return true;
}

bool ParseMac(const std::string& text, BYTE mac[6]) {
  unsigned v[6];
  char tail = 0;
  if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &tail) != 6)
    return false;
  for (int i = 0; i < 6; ++i) mac[i] = static_cast<BYTE>(v[i]);
  return true;
}

bool IsWirelessInterface(const std::string& name) {
  std::error_code ec;
  const std::filesystem::path base = "/sys/class/net/" + name;
  return std::filesystem::exists(base / "wireless", ec) || std::filesystem::exists(base / "phy80211", ec);
}

std::string DriverName(const std::string& name) {
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd >= 0) {
    ethtool_drvinfo info{};
    info.cmd = ETHTOOL_GDRVINFO;
    ifreq request{};
    std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
    request.ifr_data = reinterpret_cast<char*>(&info);
    const int rc = ::ioctl(fd, SIOCETHTOOL, &request);
    ::close(fd);
    if (rc == 0 && info.driver[0] != '\0') return std::string(info.driver, strnlen(info.driver, sizeof info.driver));
  }
  std::error_code ec;
  auto target = std::filesystem::read_symlink("/sys/class/net/" + name + "/device/driver", ec);
  if (!ec && !target.filename().empty()) return target.filename().string();
  long type = 0;
  if (ReadSysNumber(name, "type", &type) && type == ARPHRD_LOOPBACK) return "loopback";
  return "network adapter";
}

// Adapters are opened by the first description that contains a text, so a description must not
// be contained in another one: the interface name stands in brackets at its start ("[eth1]" is
// not inside "[veth1]" or "[eth10]"), and neither driver names nor MAC texts hold brackets.
std::string Describe(const std::string& name) {
  std::string text = "[" + name + "] " + DriverName(name);
  BYTE mac[6];
  std::string address = ReadSysText(name, "address");
  if (ParseMac(address, mac)) text += " (" + address + ")";
  return text;
}

DWORD MediumFromType(long type) {
  switch (type) {
    case ARPHRD_ETHER:
      return NdisMedium802_3;
    case ARPHRD_LOOPBACK:
      return NdisMediumLoopback;
    case ARPHRD_IEEE80211:
    case ARPHRD_IEEE80211_PRISM:
    case ARPHRD_IEEE80211_RADIOTAP:
      return NdisMediumNative802_11;
    case ARPHRD_INFINIBAND:
      return NdisMediumInfiniBand;
    case ARPHRD_IEEE1394:
      return NdisMedium1394;
    case ARPHRD_IRDA:
      return NdisMediumIrda;
    default:
      return NdisMediumTunnel;
  }
}

// An in-kernel socket filter on the packet type that the kernel gave the frame: frames the
// packet filter does not ask for are dropped before they reach the socket's queue and never
// wake the process. Frames this host sends itself (PACKET_OUTGOING) are never delivered.
bool AttachPacketTypeFilter(int fd, DWORD packetFilter) {
  std::vector<unsigned> types;
  if (packetFilter & (NDIS_PACKET_TYPE_DIRECTED | NDIS_PACKET_TYPE_PROMISCUOUS)) types.push_back(PACKET_HOST);
  if (packetFilter & (NDIS_PACKET_TYPE_BROADCAST | NDIS_PACKET_TYPE_PROMISCUOUS)) types.push_back(PACKET_BROADCAST);
  if (packetFilter & (NDIS_PACKET_TYPE_MULTICAST | NDIS_PACKET_TYPE_ALL_MULTICAST | NDIS_PACKET_TYPE_PROMISCUOUS))
    types.push_back(PACKET_MULTICAST);
  if (packetFilter & NDIS_PACKET_TYPE_PROMISCUOUS) types.push_back(PACKET_OTHERHOST);

  const auto n = static_cast<unsigned char>(types.size());
  std::vector<sock_filter> code;
  code.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<__u32>(SKF_AD_OFF + SKF_AD_PKTTYPE)));
  for (unsigned char i = 0; i < n; ++i)
    code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, types[i], static_cast<unsigned char>(n - i), 0));
  code.push_back(BPF_STMT(BPF_RET | BPF_K, 0));
  code.push_back(BPF_STMT(BPF_RET | BPF_K, 0x40000));
  sock_fprog program{static_cast<unsigned short>(code.size()), code.data()};
  return ::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) == 0;
}

struct Adapter {
  int fd = -1;
  std::string name;
  int ifindex = 0;
  DWORD packetFilter = 0;
  // The posted read.
  RawPacketRecord* readRecord = nullptr;
  DWORD* readBytes = nullptr;
  OVERLAPPED* readOverlapped = nullptr;
  // A send the socket could not take at once.
  std::vector<BYTE> sendFrame;
  DWORD sendLength = 0;
  DWORD* sendBytes = nullptr;
  OVERLAPPED* sendOverlapped = nullptr;
};

struct Enumeration {
  std::vector<std::string> names;
  std::size_t next = 0;
};

class LinuxPacketLibraryImpl final : public PacketLibrary {
 public:
  HANDLE BeginEnumeration() override {
    std::vector<std::pair<long, std::string>> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net", ec)) {
      const std::string name = entry.path().filename().string();
      long ifindex = 0;
      if (!ReadSysNumber(name, "ifindex", &ifindex)) continue;
      found.emplace_back(ifindex, name);
    }
    if (ec) {
      SetLastError(ERROR_GEN_FAILURE);
      return INVALID_HANDLE_VALUE;
    }
    std::sort(found.begin(), found.end());
    Enumeration enumeration;
    for (auto& item : found) enumeration.names.push_back(std::move(item.second));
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

  DWORD GetAdapterDescription(HANDLE entry, char* buffer, DWORD* length) override {
    std::string name;
    if (!EntryName(entry, &name)) return ERROR_INVALID_HANDLE;
    return CopyText(Describe(name), buffer, length);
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
    // Protocol 0: the socket hears nothing until it is bound, and it is bound only after the
    // drop-everything filter is in place, so nothing is queued before the packet filter is set.
    const int fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      SetLastError(LastErrorFromErrno(errno));
      return INVALID_HANDLE_VALUE;
    }
    const int bufferBytes = kReceiveBufferBytes;
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bufferBytes, sizeof bufferBytes) != 0)
      ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
    // ETH_P_ALL rather than the LLC type: a socket bound to ETH_P_802_2 hears nothing on a
    // bridge port.
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ETH_P_ALL);
    address.sll_ifindex = static_cast<int>(ifindex);
    if (!AttachPacketTypeFilter(fd, 0) || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      const DWORD error = LastErrorFromErrno(errno);
      ::close(fd);
      SetLastError(error);
      return INVALID_HANDLE_VALUE;
    }
    auto adapter = std::make_shared<Adapter>();
    adapter->fd = fd;
    adapter->name = name;
    adapter->ifindex = static_cast<int>(ifindex);
    std::lock_guard lock(mutex_);
    const HANDLE handle = NewHandle();
    adapters_[handle] = std::move(adapter);
    return handle;
  }

  BOOL CloseAdapter(HANDLE handle) override {
    std::shared_ptr<Adapter> adapter;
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
    if (adapter->readOverlapped) FailOverlapped(adapter->readOverlapped, ERROR_OPERATION_ABORTED);
    if (adapter->sendOverlapped) FailOverlapped(adapter->sendOverlapped, ERROR_OPERATION_ABORTED);
    // The descriptor is released by this one close whatever it reports (a second close could hit
    // a descriptor that another part of the process has been given meanwhile), and the handle is
    // forgotten with it.
    if (::close(adapter->fd) != 0 && errno == EBADF) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    return TRUE;
  }

  DWORD Request(HANDLE handle, OidRequest* request, OVERLAPPED* overlapped, BOOL synchronous) override {
    auto adapter = Find(handle);
    if (!adapter) return NDIS_STATUS_ADAPTER_NOT_OPEN;
    if (!request) return NDIS_STATUS_FAILURE;
    const DWORD status = request->RequestType == kRequestSet ? Set(*adapter, *request) : Query(*adapter, *request);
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
    if (!record || !overlapped) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    if (adapter->readOverlapped && adapter->readOverlapped != overlapped)
      FailOverlapped(adapter->readOverlapped, ERROR_OPERATION_ABORTED);
    adapter->readRecord = record;
    adapter->readBytes = bytesRead;
    adapter->readOverlapped = overlapped;
    overlapped->Internal = STATUS_PENDING;
    overlapped->InternalHigh = 0;
    switch (TryReceive(*adapter)) {
      case Progress::Done:
        return TRUE;
      case Progress::Pending:
        SetLastError(ERROR_IO_PENDING);
        return FALSE;
      case Progress::Failed:
      default:
        return FALSE;
    }
  }

  BOOL CancelRead(HANDLE handle, RawPacketRecord* record) override {
    auto adapter = Find(handle);
    if (!adapter) return FALSE;
    if (adapter->readRecord != record || !adapter->readOverlapped) return FALSE;
    FailOverlapped(adapter->readOverlapped, ERROR_OPERATION_ABORTED);
    ForgetRead(*adapter);
    return TRUE;
  }

  BOOL Send(HANDLE handle, const BYTE* frame, DWORD length, DWORD* bytesSent, OVERLAPPED* overlapped) override {
    auto adapter = Find(handle);
    if (!adapter) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    if (!frame || length < 14 || length > kMaxFrameBytes) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // An Ethernet adapter pads a short frame to the wire's minimum; virtual links do not, so the
    // padding is added here and the far side sees what it would see on a cable.
    adapter->sendFrame.assign(frame, frame + length);
    if (adapter->sendFrame.size() < kMinFrameBytes) adapter->sendFrame.resize(kMinFrameBytes, 0);
    adapter->sendLength = length;
    adapter->sendBytes = bytesSent;
    adapter->sendOverlapped = overlapped;
    if (overlapped) {
      overlapped->Internal = STATUS_PENDING;
      overlapped->InternalHigh = 0;
    }
    switch (TrySend(*adapter)) {
      case Progress::Done:
        return TRUE;
      case Progress::Pending:
        if (!overlapped) {
          ForgetSend(*adapter);
          SetLastError(ERROR_NOT_ENOUGH_MEMORY);
          return FALSE;
        }
        SetLastError(ERROR_IO_PENDING);
        return FALSE;
      case Progress::Failed:
      default:
        return FALSE;
    }
  }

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
      if (adapter->readOverlapped == overlapped) {
        // Without waiting, readiness is asked first: the read was tried when it was posted, and
        // the poll answers at once when a frame has been queued since.
        Progress progress = wait ? TryReceive(*adapter) : Progress::Pending;
        while (progress == Progress::Pending) {
          pollfd ready{adapter->fd, POLLIN, 0};
          const int rc = ::poll(&ready, 1, wait ? -1 : kReadinessWaitMs);
          if (rc == 0 && !wait) break;
          if (rc < 0 && errno != EINTR) break;
          progress = TryReceive(*adapter);
          if (!wait) break;
        }
        if (progress == Progress::Failed) return FALSE;
      } else if (adapter->sendOverlapped == overlapped) {
        // The socket takes the frame once its send queue has room; a queue that stays full
        // (a link that no longer drains it) fails the send instead of hanging the caller.
        const auto giveUp = std::chrono::steady_clock::now() + kSendWaitLimit;
        Progress progress = TrySend(*adapter);
        while (progress == Progress::Pending && wait) {
          if (std::chrono::steady_clock::now() >= giveUp) {
            FailOverlapped(overlapped, ERROR_NOT_ENOUGH_MEMORY);
            ForgetSend(*adapter);
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
          }
          pollfd ready{adapter->fd, POLLOUT, 0};
          ::poll(&ready, 1, kSendRetryMs);
          progress = TrySend(*adapter);
        }
        if (progress == Progress::Failed) return FALSE;
      }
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
  enum class Progress { Done, Pending, Failed };

  HANDLE NewHandle() { return nextHandle_++; }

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

  std::shared_ptr<Adapter> Find(HANDLE handle) {
    std::lock_guard lock(mutex_);
    auto it = adapters_.find(handle);
    return it == adapters_.end() ? nullptr : it->second;
  }

  static void ForgetRead(Adapter& adapter) {
    adapter.readRecord = nullptr;
    adapter.readBytes = nullptr;
    adapter.readOverlapped = nullptr;
  }

  static void ForgetSend(Adapter& adapter) {
    adapter.sendBytes = nullptr;
    adapter.sendOverlapped = nullptr;
    adapter.sendFrame.clear();
  }

  // Takes one frame into the posted read's record if one is queued.
  static Progress TryReceive(Adapter& adapter) {
    RawPacketRecord* record = adapter.readRecord;
    const DWORD capacity = std::min<DWORD>(record->BufferLength, kMaxFrameBytes);
    const ssize_t n = ::recv(adapter.fd, record->Frame, capacity, MSG_DONTWAIT | MSG_TRUNC);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return Progress::Pending;
      const DWORD error = LastErrorFromErrno(errno);
      FailOverlapped(adapter.readOverlapped, error);
      ForgetRead(adapter);
      SetLastError(error);
      return Progress::Failed;
    }
    // A frame longer than the record (a jumbo frame) is cut to the record's capacity.
    const DWORD length = std::min<DWORD>(static_cast<DWORD>(n), capacity);
    record->FrameLength = length;
    if (adapter.readBytes) *adapter.readBytes = length;
    CompleteOverlapped(adapter.readOverlapped, length);
    ForgetRead(adapter);
    return Progress::Done;
  }

  static Progress TrySend(Adapter& adapter) {
    const ssize_t n = ::send(adapter.fd, adapter.sendFrame.data(), adapter.sendFrame.size(), MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ENOBUFS) return Progress::Pending;
      const DWORD error = LastErrorFromErrno(errno);
      if (adapter.sendOverlapped) FailOverlapped(adapter.sendOverlapped, error);
      ForgetSend(adapter);
      SetLastError(error);
      return Progress::Failed;
    }
    if (adapter.sendBytes) *adapter.sendBytes = adapter.sendLength;
    if (adapter.sendOverlapped) CompleteOverlapped(adapter.sendOverlapped, adapter.sendLength);
    ForgetSend(adapter);
    return Progress::Done;
  }

  static DWORD Query(Adapter& adapter, OidRequest& request) {
    switch (request.Oid) {
      case OID_GEN_MEDIA_IN_USE: {
        long type = 0;
        if (!ReadSysNumber(adapter.name, "type", &type)) return NDIS_STATUS_FAILURE;
        const DWORD medium = MediumFromType(type);
        return AnswerOidQuery(request, &medium, sizeof medium);
      }
      case OID_GEN_PHYSICAL_MEDIUM: {
        long type = 0;
        DWORD medium = NdisPhysicalMediumUnspecified;
        if (IsWirelessInterface(adapter.name))
          medium = NdisPhysicalMediumWirelessLan;
        else if (ReadSysNumber(adapter.name, "type", &type) && type == ARPHRD_ETHER)
          medium = NdisPhysicalMedium802_3;
        return AnswerOidQuery(request, &medium, sizeof medium);
      }
      case OID_GEN_MEDIA_CONNECT_STATUS: {
        // "carrier" cannot be read while the interface is down: that is a disconnected medium,
        // not a failed query.
        long carrier = 0;
        const DWORD state = ReadSysNumber(adapter.name, "carrier", &carrier) && carrier == 1
                                ? NdisMediaStateConnected
                                : NdisMediaStateDisconnected;
        return AnswerOidQuery(request, &state, sizeof state);
      }
      case OID_802_3_PERMANENT_ADDRESS:
      case OID_802_3_CURRENT_ADDRESS: {
        // The current address for both: it is the one frames leave with and the one the IP
        // Helper reports, and virtual links have no permanent one (it reads as zeros).
        BYTE mac[6];
        if (!ParseMac(ReadSysText(adapter.name, "address"), mac)) return NDIS_STATUS_NOT_SUPPORTED;
        return AnswerOidQuery(request, mac, sizeof mac);
      }
      case OID_GEN_CURRENT_PACKET_FILTER:
        return AnswerOidQuery(request, &adapter.packetFilter, sizeof adapter.packetFilter);
      case OID_802_11_SSID: {
        if (!IsWirelessInterface(adapter.name)) return NDIS_STATUS_NOT_SUPPORTED;
        std::string ssid;
        if (!QueryWirelessSsid(adapter.ifindex, &ssid)) return NDIS_STATUS_NOT_SUPPORTED;
        BYTE record[36] = {};
        const DWORD length = static_cast<DWORD>(std::min<std::size_t>(ssid.size(), 32));
        std::memcpy(record, &length, 4);
        std::memcpy(record + 4, ssid.data(), length);
        return AnswerOidQuery(request, record, sizeof record);
      }
      default:
        return NDIS_STATUS_NOT_SUPPORTED;
    }
  }

  // Linux leaves the wireless settings to its network manager; only the packet filter, which is
  // this socket's own, can be set.
  static DWORD Set(Adapter& adapter, OidRequest& request) {
    if (request.Oid != OID_GEN_CURRENT_PACKET_FILTER) return NDIS_STATUS_NOT_SUPPORTED;
    if (!request.InformationBuffer || request.InformationBufferLength < 4) {
      request.BytesNeeded = 4;
      return NDIS_STATUS_INVALID_LENGTH;
    }
    DWORD filter = 0;
    std::memcpy(&filter, request.InformationBuffer, 4);
    if (!AttachPacketTypeFilter(adapter.fd, filter)) return NDIS_STATUS_FAILURE;
    adapter.packetFilter = filter;
    request.BytesWritten = 4;
    return NDIS_STATUS_SUCCESS;
  }

  std::mutex mutex_;
  HANDLE nextHandle_ = 1;
  std::map<HANDLE, Enumeration> enumerations_;
  std::map<HANDLE, std::string> entries_;
  std::map<HANDLE, std::shared_ptr<Adapter>> adapters_;
};

}  // namespace

PacketLibrary& LinuxPacketLibrary() {
  // Never destroyed: the support library's table closes its adapters at unload, after which a
  // destroyed instance must not be reached.
  static auto* instance = new LinuxPacketLibraryImpl;
  return *instance;
}

}  // namespace packetlib
