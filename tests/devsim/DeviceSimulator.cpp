// The simulator's engine: one thread polls a raw packet socket per interface, plays every device
// on the frames addressed to it and runs the devices' timers (reply re-sends, delayed replies,
// entering download mode, restarts).
#include "tests/devsim/DeviceSimulator.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <thread>

namespace nep::devsim {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr size_t kMinEthernetFrame = 60;

// Reads a little-endian 16-bit value. It returns 0 instead of reading past the end, so a short
// record reads as zero, e.g. bytes {0x34, 0x12} give 0x1234 and a one-byte vector gives 0.
uint16_t U16(const std::vector<uint8_t>& d, size_t at) {
  return at + 2 <= d.size() ? static_cast<uint16_t>(d[at] | (d[at + 1] << 8)) : 0;
}
// Reads a little-endian 32-bit value, or 0 when fewer than four bytes remain. The top byte is
// widened to uint32_t before the 24-bit shift, because a promoted int would overflow for bytes of
// 0x80 and above.
uint32_t U32(const std::vector<uint8_t>& d, size_t at) {
  return at + 4 <= d.size() ? static_cast<uint32_t>(d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) |
                                                    (static_cast<uint32_t>(d[at + 3]) << 24))
                            : 0;
}

// These are the write RIDs that only act in download mode. ApplyWrite never stores them as plain
// values in extraRids, and outside download mode it counts them as notInDownloadMode.
bool IsDownloadRid(uint16_t rid) {
  switch (rid) {
    case kRidStartVkdDownload:
    case kRidDownloadVkdChunk:
    case kRidEndDownload:
    case kRidStartImage:
    case kRidStartImageDownload:
    case kRidStartCneDownload:
      return true;
    default:
      return false;
  }
}

// The commands that refuseV16Commands refuses when they arrive in a write.
bool IsV16CommandRid(uint16_t rid) {
  return rid == kRidStartVkdDownload || rid == kRidDownloadVkdChunk || rid == kRidStartImage;
}

// RIDs that a read answers with a kRidSupportedRids record instead of a value, as AnswerRead
// builds it. The kIgnore and kNoReply protocols also apply to them.
bool IsQueryRid(uint16_t rid) {
  return rid == kRidStartVkdDownload || rid == kRidDownloadVkdChunk || rid == kRidEndDownload || rid == kRidStartImage;
}

// The short word printFrames prints for a frame's fate. An out-of-range enum value prints "?".
const char* FateText(FrameFate f) {
  switch (f) {
    case FrameFate::kApplied:
      return "ok";
    case FrameFate::kDuplicate:
      return "duplicate";
    case FrameFate::kIgnored:
      return "ignored";
    case FrameFate::kDropped:
      return "dropped";
    case FrameFate::kAckReceived:
      return "ack";
    case FrameFate::kNotForDevice:
      return "not-for-device";
    case FrameFate::kMalformed:
      return "malformed";
    case FrameFate::kPowerLost:
      return "power-lost";
    case FrameFate::kResent:
      return "resent";
    case FrameFate::kSendFailed:
      return "send-failed";
  }
  return "?";
}

}  // namespace

// Holds all of the simulator's state. Both the poll thread and every public method touch it only
// while holding mu.
struct DeviceSimulator::Impl {
  // One raw packet socket per interface name. ifindex addresses sends and filters out frames that
  // came from other interfaces.
  struct Iface {
    std::string name;
    int fd = -1;
    int ifindex = 0;
  };

  // A label a device has seen from one requester.
  struct Seen {
    // Requester, label, class and payload together make the key by which FindSeen recognises a
    // copy of an earlier request.
    Mac requester;
    uint16_t label = 0;
    uint8_t cls = 0;
    std::vector<uint8_t> payload;
    // Counts the arrivals that reached the duplicate check, which is compared against
    // ignoreFirstSends.
    int copies = 0;
    // Time of the latest copy. Entries whose last copy is older than duplicateWindowMs stop
    // matching.
    Clock::time_point last;
    // Once set, every later copy is answered as a duplicate and is not applied again.
    bool applied = false;
    bool ignoredForGood = false;                // a chunk failed by not acknowledging any of its sends
    std::vector<std::vector<uint8_t>> replies;  // frames answered, for duplicate answers
    // Chunk the request carried, or -1 for none, so that copies of it log the same chunk.
    int chunkIndex = -1;
  };

  // A reply waiting for its acknowledgement (or for its first send).
  struct Pending {
    std::string iface;
    Mac requester;
    // Already includes replyLabelDelta, so that an acknowledgement is matched against the label
    // the reply carried.
    uint16_t label = 0;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> ackAfter;  // an acknowledgement to send right after the first send
    bool ackAfterLate = false;
    int chunkIndex = -1;
    // Number of times the reply has gone out. 0 means the first send is still due.
    int sends = 0;
    // When the next send (first or repeat) is due.
    Clock::time_point next;
  };

  // Which kind of transfer is open: none, a v16 transfer, or a section of the older protocol.
  enum class Current { kNone, kV16, kOlder };

  struct Device {
    DeviceConfig cfg;
    bool downloadMode = false;
    Stats stats;
    DownloadRecord dl;
    std::mt19937 rng;
    std::deque<Seen> seen;
    std::deque<Pending> pending;
    Current current = Current::kNone;
    int chunkIndex = 0;  // next chunk of the open transfer or section
    // Chunk failures used so far, limited by failChunkTimes.
    int chunkFailuresUsed = 0;
    struct DelayedAck {
      Clock::time_point when;
      std::string iface;
      std::vector<uint8_t> bytes;
      FrameFate fate;
      int chunkIndex;
      bool late;
    };
    // Kept sorted by due time, so RunDelayedAcks can stop at the first one that is not yet due.
    std::deque<DelayedAck> delayedAcks;  // in time order
    // Busy (lateAckEvery): frames that arrive before busyUntil wait here and are handled then.
    struct DeferredIn {
      std::string iface;
      std::vector<uint8_t> frame;
      wire::Parsed parsed;
    };
    // While set, HandleFrame queues the device's frames in deferredIn instead of handling them.
    std::optional<Clock::time_point> busyUntil;
    std::deque<DeferredIn> deferredIn;
    // Counted for every applied frame, including chunks that fail with a response code.
    uint64_t ackedFrames = 0;  // frames applied and acknowledged, for lateAckEvery
    // When download mode begins, set by an enter command. The timers or the end of HandleForDevice
    // switch the mode.
    std::optional<Clock::time_point> enterAt;
    // When Restart runs. ScheduleRestart sets it; a new transfer start, a power loss or
    // SetDownloadMode clears it.
    std::optional<Clock::time_point> restartAt;
    // Running counts that number the files StoreFile writes, one count for v16 transfers and one
    // for older sections.
    int v16Stored = 0, sectionsStored = 0;
    // The version of a whole image received and ended, which the next restart starts.
    std::optional<std::pair<uint32_t, uint32_t>> wholeImage;
    // Power loss: requests of its command seen so far; off until darkUntil.
    int powerLossCommands = 0;
    // PowerOff sets this and nothing shown clears it, so PowerGoesWith triggers a power loss at
    // most once per device.
    bool powerLost = false;
    // While set and in the future, frames are logged as power-lost. The first frame or timer pass
    // after it powers the device on.
    std::optional<Clock::time_point> darkUntil;
    // DeviceFaults::onFrame: the frames of its kind counted so far, the label last counted.
    int hookedFrames = 0;
    // A resent request with the same label is not counted twice toward the hook's occurrence.
    std::optional<uint16_t> hookedLabel;
  };

