#pragma once
// A scripted packet library for tests (target nep_packetlib_fake): adapters, OID answers and
// received frames are set up by the test; every open, close, request, read and send is recorded.
//
// Installed with ScopedFakePlatform, it serves the whole test process: the packet library of the
// support library (also the copy inside libNEPISUPP.so), the IP Helper's adapter list and the OS
// version query. Typical use:
//
//   packetlib::FakePacketLibrary fake;
//   fake.AddAdapter({.name = "eth0", .mac = {2, 0, 0, 0, 0, 1}, .hasIpv4 = true});
//   packetlib::ScopedFakePlatform installed(fake);
//   UINT count = 0;
//   NEPISUPP_ScanForEthernetAdapters(&count, FALSE);      // count == 1
//   fake.SetSendHandler([&](const std::string& adapter, const std::vector<BYTE>& frame) {
//     fake.QueueFrame(adapter, MakeReplyTo(frame));        // answer like a device would
//   });

#include <array>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/iphlp/IpHelper.h"
#include "platform/osversion/OsVersion.h"
#include "platform/packetlib/PacketLibrary.h"

namespace packetlib {

struct FakeAdapter {
  std::string name;         // what the enumeration's name answers and OpenAdapter takes
  std::string description;  // empty: "[<name>] fake (<mac>)"
  std::array<BYTE, 6> mac{};
  DWORD medium = NdisMedium802_3;  // OID_GEN_MEDIA_IN_USE
  bool wireless = false;           // OID_GEN_PHYSICAL_MEDIUM: 1 wireless, else 14 (802.3)
  bool connected = true;           // OID_GEN_MEDIA_CONNECT_STATUS
  bool hasIpv4 = false;            // listed by the IP Helper while the fake is installed
  std::string ssid;                // OID_802_11_SSID of a wireless adapter (up to 32 bytes)
  bool canOpen = true;             // false: OpenAdapter fails (last-error openError)
  DWORD openError = 5;
  bool nameFails = false;          // the enumeration's name query fails
  bool descriptionFails = false;   // the enumeration's description query fails
  bool unterminatedTexts = false;  // texts too long for the buffer fill it without a NUL
  // Replace the built-in answers: a query of an oid in answers writes those bytes (cut to the
  // caller's length); an oid in statuses fails every query and set of it with that status.
  std::map<DWORD, std::vector<BYTE>> answers;
  std::map<DWORD, DWORD> statuses;
};

struct FakeRequest {
  std::string adapter;
  bool isSet = false;
  DWORD oid = 0;
  DWORD length = 0;
  std::vector<BYTE> setData;  // the bytes handed in by a set
  DWORD status = 0;           // what the request answered
};

struct FakeSentFrame {
  std::string adapter;
  std::vector<BYTE> bytes;
};

// Faults of the library itself; each stays in force until the test clears it.
struct FakeFaults {
  bool beginEnumerationFails = false;
  bool releaseEntryFails = false;
  bool endEnumerationFails = false;
  bool closeFails = false;    // CloseAdapter answers FALSE (the handle stays open)
  DWORD postReadError = 0;    // not 0: PostRead fails with this last-error
  DWORD completionError = 0;  // not 0: the completion check of a read fails with it
  DWORD sendError = 0;        // not 0: Send fails with this last-error
  bool sendPending = false;   // Send answers pending; the waiting completion sends it
};

class FakePacketLibrary final : public PacketLibrary {
 public:
  // Script. Adapters are enumerated in the order they were added.
  void AddAdapter(FakeAdapter adapter);
  void RemoveAdapter(const std::string& name);
  // Changes a scripted adapter in place (under the fake's lock).
  void EditAdapter(const std::string& name, const std::function<void(FakeAdapter&)>& edit);
  // A frame for the adapter's next read (kept across close and open, in order).
  void QueueFrame(const std::string& adapter, std::vector<BYTE> frame);
  // Called after every frame sent, outside the fake's lock (it may queue replies).
  void SetSendHandler(std::function<void(const std::string&, const std::vector<BYTE>&)> handler);
  void SetFaults(const FakeFaults& faults);
  // A read posted while a frame is queued completes at once (the library's "completed at once").
  void SetReadsCompleteAtOnce(bool atOnce);
  // While installed: the version GetVersionExA reports (nullopt: the real one), and the IP
  // Helper's list (nullopt: the adapters with hasIpv4).
  std::optional<OSVERSIONINFOA> osVersion;
  std::optional<std::vector<iphlp::Ipv4Adapter>> ipv4Adapters;