  // Copied in by the constructor and never changed afterwards.
  SimulatorOptions opt;
  // Mutable so that the const getters can lock it.
  mutable std::mutex mu;
  // Notified on every Log call. WaitForFrames sleeps on it.
  mutable std::condition_variable logChanged;
  // Devices keyed by MAC. AddDevice refuses a second device with the same MAC.
  std::map<Mac, Device> devices;
  std::vector<Iface> ifaces;
  // Bounded by opt.maxFrameLog, dropping the oldest records first.
  std::deque<FrameRecord> log;
  std::thread thread;
  // An eventfd in the poll set. Writing to it makes the loop rebuild its poll set and recompute
  // its timeout.
  int wakeFd = -1;
  bool running = false;
  bool stopping = false;

  // The thread has already been joined by ~DeviceSimulator's call to Stop, because that destructor
  // body runs before impl_ is destroyed.
  ~Impl() {
    for (auto& i : ifaces)
      if (i.fd >= 0) ::close(i.fd);
    if (wakeFd >= 0) ::close(wakeFd);
  }

  // ---- sockets -------------------------------------------------------------------------------

  Iface* FindIface(const std::string& name) {
    // Linear search by name. It returns null for an interface that was never opened.
    for (auto& i : ifaces)
      if (i.name == name) return &i;
    return nullptr;
  }