  // Records.
  std::vector<FakeRequest> Requests() const;
  std::vector<FakeSentFrame> SentFrames() const;
  // One line per call in order: "open eth0", "close eth0", "query eth0 0x00010104",
  // "set eth0 0x0001010E", "post eth0", "cancel eth0", "send eth0 60", "begin", "end".
  std::vector<std::string> Calls() const;
  void ClearRecords();
  int OpenHandles(const std::string& adapter) const;     // handles open on the adapter now
  int OpenCount(const std::string& adapter) const;       // opens since the start
  DWORD PacketFilter(const std::string& adapter) const;  // last filter set on it
  std::size_t QueuedFrames(const std::string& adapter) const;
  bool ReadPosted(const std::string& adapter) const;

  // The IP Helper's list as the installed fake answers it.
  std::vector<iphlp::Ipv4Adapter> Ipv4List() const;

  // PacketLibrary.
  HANDLE BeginEnumeration() override;
  HANDLE FirstAdapter(HANDLE enumeration) override;
  HANDLE NextAdapter(HANDLE enumeration) override;
  DWORD GetAdapterDescription(HANDLE entry, char* buffer, DWORD* length) override;
  DWORD GetAdapterName(HANDLE entry, char* buffer, DWORD* length) override;
  BOOL ReleaseAdapterEntry(HANDLE entry) override;
  BOOL EndEnumeration(HANDLE enumeration) override;
  HANDLE OpenAdapter(const char* name) override;
  BOOL CloseAdapter(HANDLE adapter) override;
  DWORD Request(HANDLE adapter, OidRequest* request, OVERLAPPED* overlapped, BOOL synchronous) override;
  BOOL PostRead(HANDLE adapter, RawPacketRecord* record, DWORD* bytesRead, OVERLAPPED* overlapped,
                BOOL synchronous) override;
  BOOL CancelRead(HANDLE adapter, RawPacketRecord* record) override;
  BOOL Send(HANDLE adapter, const BYTE* frame, DWORD length, DWORD* bytesSent, OVERLAPPED* overlapped) override;
  BOOL GetOverlappedResult(HANDLE adapter, OVERLAPPED* overlapped, DWORD* bytes, BOOL wait) override;

 private:
  struct Handle {
    std::string adapter;
    RawPacketRecord* readRecord = nullptr;
    DWORD* readBytes = nullptr;
    OVERLAPPED* readOverlapped = nullptr;
    std::vector<BYTE> pendingSend;
    OVERLAPPED* sendOverlapped = nullptr;
    DWORD* sendBytes = nullptr;
  };
  struct State {
    DWORD packetFilter = 0;
    int openCount = 0;
    std::vector<std::vector<BYTE>> frames;
    DWORD infrastructureMode = 0, authenticationMode = 0, encryptionStatus = 0;
  };

  FakeAdapter* FindAdapter(const std::string& name);
  bool DeliverLocked(Handle& handle);
  DWORD QueryLocked(FakeAdapter& adapter, State& state, OidRequest& request);
  DWORD SetLocked(FakeAdapter& adapter, State& state, OidRequest& request);
  void Log(std::string line);

  mutable std::mutex mutex_;
  std::vector<FakeAdapter> adapters_;
  std::map<std::string, State> states_;
  std::map<HANDLE, std::size_t> enumerations_;  // enumeration -> next position
  std::map<HANDLE, std::string> entries_;       // entry -> adapter name
  std::map<HANDLE, Handle> handles_;            // open adapters
  HANDLE nextHandle_ = 100;
  FakeFaults faults_;
  bool readsAtOnce_ = false;
  std::function<void(const std::string&, const std::vector<BYTE>&)> sendHandler_;
  std::vector<FakeRequest> requests_;
  std::vector<FakeSentFrame> sent_;
  std::vector<std::string> calls_;
};

// Installs a packet library for the whole process (null: the Linux one again).
void InstallPacketLibrary(PacketLibrary* library);

// Installs the fake as packet library, IP Helper and OS version source for its lifetime.
class ScopedFakePlatform {
 public:
  explicit ScopedFakePlatform(FakePacketLibrary& fake);
  ~ScopedFakePlatform();
  ScopedFakePlatform(const ScopedFakePlatform&) = delete;
  ScopedFakePlatform& operator=(const ScopedFakePlatform&) = delete;
};

// "[name] fake (02:00:00:00:00:01)": the description a fake adapter gets by default.
std::string FakeDescription(const FakeAdapter& adapter);

}  // namespace packetlib