  // Idempotent per name: an interface that is already open reports success without opening a
  // second socket.
  bool OpenIface(const std::string& name, std::string* why) {
    if (FindIface(name)) return true;
    // if_nametoindex returns 0 when no interface has that name.
    const unsigned idx = ::if_nametoindex(name.c_str());
    if (idx == 0) {
      if (why) *why = "no interface " + name;
      return false;
    }
    // Non-blocking, so the receive burst in Loop ends when recvfrom reports the queue empty.
    // ETH_P_ALL delivers frames of every protocol.
    int fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(ETH_P_ALL));
    if (fd < 0) {
      if (why) *why = std::string("raw socket: ") + std::strerror(errno);
      return false;
    }
    sockaddr_ll sll{};
    sll.sll_family = AF_PACKET;
    sll.sll_protocol = htons(ETH_P_ALL);
    sll.sll_ifindex = static_cast<int>(idx);
    // Binding limits the socket to this one interface.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sll), sizeof sll) != 0) {
      if (why) *why = "bind " + name + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    // The simulated devices have MACs of their own, not the interface's.
    packet_mreq mr{};
    mr.mr_ifindex = static_cast<int>(idx);
    // Promiscuous mode lets frames addressed to the devices' MACs, not just the interface's own,
    // reach the socket.
    mr.mr_type = PACKET_MR_PROMISC;
    ::setsockopt(fd, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &mr, sizeof mr);
    // Combined with PACKET_IGNORE_OUTGOING, the devices do not read back their own sends. Loop
    // also skips PACKET_OUTGOING frames.
    int one = 1;
    ::setsockopt(fd, SOL_PACKET, PACKET_IGNORE_OUTGOING, &one, sizeof one);
    // A burst of download frames must not overflow the queue while a device is busy.
    int buf = 8 << 20;
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &buf, sizeof buf) != 0)
      ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buf, sizeof buf);
    // Records the socket for the poll loop.
    ifaces.push_back({name, fd, static_cast<int>(idx)});
    // The running loop only picks up the new socket when it rebuilds its poll set, which the wake
    // causes.
    Wake();
    return true;
  }

  // Adds 1 to the eventfd counter; a failed write is ignored. Before Start has created the eventfd
  // this does nothing.
  void Wake() {
    if (wakeFd >= 0) {
      uint64_t one = 1;
      [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
    }
  }

  // The link-layer destination is taken from the frame's first six bytes. Returns false for an
  // unopened interface or a short send.
  bool SendRaw(const std::string& ifname, const std::vector<uint8_t>& frame) {
    Iface* i = FindIface(ifname);
    if (!i) return false;
    sockaddr_ll sll{};
    sll.sll_family = AF_PACKET;
    sll.sll_ifindex = i->ifindex;
    sll.sll_halen = 6;
    // Only as many bytes as the frame has, so a frame shorter than six bytes does not read past
    // its end.
    std::memcpy(sll.sll_addr, frame.data(), std::min<size_t>(6, frame.size()));
    return ::sendto(i->fd, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&sll), sizeof sll) ==
           static_cast<ssize_t>(frame.size());
  }

  // ---- frame log -----------------------------------------------------------------------------

  FrameRecord MakeRecord(FrameDir dir, const std::string& ifname, const Mac& device, const std::vector<uint8_t>& frame,
                         const wire::Parsed& p) {
    // Copies the parsed header and the raw bytes. The caller fills in fate, chunkIndex and late.
    FrameRecord r;
    r.time = Clock::now();
    r.dir = dir;
    r.interface = ifname;
    r.device = device;
    r.dst = p.dst;
    r.src = p.src;
    r.origin = p.origin;
    r.variant = p.variant;
    r.type = p.type;
    r.label = p.label;
    r.responseCode = p.responseCode;
    r.payloadLength = p.payloadLength;
    r.bytes = frame;
    return r;
  }

  // Callers hold mu. The record is printed first, then appended, and the oldest records are
  // trimmed so at most maxFrameLog remain; with 0, none stay.
  void Log(FrameRecord r) {
    if (opt.printFrames) {
      std::fprintf(stderr, "%s %s %s dev=%s dst=%s src=%s type=%02X label=%04X rc=%02X len=%u %s\n",
                   r.dir == FrameDir::kIn ? "<-" : "->", r.interface.c_str(), r.dir == FrameDir::kIn ? "in " : "out",
                   r.device.Text().c_str(), r.dst.Text().c_str(), r.src.Text().c_str(), r.type, r.label, r.responseCode,
                   r.payloadLength, FateText(r.fate));
    }
    log.push_back(std::move(r));
    while (log.size() > opt.maxFrameLog && !log.empty()) log.pop_front();
    // Wakes every WaitForFrames caller so it can recount.
    logChanged.notify_all();
  }

  // ---- sending -------------------------------------------------------------------------------

  std::vector<uint8_t> Build(const Device& d, const Mac& dst, const Mac& src, uint8_t type, uint16_t label, uint8_t rc,
                             const std::vector<uint8_t>& payload) {
    // Frames use variant 8 unless sendVariant0 asks for 0.
    auto f = wire::BuildFrame(dst, src, type, label, rc, payload, d.cfg.faults.sendVariant0 ? 0 : 8);
    // Zero-pads a frame up to 60 bytes when padShortFrames is set, e.g. a 30-byte acknowledgement
    // leaves at 60.
    if (d.cfg.faults.padShortFrames && f.size() < kMinEthernetFrame) f.resize(kMinEthernetFrame, 0);
    return f;
  }

  // A fraction of 0 or below returns false without drawing, so disabled loss faults leave the
  // device's random sequence unchanged. 0.25 returns true for about a quarter of draws.
  bool Draw(Device& d, double fraction) {
    if (fraction <= 0) return false;
    return std::uniform_real_distribution<double>(0.0, 1.0)(d.rng) < fraction;
  }

  // Sends one frame of a device, through its loss faults; logs it.
  void DeviceSend(Device& d, const std::string& ifname, const std::vector<uint8_t>& frame, bool isAck, FrameFate fate,
                  int chunkIndex, bool late = false) {
    // The device's own frame is parsed back to fill the log record's header fields.
    wire::Parsed p;
    wire::ParseFrame(frame.data(), frame.size(), &p);
    FrameRecord r = MakeRecord(FrameDir::kOut, ifname, d.cfg.mac, frame, p);
    r.fate = fate;
    r.chunkIndex = chunkIndex;
    r.late = late;
    const auto& f = d.cfg.faults;
    // When the dropOut hook says drop, Draw is not called, so the random sequence only advances
    // when the hook lets the frame through. Acknowledgements and replies use separate loss
    // fractions.
    bool drop = (f.dropOut && f.dropOut(r)) || Draw(d, isAck ? f.dropAcks : f.dropReplies);
    if (drop) {
      r.fate = FrameFate::kDropped;
      ++d.stats.droppedOut;
    } else if (!SendRaw(ifname, frame)) {
      r.fate = FrameFate::kSendFailed;
    }
    // Send counters count every frame the device means to send, including dropped and failed ones.
    if (isAck) {
      ++d.stats.acksSent;
    } else if (fate == FrameFate::kResent) {
      ++d.stats.replyResends;
    } else {
      ++d.stats.repliesSent;
    }
    Log(std::move(r));
  }

  // Addressed to the request's origin, with the request's own label, response code 0 and no
  // payload. The download bit reflects the device's mode when the ack is built.
  std::vector<uint8_t> BuildAck(const Device& d, const wire::Parsed& req) {
    const auto& f = d.cfg.faults;
    uint8_t type = kClassAck;
    if (d.downloadMode && !f.ackWithoutDownloadBit) type |= kTypeInDownloadMode;
    return Build(d, req.origin, f.ackFromMac ? *f.ackFromMac : d.cfg.mac, type, req.label, 0, {});
  }

  // replyTypeByte replaces the whole type byte, mode bit included. The label wraps in 16 bits,
  // e.g. label 0xFFFF with delta 1 gives 0. The fault's responseCode is OR-ed into rc.
  std::vector<uint8_t> BuildReply(const Device& d, const wire::Parsed& req, const std::vector<uint8_t>& payload,
                                  uint8_t rc) {
    const auto& f = d.cfg.faults;
    uint8_t type = kClassResponse | (d.downloadMode ? kTypeInDownloadMode : 0);
    if (f.replyTypeByte) type = *f.replyTypeByte;
    const uint16_t label = static_cast<uint16_t>(req.label + f.replyLabelDelta);
    return Build(d, req.origin, f.replyFromMac ? *f.replyFromMac : d.cfg.mac, type, label,
                 static_cast<uint8_t>(rc | f.responseCode), payload);
  }

  // First send of a reply now, or queued when it is delayed; either way it then waits for its
  // acknowledgement and is sent again when none comes.
  // An acknowledgement now, or after ackDelayMs (lateMs instead when that is longer: a late one).
  void SendAck(Device& d, const std::string& ifname, std::vector<uint8_t> ack, FrameFate fate, int chunkIndex,
               int lateMs = 0) {
    // Only a lateMs longer than ackDelayMs marks the ack late. With ackDelayMs 50: lateMs 200
    // waits 200 ms and is late, while lateMs 30 waits 50 ms and is not.
    const bool late = lateMs > d.cfg.faults.ackDelayMs;
    const int delay = std::max(d.cfg.faults.ackDelayMs, lateMs);
    if (delay > 0) {
      Impl::Device::DelayedAck a{Clock::now() + milliseconds(delay), ifname, std::move(ack), fate, chunkIndex, late};
      // upper_bound puts an ack after others due at the same time, so acks with equal times keep
      // their order.
      auto at = std::upper_bound(d.delayedAcks.begin(), d.delayedAcks.end(), a.when,
                                 [](Clock::time_point t, const Impl::Device::DelayedAck& e) { return t < e.when; });
      d.delayedAcks.insert(at, std::move(a));
      return;
    }
    DeviceSend(d, ifname, ack, true, fate, chunkIndex);
  }

  // Sends every delayed ack due by now, oldest first.
  void RunDelayedAcks(Device& d, Clock::time_point now) {
    while (!d.delayedAcks.empty() && d.delayedAcks.front().when <= now) {
      auto a = std::move(d.delayedAcks.front());
      d.delayedAcks.pop_front();
      DeviceSend(d, a.iface, a.bytes, true, a.fate, a.chunkIndex, a.late);
    }
  }

  // Every reply is queued in pending, whether or not it has a delay, and is resent until
  // acknowledged or out of resends.
  void StartReply(Device& d, const std::string& ifname, const wire::Parsed& req, std::vector<uint8_t> reply,
                  std::vector<uint8_t> ackAfter, Seen* seen, int lateMs = 0, int holdMs = 0) {
    const auto& f = d.cfg.faults;
    // Kept with the request so answerDuplicates can send it again to a later copy.
    if (seen) seen->replies.push_back(reply);
    Pending p;
    // Without a Seen entry the reply belongs to no chunk.
    p.chunkIndex = seen ? seen->chunkIndex : -1;
    p.iface = ifname;
    p.requester = req.origin;
    p.label = static_cast<uint16_t>(req.label + f.replyLabelDelta);
    p.bytes = std::move(reply);
    p.ackAfter = std::move(ackAfter);
    p.ackAfterLate = lateMs > 0;
    // A delayed acknowledgement still goes out before its reply.
    const int delay =
        std::max({lateMs, holdMs, p.ackAfter.empty() ? std::max(f.replyDelayMs, f.ackDelayMs) : f.replyDelayMs});
    p.next = Clock::now() + milliseconds(delay);
    d.pending.push_back(std::move(p));
    // Sends it at once. This pass also sends any other pending replies that are due.
    if (delay <= 0) RunPending(d, Clock::now());
  }

  // Walks every pending reply; those not yet due are skipped.
  void RunPending(Device& d, Clock::time_point now) {
    for (auto it = d.pending.begin(); it != d.pending.end();) {
      if (it->next > now) {
        ++it;
        continue;
      }
      // With replyResends 2 the reply goes out three times. When the next send would be due, it is
      // dropped and counted as unacknowledged.
      if (it->sends > d.cfg.replyResends) {
        ++d.stats.repliesUnacknowledged;
        it = d.pending.erase(it);
        continue;
      }
      // Only the first send carries the extra duplicateReplies copies and the queued ackAfter,
      // which is then cleared so it goes out once.
      const bool first = it->sends == 0;
      DeviceSend(d, it->iface, it->bytes, false, first ? FrameFate::kApplied : FrameFate::kResent, it->chunkIndex);
      if (first) {
        for (int k = 0; k < d.cfg.faults.duplicateReplies; ++k)
          DeviceSend(d, it->iface, it->bytes, false, FrameFate::kResent, it->chunkIndex);
        if (!it->ackAfter.empty()) {
          DeviceSend(d, it->iface, it->ackAfter, true, FrameFate::kApplied, it->chunkIndex, it->ackAfterLate);
          it->ackAfter.clear();
        }
      }
      ++it->sends;
      // At least 1 ms, so a zero wait cannot resend on every pass of the loop.
      it->next = now + milliseconds(std::max(1, d.cfg.replyResendWaitMs));
      ++it;
    }
  }

  // ---- the device's values -------------------------------------------------------------------

  static std::vector<uint8_t> LE(uint64_t v, int n) {
    // The low n bytes of v, least significant first, e.g. LE(0x1234, 2) gives {0x34, 0x12}.
    std::vector<uint8_t> out;
    for (int i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return out;
  }

  // The data of a RID as a read reply carries it; false when the device does not know it.
  bool ValueOf(const Device& d, uint16_t rid, std::vector<uint8_t>* data) {
    // extraRids is searched first, so configured or written values override the built-in fields
    // for the same RID.
    const DeviceConfig& c = d.cfg;
    for (const auto& [r, bytes] : c.extraRids)
      if (r == rid) {
        *data = bytes;
        return true;
      }
    // Each helper reports an unset optional as unknown and leaves *data untouched.
    auto u16 = [&](const std::optional<uint16_t>& v) {
      if (!v) return false;
      *data = LE(*v, 2);
      return true;
    };
    auto u32 = [&](const std::optional<uint32_t>& v) {
      if (!v) return false;
      *data = LE(*v, 4);
      return true;
    };
    auto chars = [&](const std::optional<std::string>& v) {
      if (!v) return false;
      data->assign(v->begin(), v->end());
      return true;
    };
    switch (rid) {
      case kRidIpAddress:
        return u32(c.ipAddress);
      case kRidIpAssigning:
        return u16(c.ipAssigning);
      case kRidDeviceWordA:
        return u16(c.deviceWordA);
      case kRidDeviceWordB:
        return u16(c.deviceWordB);
      case kRidLinkQuality:
        return u16(c.linkQuality);
      case kRidInDownloadMode:
        // Answered only when reportDownloadModeRid is set, as 1 or 0 in two bytes.
        if (!c.reportDownloadModeRid) return false;
        *data = LE(d.downloadMode ? 1 : 0, 2);
        return true;
      case kRidHwVersionMajor:
        return u32(c.hwMajor);
      case kRidHwVersionMinor:
        return u32(c.hwMinor);
      case kRidFwVersionMajor:
        return u32(c.fwMajor);
      case kRidFwVersionMinor:
        return u32(c.fwMinor);
      case kRidBootVersionMajor:
        return u32(c.bootMajor);
      case kRidBootVersionMinor:
        return u32(c.bootMinor);
      case kRidFwDate:
        return chars(c.fwDate);
      case kRidDeviceText:
        return chars(c.deviceText);
      case kRidDeviceName:
        // A two-byte length, then the characters, e.g. "ab" gives {2, 0, 'a', 'b'}.
        if (!c.name) return false;
        *data = LE(c.name->size(), 2);
        data->insert(data->end(), c.name->begin(), c.name->end());
        return true;
      default:
        return false;
    }
  }

  // A discovery request with an override returns that payload whole. Its other records are not
  // answered and *unknown is not set.
  std::vector<uint8_t> AnswerRead(const Device& d, const std::vector<wire::Record>& records, bool* unknown) {
    bool discovery = false;
    for (const auto& r : records)
      if (r.rid == kRidDiscoverFilter) discovery = true;
    if (discovery && d.cfg.discoveryPayloadOverride) return *d.cfg.discoveryPayloadOverride;
    std::vector<uint8_t> payload;
    for (const auto& r : records) {
      // Records with a lengthWord of 1 carry a RID and no data; only these request a value.
      if (r.lengthWord != 1) continue;  // only RID-only records ask for a value
      // A query RID with a queryCodes entry is answered with that code, or left out when the code
      // is negative. Without an entry, kV16 answers code 1, kOlderCodeZero answers 0, and other
      // protocols answer nothing. RID R with code 3 gives {R low, R high, 3, 0}.
      if (IsQueryRid(r.rid)) {
        const auto given = d.cfg.queryCodes.find(r.rid);
        if (given != d.cfg.queryCodes.end()) {
          if (given->second >= 0) {
            std::vector<uint8_t> rec = LE(r.rid, 2);
            auto code = LE(static_cast<uint16_t>(given->second), 2);
            rec.insert(rec.end(), code.begin(), code.end());
            wire::AppendRecord(payload, kRidSupportedRids, rec);
          }
        } else if (d.cfg.protocol == QueryAnswer::kV16 || d.cfg.protocol == QueryAnswer::kOlderCodeZero) {
          std::vector<uint8_t> rec = LE(r.rid, 2);
          auto code = LE(d.cfg.protocol == QueryAnswer::kV16 ? 1 : 0, 2);
          rec.insert(rec.end(), code.begin(), code.end());
          wire::AppendRecord(payload, kRidSupportedRids, rec);
        }
        continue;
      }
      std::vector<uint8_t> data;
      // An unknown RID adds nothing to the payload. It only sets *unknown, which may mark the
      // reply's code.
      if (ValueOf(d, r.rid, &data))
        wire::AppendRecord(payload, r.rid, data);
      else
        *unknown = true;
    }
    return payload;
  }

  // ---- downloads -----------------------------------------------------------------------------

  void StoreFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    // Nothing is written without a storeDir. An existing file of the same name is truncated.
    if (opt.storeDir.empty()) return;
    std::ofstream out(opt.storeDir + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  // neverLeaveDownloadMode suppresses restarts. A later call replaces the time an earlier one set.
  void ScheduleRestart(Device& d, int delayMs) {
    if (d.cfg.faults.neverLeaveDownloadMode) return;
    d.restartAt = Clock::now() + milliseconds(delayMs);
  }

  // A device that is not in download mode only loses its scheduled restart.
  void Restart(Device& d) {
    d.restartAt.reset();
    if (!d.downloadMode) return;
    d.downloadMode = false;
    d.current = Current::kNone;
    ++d.stats.restarts;
    // Only a whole image changes the firmware version: fwVersionAfterRestart when configured,
    // otherwise the version from the image's header.
    if (d.wholeImage) {
      const auto version = d.cfg.fwVersionAfterRestart ? *d.cfg.fwVersionAfterRestart : *d.wholeImage;
      d.cfg.fwMajor = version.first;
      d.cfg.fwMinor = version.second;
    }
    d.wholeImage.reset();
  }

  // Whether a request brings the configured power loss with it.
  bool PowerGoesWith(Device& d, uint8_t cls, const std::vector<wire::Record>& records) {
    const auto& loss = d.cfg.faults.powerLoss;
    if (!loss || d.powerLost || cls != kClassWrite) return false;
    for (const auto& r : records)
      if (r.rid == loss->atRid) return ++d.powerLossCommands == loss->occurrence;
    return false;
  }

  // Whether a frame is the one DeviceFaults::onFrame waits for; counts it when it is of the kind.
  bool HookedFrame(Device& d, const wire::Parsed& req) {
    const auto& hook = d.cfg.faults.onFrame;
    if (!hook || d.hookedFrames >= hook->occurrence) return false;
    const uint8_t cls = req.type & 7;
    if (hook->frameClass >= 0 && cls != hook->frameClass) return false;
    if (hook->rid) {
      const auto& p = req.payload;
      if ((cls != kClassRead && cls != kClassWrite) || p.size() < 4 || U16(p, 2) != *hook->rid) return false;
    }
    if (d.hookedLabel == req.label) return false;
    d.hookedLabel = req.label;
    return ++d.hookedFrames == hook->occurrence;
  }

  // Everything the device held in memory goes with the power; what it received stays recorded.
  void PowerOff(Device& d) {
    d.powerLost = true;
    ++d.stats.powerLosses;
    d.darkUntil = Clock::now() + milliseconds(std::max(0, d.cfg.faults.powerLoss->darkMs));
    d.downloadMode = false;
    d.current = Current::kNone;
    d.chunkIndex = 0;
    d.wholeImage.reset();
    d.seen.clear();
    d.pending.clear();
    d.delayedAcks.clear();
    d.deferredIn.clear();
    d.busyUntil.reset();
    d.enterAt.reset();
    d.restartAt.reset();
  }

  // The device comes back in the mode backInDownloadMode gives. The rest was already reset by
  // PowerOff.
  void PowerOn(Device& d) {
    d.darkUntil.reset();
    d.downloadMode = d.cfg.faults.powerLoss->backInDownloadMode;
  }

  // The software version a container's header carries (bytes 0x18 and 0x1C, little-endian).
  static std::pair<uint32_t, uint32_t> HeaderVersion(const std::vector<uint8_t>& bytes, size_t at) {
    // Two consecutive 32-bit values, at `at` and at at+4. Either reads 0 when the bytes run short.
    return {U32(bytes, at), U32(bytes, at + 4)};
  }

  // Records are applied in their order, so one write can carry several commands and values.
  void ApplyWrite(Device& d, const wire::Parsed& req, const std::vector<wire::Record>& records) {
    for (const auto& r : records) {
      if (r.rid == kRidEnterDownloadMode) {
        ++d.stats.enterDownloadCommands;
        // Only value 1, sent while not yet in download mode, schedules entry after
        // enterDownloadDelayMs. The mode does not change here.
        if (U16(r.data, 0) == 1 && !d.downloadMode && !d.cfg.faults.neverEnterDownloadMode)
          d.enterAt = Clock::now() + milliseconds(d.cfg.enterDownloadDelayMs);
        continue;
      }
      // A plain value replaces any earlier one for the RID, so a later read returns what was
      // written.
      if (!IsDownloadRid(r.rid)) {
        auto& extra = d.cfg.extraRids;
        auto it = std::find_if(extra.begin(), extra.end(), [&](auto& e) { return e.first == r.rid; });
        if (it != extra.end())
          it->second = r.data;
        else
          extra.emplace_back(r.rid, r.data);
        continue;
      }
      if (!d.downloadMode) {
        ++d.stats.notInDownloadMode;
        continue;
      }
      switch (r.rid) {
        // Announced size from data bytes 0..3, mode from bytes 4..5. Opening a transfer cancels a
        // scheduled restart and any whole image recorded so far.
        case kRidStartVkdDownload: {
          V16Transfer t;
          t.announcedSize = U32(r.data, 0);
          t.mode = U16(r.data, 4);
          d.dl.v16.push_back(std::move(t));
          d.current = Current::kV16;
          d.chunkIndex = 0;
          d.restartAt.reset();
          d.wholeImage.reset();
          break;
        }
        case kRidDownloadVkdChunk: {
          // A chunk without an open v16 transfer is counted as an anomaly. It is not stored and
          // does not advance chunkIndex.
          if (d.current != Current::kV16 || d.dl.v16.empty()) {
            ++d.stats.protocolAnomalies;
            break;
          }
          V16Transfer& t = d.dl.v16.back();
          const uint32_t offset = U32(r.data, 0);
          const uint16_t n = U16(r.data, 4);
          // The chunk's bytes follow its count; the length word of an odd chunk is half a word
          // short, so the count, not the length word, says how many there are.
          const size_t from = r.offset + 10;
          const size_t avail = req.payload.size() > from ? req.payload.size() - from : 0;
          const size_t take = std::min<size_t>(n, avail);
          // The expected length word is (n + 8) / 2, e.g. 7 for n = 7 and 8 for n = 8. A payload
          // shorter than the count also counts as an anomaly.
          if (take != n || r.lengthWord != (n + 8) / 2) ++d.stats.protocolAnomalies;
          uint32_t expected = 0;
          // The next expected offset is the last chunk's offset plus its count plus 1, e.g. 101
          // after a chunk at 0 of 100 bytes. The first chunk is expected at 0.
          if (!t.chunks.empty()) expected = t.chunks.back().first + t.chunks.back().second + 1;
          if (offset != expected) ++d.stats.protocolAnomalies;
          t.chunks.emplace_back(offset, n);
          // Only the bytes actually present are stored, while the chunk list keeps the announced
          // count.
          if (take > 0) t.data.insert(t.data.end(), req.payload.begin() + from, req.payload.begin() + from + take);
          ++d.chunkIndex;
          break;
        }
        case kRidEndDownload: {
          const uint16_t v = U16(r.data, 0);
          // Every end value is recorded, even when no transfer is open.
          d.dl.endValues.push_back(v);
          if (d.current == Current::kV16 && !d.dl.v16.empty()) {
            const V16Transfer& t = d.dl.v16.back();
            // The whole container, its header first.
            if (v == 0 && t.data.size() == t.announcedSize && t.data.size() >= 0x20)
              d.wholeImage = HeaderVersion(t.data, 0x18);
            d.dl.v16.back().endValue = v;
            StoreFile(d.cfg.mac.Text() + "-v16-" + std::to_string(++d.v16Stored) + ".bin", d.dl.v16.back().data);
          } else if (d.current == Current::kOlder && !d.dl.sections.empty()) {
            OlderSection& s = d.dl.sections.back();
            s.endValue = v;
            // Names look like the MAC's text followed by "-3-image" or "-3-cne".
            const std::string base = d.cfg.mac.Text() + "-" + std::to_string(++d.sectionsStored) +
                                     (s.rid == kRidStartCneDownload ? "-cne" : "-image");
            StoreFile(base + ".bin", s.data);
            StoreFile(base + ".start", s.startData);
            // The start record carries the header from its byte 0x08 on.
            if (v == 0 && s.rid == kRidStartImageDownload && s.startData.size() >= 0x18)
              d.wholeImage = HeaderVersion(s.startData, 0x18 - 0x08);
            // The older protocol has no start command: a device restarts after a successful
            // image section, and after a CNE section only when no image section follows it.
            if (v == 0)
              ScheduleRestart(d, s.rid == kRidStartImageDownload ? d.cfg.restartDelayMs
                                                                 : d.cfg.restartDelayMs + d.cfg.cneIdleRestartMs);
          }
          // Any end closes the open transfer or section, whatever its value.
          d.current = Current::kNone;
          break;
        }
        // Counted and a restart scheduled, whatever transfer is open.
        case kRidStartImage:
          ++d.dl.startImageCount;
          ScheduleRestart(d, d.cfg.restartDelayMs);
          break;
        case kRidStartCneDownload:
        // A new section resets the chunk count and cancels a pending restart, so an image section
        // following a CNE section replaces the CNE restart. Only an image start discards the
        // recorded whole image.
        case kRidStartImageDownload: {
          OlderSection s;
          s.rid = r.rid;
          s.startData = r.data;
          if (r.rid == kRidStartImageDownload) d.wholeImage.reset();
          d.dl.sections.push_back(std::move(s));
          d.current = Current::kOlder;
          d.chunkIndex = 0;
          d.restartAt.reset();
          break;
        }
      }
    }
  }

  // Download data goes only to the last open older section. The raw payload is appended and its
  // payloadLength is kept per frame.
  void ApplyData(Device& d, const wire::Parsed& req) {
    if (!d.downloadMode) {
      ++d.stats.notInDownloadMode;
      return;
    }
    if (d.current != Current::kOlder || d.dl.sections.empty()) {
      ++d.stats.protocolAnomalies;
      return;
    }
    OlderSection& s = d.dl.sections.back();
    s.data.insert(s.data.end(), req.payload.begin(), req.payload.end());
    s.frameSizes.push_back(req.payloadLength);
    ++d.chunkIndex;
  }

  // The chunk index a frame would take, or -1 when it carries no chunk.
  int ChunkIndexOf(const Device& d, const wire::Parsed& req, const std::vector<wire::Record>& records) {
    if (!d.downloadMode) return -1;
    if ((req.type & 7) == kClassDownloadData) return d.current == Current::kOlder ? d.chunkIndex : -1;
    if ((req.type & 7) == kClassWrite && !records.empty() && records[0].rid == kRidDownloadVkdChunk)
      return d.current == Current::kV16 ? d.chunkIndex : -1;
    return -1;
  }

  // ---- receiving -----------------------------------------------------------------------------

  Seen& FindSeen(Device& d, const wire::Parsed& req, Clock::time_point now) {
    const uint8_t cls = req.type & 7;
    const auto window = milliseconds(d.cfg.duplicateWindowMs);
    while (!d.seen.empty() && now - d.seen.front().last > window) d.seen.pop_front();
    for (auto& s : d.seen)
      if (s.requester == req.origin && s.label == req.label && s.cls == cls && s.payload == req.payload &&
          now - s.last <= window)
        return s;
    Seen s;
    s.requester = req.origin;
    s.label = req.label;
    s.cls = cls;
    s.payload = req.payload;
    d.seen.push_back(std::move(s));
    while (d.seen.size() > 64) d.seen.pop_front();
    return d.seen.back();
  }

  // Checks run in a fixed order: power, ack match, hook, input loss, ack, silence, refusal and
  // ignore scans, first sends, power loss, duplicate, chunk failure, then apply and answer. Each
  // path logs the incoming frame exactly once through finish.
  void HandleForDevice(Device& d, const std::string& ifname, const std::vector<uint8_t>& frame,
                       const wire::Parsed& req) {
    const auto now = Clock::now();
    const auto& f = d.cfg.faults;
    FrameRecord rec = MakeRecord(FrameDir::kIn, ifname, d.cfg.mac, frame, req);
    ++d.stats.received;
    auto finish = [&](FrameFate fate) {
      rec.fate = fate;
      Log(std::move(rec));
    };
    // Frames that arrive while dark are counted as received and as ignored. The first one after
    // darkUntil powers the device on.
    if (d.darkUntil) {
      if (*d.darkUntil > now) {
        ++d.stats.ignored;
        return finish(FrameFate::kPowerLost);
      }
      PowerOn(d);
    }
    const uint8_t cls = req.type & 7;
    const auto records =
        (cls == kClassRead || cls == kClassWrite) ? wire::ParseRecords(req.payload) : std::vector<wire::Record>{};
    // An acknowledgement belongs to the reply it acknowledges; a request sent again to the chunk
    // its first send carried.
    Seen* seenBefore = nullptr;
    auto acked = d.pending.end();
    // An ack matches the first pending reply with its label and sender that has already gone out
    // at least once.
    if (cls == kClassAck) {
      for (auto it = d.pending.begin(); it != d.pending.end(); ++it)
        if (it->label == req.label && it->requester == req.origin && it->sends > 0) {
          acked = it;
          rec.chunkIndex = it->chunkIndex;
          break;
        }
    } else {
      // The Seen entry is created before the loss checks, so a dropped request still leaves an
      // entry, with copies left at 0.
      seenBefore = &FindSeen(d, req, now);
      // A request already applied, or failed for good, keeps its chunk in the log. Otherwise the
      // record gets the chunk it would take.
      rec.chunkIndex =
          (seenBefore->applied || seenBefore->ignoredForGood) ? seenBefore->chunkIndex : ChunkIndexOf(d, req, records);
    }
    // The hook runs even when the frame is dropped afterwards, and it is counted before the drop
    // decision.
    if (HookedFrame(d, req)) {
      if (f.onFrame->hook) f.onFrame->hook();
      if (f.onFrame->drop) {
        ++d.stats.droppedIn;
        return finish(FrameFate::kDropped);
      }
    }
    // dropIn sees the record with its chunk index filled in.
    if ((f.dropIn && f.dropIn(rec)) || Draw(d, f.dropReceived)) {
      ++d.stats.droppedIn;
      return finish(FrameFate::kDropped);
    }
    // An ack lost before this point leaves its reply pending, so the reply is sent again.
    if (cls == kClassAck) {
      ++d.stats.acksReceived;
      if (acked != d.pending.end()) d.pending.erase(acked);
      return finish(FrameFate::kAckReceived);
    }
    if (f.silent) {
      ++d.stats.ignored;
      return finish(FrameFate::kIgnored);
    }
    // Never null here, since every frame that is not an ack got a Seen entry.
    Seen& seen = *seenBefore;
    ++seen.copies;
    seen.last = now;
    bool noReply = false, refused = false;
    // Refusal and noReply collect over all records. A RID that ignores the request ends handling
    // at once, even after a refusal was found.
    for (const auto& r : records) {
      if (f.refuseRids.count(r.rid) ||
          (cls == kClassWrite && (f.refuseWriteRids.count(r.rid) || (f.refuseV16Commands && IsV16CommandRid(r.rid)))))
        refused = true;
      if (f.ignoreRequestsWithRid.count(r.rid) ||
          (cls == kClassRead && IsQueryRid(r.rid) && d.cfg.protocol == QueryAnswer::kIgnore)) {
        ++d.stats.ignored;
        return finish(FrameFate::kIgnored);
      }
      if (f.noReplyToRequestsWithRid.count(r.rid) ||
          (cls == kClassRead && IsQueryRid(r.rid) && d.cfg.protocol == QueryAnswer::kNoReply))
        noReply = true;
    }
    // With ignoreFirstSends 2 the first two copies are ignored and the third is handled. After a
    // kNoAck failure every copy is ignored.
    if (seen.copies <= f.ignoreFirstSends || seen.ignoredForGood) {
      ++d.stats.ignored;
      return finish(FrameFate::kIgnored);
    }
    // Copies of an applied request do not count toward the power loss. Without answeredFirst the
    // power goes before anything is applied or acknowledged.
    const bool powerGoes = !seen.applied && PowerGoesWith(d, cls, records);
    if (powerGoes && !f.powerLoss->answeredFirst) {
      PowerOff(d);
      ++d.stats.ignored;
      return finish(FrameFate::kPowerLost);
    }

    // A duplicate is acknowledged again but not applied again. Its earlier replies are resent only
    // with answerDuplicates.
    if (seen.applied) {
      ++d.stats.duplicates;
      rec.chunkIndex = seen.chunkIndex;
      finish(FrameFate::kDuplicate);
      SendAck(d, ifname, BuildAck(d, req), FrameFate::kResent, seen.chunkIndex);
      if (f.answerDuplicates)
        for (const auto& reply : seen.replies) DeviceSend(d, ifname, reply, false, FrameFate::kResent, seen.chunkIndex);
      return;
    }

    // A chunk chosen to fail.
    std::optional<ChunkFailure> fail;
    const int chunk = ChunkIndexOf(d, req, records);
    seen.chunkIndex = chunk;
    // A failure is used at most failChunkTimes times. After a kNoAck failure every copy within the
    // window is ignored, so only a request with a new label or payload can carry the chunk again.
    if (chunk >= 0 && chunk == f.failChunkIndex && d.chunkFailuresUsed < f.failChunkTimes) {
      ++d.chunkFailuresUsed;
      fail = f.failChunkHow;
      if (*fail == ChunkFailure::kNoAck) {
        seen.ignoredForGood = true;
        ++d.stats.ignored;
        return finish(FrameFate::kIgnored);
      }
    }

    // A chunk failed with a response code also counts as applied, so its copies become duplicates.
    // The write or data is not applied, and chunkIndex does not advance.
    seen.applied = true;
    ++d.stats.applied;
    rec.fate = FrameFate::kApplied;
    // replyDelayFor sees the record already marked applied, before finish moves it into the log.
    const int holdMs = f.replyDelayFor ? f.replyDelayFor(rec) : 0;
    finish(FrameFate::kApplied);

    // Now and then the device is busy with a frame: its acknowledgement and reply go out late, and
    // what arrives meanwhile waits.
    int lateMs = 0;
    ++d.ackedFrames;
    // lateAckEvery 5 with seed 0 makes every fifth applied frame late; the seed shifts which ones.
    if (f.lateAckEvery > 0 && (d.ackedFrames + f.seed) % static_cast<uint64_t>(f.lateAckEvery) == 0) {
      lateMs = std::max(1, f.lateAckMs);
      ++d.stats.lateAcks;
    }

    // Acknowledgement and reply carry the mode the frame met; changes of mode come later.
    std::vector<uint8_t> ack = BuildAck(d, req);
    std::optional<std::vector<uint8_t>> reply;
    // A chunk failure of any kind other than kResponseCode sends only the acknowledgement.
    if (fail) {
      if (*fail == ChunkFailure::kResponseCode) reply = BuildReply(d, req, {}, f.failChunkResponseCode);
    } else if (refused) {
      if (!noReply) reply = BuildReply(d, req, {}, f.refuseResponseCode);
    } else {
      std::vector<uint8_t> payload;
      uint8_t rc = 0;
      if (cls == kClassRead) {
        bool unknown = false;
        payload = AnswerRead(d, records, &unknown);
        // With flagUnknownReadRids, a read that holds any unknown RID replies with code 0x08.
        if (unknown && f.flagUnknownReadRids) rc = 0x08;
      } else if (cls == kClassWrite) {
        ApplyWrite(d, req, records);
      } else if (cls == kClassDownloadData) {
        ApplyData(d, req);
      }
      // Classes numbered up to kClassWrite, and download data, get a reply unless noReply is set.
      // Other classes only get the acknowledgement.
      if (cls <= kClassWrite || cls == kClassDownloadData) {
        if (!noReply) reply = BuildReply(d, req, payload, rc);
      }
    }

    // With replyBeforeAck the ack rides in the pending reply and leaves right after the reply's
    // first send.
    if (f.replyBeforeAck && reply) {
      StartReply(d, ifname, req, std::move(*reply), std::move(ack), &seen, lateMs, holdMs);
    } else {
      SendAck(d, ifname, std::move(ack), FrameFate::kApplied, seen.chunkIndex, lateMs);
      if (reply) StartReply(d, ifname, req, std::move(*reply), {}, &seen, lateMs, holdMs);
    }
    // Not before the acknowledgement and the reply are due: they go out before what waits.
    if (lateMs > 0) d.busyUntil = Clock::now() + milliseconds(lateMs);
    // Only reached here when enterAt was due at once. Otherwise RunTimers switches the mode later.
    if (d.enterAt && *d.enterAt <= Clock::now()) {
      d.enterAt.reset();
      d.downloadMode = true;
    }
    // What was due at once has gone out; the power takes the rest.
    if (powerGoes) PowerOff(d);
  }

  // Frames whose bytes 14..21 do not hold the fixed snap header are dropped here without any log
  // record.
  void HandleFrame(const Iface& iface, const uint8_t* data, size_t len) {
    wire::Parsed p;
    const bool snap = len >= 22 && data[14] == 0xAA && data[15] == 0xAA && data[16] == 0x03 && data[17] == 0x00 &&
                      data[18] == 0x07 && data[19] == 0xF5 && data[20] == 0 && data[21] == 0;
    if (!snap) return;
    std::vector<uint8_t> frame(data, data + len);
    const bool ok = wire::ParseFrame(data, len, &p);
    const Mac disc = Mac::Discovery();
    bool any = false;
    // Every device on the interface that the frame addresses handles it, so a discovery frame
    // reaches all of them.
    for (auto& [mac, d] : devices) {
      if (std::find(d.cfg.interfaces.begin(), d.cfg.interfaces.end(), iface.name) == d.cfg.interfaces.end()) continue;
      const auto& f = d.cfg.faults;
      bool mine = p.dst == mac || p.dst == disc;
      // Acknowledgements of replies sent under another MAC come back to that MAC.
      if (!mine && (p.type & 7) == kClassAck)
        mine = (f.replyFromMac && p.dst == *f.replyFromMac) || (f.ackFromMac && p.dst == *f.ackFromMac);
      if (!mine) continue;
      any = true;
      // Once anything is queued, later frames queue behind it even after busyUntil has passed, so
      // RunDeferred handles them in arrival order. Malformed frames are never queued.
      if (ok && (d.busyUntil || !d.deferredIn.empty())) {
        d.deferredIn.push_back({iface.name, frame, p});
        continue;
      }
      if (!ok) {
        FrameRecord r = MakeRecord(FrameDir::kIn, iface.name, mac, frame, p);
        r.fate = FrameFate::kMalformed;
        ++d.stats.received;
        Log(std::move(r));
        continue;
      }
      HandleForDevice(d, iface.name, frame, p);
    }
    // A frame no device claimed is logged once, with an empty device MAC.
    if (!any) {
      FrameRecord r = MakeRecord(FrameDir::kIn, iface.name, Mac{}, frame, p);
      r.fate = ok ? FrameFate::kNotForDevice : FrameFate::kMalformed;
      Log(std::move(r));
    }
  }

  // ---- the thread ----------------------------------------------------------------------------

  void RunTimers() {
    // Within each device, the order is power-on, download entry, restart, delayed acks, pending
    // replies, then deferred frames. Answers that are due go out before any waiting frame is
    // handled. A dark device skips everything.
    const auto now = Clock::now();
    for (auto& [mac, d] : devices) {
      if (d.darkUntil) {
        if (*d.darkUntil > now) continue;
        PowerOn(d);
      }
      if (d.enterAt && *d.enterAt <= now) {
        d.enterAt.reset();
        d.downloadMode = true;
      }
      if (d.restartAt && *d.restartAt <= now) Restart(d);
      RunDelayedAcks(d, now);
      RunPending(d, now);
      RunDeferred(d, now);
    }
  }

  // Once the device is no longer busy, the frames that waited are handled in their order (one of
  // them may make it busy again). The same now as the timers before: what was due by the end of
  // the busy time has gone out.
  void RunDeferred(Device& d, Clock::time_point now) {
    // The busy time ends only when it has passed by the same now the timers used.
    if (d.busyUntil && *d.busyUntil <= now) d.busyUntil.reset();
    while (!d.busyUntil && !d.deferredIn.empty()) {
      auto in = std::move(d.deferredIn.front());
      d.deferredIn.pop_front();
      // Handling a frame can make the device busy again, which stops the loop with the remaining
      // frames still waiting.
      HandleForDevice(d, in.iface, in.frame, in.parsed);
    }
  }

  // The earliest deadline of any device, in whole milliseconds plus one, so the poll does not wake
  // just before it. 2.4 ms gives 2 + 1 = 3. A passed deadline clamps to 0, and no deadline waits
  // 1000 ms.
  int NextTimeoutMs() {
    std::optional<Clock::time_point> next;
    auto consider = [&](Clock::time_point t) {
      if (!next || t < *next) next = t;
    };
    for (auto& [mac, d] : devices) {
      if (d.enterAt) consider(*d.enterAt);
      if (d.restartAt) consider(*d.restartAt);
      if (d.darkUntil) consider(*d.darkUntil);
      if (!d.delayedAcks.empty()) consider(d.delayedAcks.front().when);
      if (d.busyUntil) consider(*d.busyUntil);
      for (auto& p : d.pending) consider(p.next);
    }
    if (!next) return 1000;
    auto ms = std::chrono::duration_cast<milliseconds>(*next - Clock::now()).count() + 1;
    return static_cast<int>(std::clamp<long long>(ms, 0, 1000));
  }

  // mu is held except during poll, so public calls and Wake run while the thread waits. The poll
  // set is rebuilt on each pass to include newly opened sockets.
  void Loop() {
    std::vector<uint8_t> buf(65536);
    std::unique_lock<std::mutex> lock(mu);
    while (!stopping) {
      std::vector<pollfd> fds;
      fds.push_back({wakeFd, POLLIN, 0});
      for (auto& i : ifaces) fds.push_back({i.fd, POLLIN, 0});
      const int timeout = NextTimeoutMs();
      lock.unlock();
      ::poll(fds.data(), fds.size(), timeout);
      lock.lock();
      // Checked again after poll, because Stop sets it while the thread is waiting.
      if (stopping) break;
      // Reading the eventfd resets its counter, so the next poll does not return at once.
      if (fds[0].revents & POLLIN) {
        uint64_t v;
        [[maybe_unused]] ssize_t n = ::read(wakeFd, &v, sizeof v);
      }
      for (size_t k = 1; k < fds.size(); ++k) {
        // An interface that went down or away leaves an error on its socket: taken, it no longer
        // wakes the poll at once.
        if (fds[k].revents & POLLERR) {
          int error = 0;
          socklen_t size = sizeof error;
          ::getsockopt(fds[k].fd, SOL_SOCKET, SO_ERROR, &error, &size);
        }
        if (!(fds[k].revents & POLLIN)) continue;
        const Iface iface = ifaces[k - 1];
        // At most 256 frames per socket per pass, so timers and the other interfaces get their
        // turn. A negative result, including an empty queue, ends the burst.
        for (int burst = 0; burst < 256; ++burst) {
          sockaddr_ll from{};
          socklen_t fromLen = sizeof from;
          ssize_t n = ::recvfrom(iface.fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
          if (n < 0) break;
          // Skips the simulator's own sends and frames from other interfaces.
          if (from.sll_pkttype == PACKET_OUTGOING || from.sll_ifindex != iface.ifindex) continue;
          HandleFrame(iface, buf.data(), static_cast<size_t>(n));
        }
      }
      RunTimers();
    }
  }
};

// ---- public interface --------------------------------------------------------------------------

DeviceSimulator::DeviceSimulator(SimulatorOptions options) : impl_(std::make_unique<Impl>()) {
  // Options are fixed from here on. Devices and sockets come later.
  impl_->opt = std::move(options);
}

// Stops and joins the thread before impl_ is destroyed.
DeviceSimulator::~DeviceSimulator() { Stop(); }

// A MAC already in use fails. While running, the device's interfaces open first; if one fails, the
// device is not added but sockets opened before it stay open.
bool DeviceSimulator::AddDevice(const DeviceConfig& config, std::string* why) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  if (impl_->devices.count(config.mac)) {
    if (why) *why = "a device " + config.mac.DisplayText() + " exists";
    return false;
  }
  if (impl_->running)
    for (const auto& name : config.interfaces)
      if (!impl_->OpenIface(name, why)) return false;
  Impl::Device d;
  d.cfg = config;
  d.downloadMode = config.startInDownloadMode;
  // Seeding from faults.seed makes the random loss decisions repeat from run to run for the same
  // seed.
  d.rng.seed(config.faults.seed);
  impl_->devices.emplace(config.mac, std::move(d));
  return true;
}

// The device's queues and records go with it. Its interfaces' sockets stay open.
bool DeviceSimulator::RemoveDevice(const Mac& mac) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->devices.erase(mac) > 0;
}

// Does nothing when already running. The eventfd is created once and reused after Stop. A failed
// interface leaves no thread running.
bool DeviceSimulator::Start(std::string* why) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  if (impl_->running) return true;
  if (impl_->wakeFd < 0) impl_->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (impl_->wakeFd < 0) {
    if (why) *why = std::string("eventfd: ") + std::strerror(errno);
    return false;
  }
  for (auto& [mac, d] : impl_->devices)
    for (const auto& name : d.cfg.interfaces)
      if (!impl_->OpenIface(name, why)) return false;
  // Cleared so that a Start after Stop runs the loop again.
  impl_->stopping = false;
  impl_->running = true;
  impl_->thread = std::thread([this] { impl_->Loop(); });
  return true;
}

// stopping is set and the thread woken under the lock. The join happens without the lock, since
// the loop must take the lock again to see stopping.
void DeviceSimulator::Stop() {
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    if (!impl_->running) return;
    impl_->stopping = true;
    impl_->Wake();
  }
  impl_->thread.join();
  std::lock_guard<std::mutex> lock(impl_->mu);
  // Sockets stay open until the Impl is destroyed, so a later Start reuses them.
  impl_->running = false;
}

bool DeviceSimulator::Running() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->running;
}

// change runs while mu is held, so it must not call back into this simulator. The MAC is restored
// afterwards, keeping the map key valid.
bool DeviceSimulator::UpdateDevice(const Mac& mac, const std::function<void(DeviceConfig&)>& change) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  auto it = impl_->devices.find(mac);
  if (it == impl_->devices.end()) return false;
  const uint32_t oldSeed = it->second.cfg.faults.seed;
  change(it->second.cfg);
  it->second.cfg.mac = mac;
  // The random sequence restarts only when the seed actually changed.
  if (it->second.cfg.faults.seed != oldSeed) it->second.rng.seed(it->second.cfg.faults.seed);
  if (impl_->running)
    for (const auto& name : it->second.cfg.interfaces)
      if (!impl_->OpenIface(name, nullptr)) return false;
  // The loop recomputes its timeout for any timing the change introduced.
  impl_->Wake();
  return true;
}

// Cancels a scheduled entry or restart. The open transfer and the recorded downloads stay as they
// are.
bool DeviceSimulator::SetDownloadMode(const Mac& mac, bool on) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  auto it = impl_->devices.find(mac);
  if (it == impl_->devices.end()) return false;
  it->second.downloadMode = on;
  it->second.enterAt.reset();
  it->second.restartAt.reset();
  return true;
}

bool DeviceSimulator::InDownloadMode(const Mac& mac) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  auto it = impl_->devices.find(mac);
  return it != impl_->devices.end() && it->second.downloadMode;
}

// Later copies of earlier requests are then treated as new requests and applied again.
void DeviceSimulator::ForgetLabels() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  for (auto& [mac, d] : impl_->devices) d.seen.clear();
}

// The frame goes out as is, through no device's faults, and is not logged.
bool DeviceSimulator::InjectFrame(const std::string& interface, const std::vector<uint8_t>& frame) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->SendRaw(interface, frame);
}

// Returns a copy. An unknown MAC gives zeroed stats.
Stats DeviceSimulator::GetStats(const Mac& mac) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  auto it = impl_->devices.find(mac);
  return it == impl_->devices.end() ? Stats{} : it->second.stats;
}

// Returns a copy. An unknown MAC gives an empty record.
DownloadRecord DeviceSimulator::Download(const Mac& mac) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  auto it = impl_->devices.find(mac);
  return it == impl_->devices.end() ? DownloadRecord{} : it->second.dl;
}

// A snapshot of the log, oldest first.
std::vector<FrameRecord> DeviceSimulator::Frames() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return {impl_->log.begin(), impl_->log.end()};
}

// Counts only what the bounded log still holds.
size_t DeviceSimulator::CountFrames(const std::function<bool(const FrameRecord&)>& pred) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return static_cast<size_t>(std::count_if(impl_->log.begin(), impl_->log.end(), pred));
}

// The predicate is recounted on each Log notification. Returns false if count matching records are
// not present within the timeout; records trimmed from the log no longer count.
bool DeviceSimulator::WaitForFrames(const std::function<bool(const FrameRecord&)>& pred, size_t count,
                                    std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(impl_->mu);
  return impl_->logChanged.wait_for(lock, timeout, [&] {
    return static_cast<size_t>(std::count_if(impl_->log.begin(), impl_->log.end(), pred)) >= count;
  });
}

// Sends no notification, so waiters only recount on the next logged frame.
void DeviceSimulator::ClearFrames() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->log.clear();
}

}  // namespace nep::devsim
