#pragma once
// Device simulator: plays one or more Wireless Audio Adapters on Linux network interfaces through
// its own raw packet sockets, for tests (library nep_devsim, run in a thread of the test process)
// and by hand (program devsim). Its frame code is written on its own, so that a mistake of the
// program's frame layer is not mirrored here.
//
// Usage in a test (inside a private network namespace, after AddVethPair("nep0", "sim0")):
//
//   nep::devsim::DeviceSimulator sim;
//   nep::devsim::DeviceConfig dev;
//   dev.mac = nep::devsim::Mac::Parse("02:00:00:00:00:02");
//   dev.interfaces = {"sim0"};
//   dev.name = "Kitchen";
//   dev.protocol = nep::devsim::QueryAnswer::kV16;
//   sim.AddDevice(dev);
//   ASSERT_TRUE(sim.Start());             // opens the sockets and starts the simulator's thread
//   ... run the program's code on "nep0" ...
//   EXPECT_EQ(sim.CountFrames([](const FrameRecord& f) { return f.IsFromProgram() && ...; }), 6u);
//   auto data = sim.Download(dev.mac);    // what the device received
//   sim.Stop();                           // also done by the destructor
//
// What a device does:
// - Every SNAP frame addressed to it (its MAC, or the discovery address 01:07:F5:00:01:00 for
//   every device on that interface) that is not an acknowledgement is acknowledged at once to the
//   requester (the header's origin MAC), label copied, type FRAME_ACK with bit 7 while the device
//   is in download mode.
// - Read requests (class 0) are answered with one record per RID asked that the device knows
//   (discovery RIDs, values written earlier, RID_SUPPORTED_RIDS for the four download RIDs);
//   unknown RIDs and the discovery filter are left out (no ResponseCode bit is set for them), and
//   the filter's values are not looked at. Write requests (class 1) store the values and run the
//   download commands; download data frames (class 4) feed the older protocol; both are answered
//   with an empty payload. Every reply is class FRAME_RESPONSE (bit 7 in download mode) under the
//   request's label, unicast to the requester: the origin MAC of the request's header (the
//   Ethernet source for the short header). Frames of classes 2 and 5-7 are acknowledged only.
// - A reply that the requester does not acknowledge is sent again after replyResendWaitMs, up to
//   replyResends more times (the bytes of the first send, unchanged).
// - A frame sent again under the same label (same requester, class and payload) is acknowledged
//   again but neither applied nor answered again (unless faults.answerDuplicates); it is counted in
//   Stats::duplicates.
// - Download: RID_ENTER_DOWNLOAD_MODE (value 1) switches to download mode after
//   enterDownloadDelayMs (the reply still goes out in normal mode). V16: RID_START_VKD_DOWNLOAD
//   starts a transfer, RID_DOWNLOAD_VKD_CHUNK appends the chunk's bytes (as many as its count
//   says: the length word of an odd chunk is half a word short; an offset other than the previous
//   offset + count + 1 or a length word other than (count + 8) / 2 is counted in
//   Stats::protocolAnomalies but the chunk is still taken), RID_END_DOWNLOAD ends it,
//   RID_START_IMAGE restarts the device into normal mode after restartDelayMs. Older protocol:
//   RID_START_CNE_DOWNLOAD / RID_START_IMAGE_DOWNLOAD open a section, class-4 frames append their
//   payloads, RID_END_DOWNLOAD closes it; the successful end of an image section restarts the
//   device after restartDelayMs, that of a CNE section after restartDelayMs + cneIdleRestartMs
//   unless a further start record comes first. Download commands that reach a device in
//   normal mode are acknowledged and answered but not applied (counted in Stats::notInDownloadMode).
// - Firmware version: a restart out of download mode that follows a whole image (a V16 transfer
//   of all the bytes its start record announced, or an older image section, closed by
//   RID_END_DOWNLOAD with 0) makes the device report the version that image carries (the
//   container header's software version) or fwVersionAfterRestart; any other restart leaves the
//   version it had. A power loss (DeviceFaults::powerLoss) forgets an image not yet started.
//
// Thread safety: every public member may be called from any thread while the simulator runs. The
// hooks of DeviceFaults run on the simulator's thread with its lock held: they must not call back
// into the simulator.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nep::devsim {

// Frame classes (bits 0-2 of the type byte) and the download-mode flag (bit 7).
enum : uint8_t {
  kClassRead = 0,
  kClassWrite = 1,
  kClassResponse = 2,
  kClassAck = 3,
  kClassDownloadData = 4,
  kTypeInDownloadMode = 0x80,
};

// Record identifiers the devices know.
enum : uint16_t {
  kRidIpAddress = 0x0001,
  kRidIpAssigning = 0x000A,
  kRidDeviceWordA = 0x0010,
  kRidLinkQuality = 0x0011,
  kRidInDownloadMode = 0x0020,
  kRidStartImageDownload = 0x0021,
  kRidFwVersionMinor = 0x0022,
  kRidHwVersionMajor = 0x0023,
  kRidEnterDownloadMode = 0x0024,
  kRidFwDate = 0x0025,
  kRidDeviceText = 0x0026,
  kRidFwVersionMajor = 0x0027,
  kRidHwVersionMinor = 0x0028,
  kRidStartCneDownload = 0x0029,
  kRidBootVersionMinor = 0x0042,
  kRidBootVersionMajor = 0x0047,
  kRidStartImage = 0x0048,
  kRidEndDownload = 0x0049,
  kRidStartVkdDownload = 0x0121,
  kRidDownloadVkdChunk = 0x0122,
  kRidDiscoverFilter = 0x05DD,
  kRidSupportedRids = 0x0600,
  kRidDeviceName = 0xFC0E,
  kRidDeviceWordB = 0xFD43,
};

struct Mac {
  uint8_t b[6] = {0, 0, 0, 0, 0, 0};
  // Accepts "02:00:00:00:00:02", "02-00-...", "020000000002" (any case). Throws
  // std::invalid_argument on anything else.
  static Mac Parse(const std::string& text);
  static Mac Discovery();           // 01:07:F5:00:01:00
  std::string Text() const;         // "020000000002" (upper case, as the program writes it)
  std::string DisplayText() const;  // "02:00:00:00:00:02"
  bool IsZero() const;
  friend bool operator==(const Mac& a, const Mac& b);
  friend bool operator!=(const Mac& a, const Mac& b) { return !(a == b); }
  friend bool operator<(const Mac& a, const Mac& b);
};

// How a device answers the protocol query (a read request for RID_START_VKD_DOWNLOAD,
// RID_DOWNLOAD_VKD_CHUNK, RID_END_DOWNLOAD and RID_START_IMAGE).
enum class QueryAnswer {
  kV16,            // one RID_SUPPORTED_RIDS record per RID asked, code 1
  kOlderCodeZero,  // one RID_SUPPORTED_RIDS record per RID asked, code 0
  kOlderAbsent,    // no RID_SUPPORTED_RIDS records (the reply carries no record for them)
  kNoReply,        // acknowledged, never answered
  kIgnore,         // neither acknowledged nor answered
};

// How a failed chunk fails.
enum class ChunkFailure {
  kNoAck,         // every send of the chunk's label is ignored: no acknowledgement, no reply
  kNoReply,       // acknowledged, not applied, never answered
  kResponseCode,  // acknowledged, not applied, answered with failChunkResponseCode
};

struct FrameRecord;

// The device loses its power when a command arrives: it is dark (frames reaching it are lost,
// fate kPowerLost) for darkMs and then starts again with a fresh state: no transfer open, no label
// seen, no reply pending, the firmware it ran before.
struct PowerLoss {
  uint16_t atRid = kRidEndDownload;  // a write request carrying this RID (its first send)
  int occurrence = 1;                // the n-th such request, counted from 1; the power goes once
  bool answeredFirst = false;        // false: the request is lost; true: it is applied,
                                     // acknowledged and answered, and then the power goes
  int darkMs = 3000;
  bool backInDownloadMode = false;  // as a device whose boot loader finds no image it trusts
};

// Something happens as a frame of a kind arrives from the program: the hook runs (e.g. to take the
// program's adapter, link or raw-access helper away at that moment) and, with drop, the frame is
// lost on the wire (fate kDropped). Only the first send of a label counts: the re-sends of a frame
// already counted are not counted again.
struct FrameHook {
  int frameClass = -1;          // the frame's class (kClassRead, kClassWrite, ...); -1: any
  std::optional<uint16_t> rid;  // the RID of the payload's first record; unset: any
  int occurrence = 1;           // the n-th such frame, counted from 1; the hook runs once
  std::function<void()> hook;   // may be empty
  bool drop = true;
};

// Per-device misbehaviour. Defaults: a well-behaved device.
struct DeviceFaults {
  // Ignore (no acknowledgement, no processing) the first N sends of every label; the next send
  // of the label is taken as its first. A large value gives a device that never acknowledges.
  int ignoreFirstSends = 0;
  // Stay silent: neither acknowledge nor answer anything (discovery included).
  bool silent = false;
  // Send the reply before the acknowledgement.
  bool replyBeforeAck = false;
  // Acknowledge without bit 7 even in download mode.
  bool ackWithoutDownloadBit = false;
  // Replies carry the request's label plus this (e.g. -1: an older label). 0: the request's label.
  int replyLabelDelta = 0;
  // Replies (Ethernet source and origin) come from this MAC instead of the device's own.
  std::optional<Mac> replyFromMac;
  // Acknowledgements come from this MAC instead of the device's own.
  std::optional<Mac> ackFromMac;
  // ResponseCode byte of every reply (acknowledgements always carry 0).
  uint8_t responseCode = 0;
  // The whole type byte of every reply, as sent (no bit 7 is added). Default: class 2 plus bit 7
  // in download mode.
  std::optional<uint8_t> replyTypeByte;
  // Replies and acknowledgements in the short header (variant 0) instead of variant 8.
  bool sendVariant0 = false;
  // Pad frames the device sends with zeros up to the Ethernet minimum of 60 bytes (the 802.3
  // length field still gives the unpadded length).
  bool padShortFrames = false;
  // Wait this long before a reply goes out (the acknowledgement is not delayed).
  int replyDelayMs = 0;
  // Wait longer before the reply to one frame goes out: the hook sees the frame as taken (fate
  // kApplied, with its chunkIndex) and gives the wait in milliseconds (at most replyDelayMs counts).
  // E.g. to hold back the reply of chunk 5 while its acknowledgement goes out at once:
  //   faults.replyDelayFor = [](const FrameRecord& f) { return f.chunkIndex == 5 ? 600 : 0; };
  std::function<int(const FrameRecord&)> replyDelayFor;
  // Wait this long before an acknowledgement goes out; the reply follows it (unless
  // replyBeforeAck), so a late acknowledgement also holds its reply back.
  int ackDelayMs = 0;
  // Send every reply this many extra times at once (duplicated frames on the wire).
  int duplicateReplies = 0;
  // Now and then a late acknowledgement, as from a device busy writing its flash: when above 0,
  // the device is busy for lateAckMs with every lateAckEvery-th frame it applies (counted from 1,
  // those whose count plus seed is a multiple of lateAckEvery). That frame's acknowledgement goes
  // out only then (FrameRecord::late, Stats::lateAcks), its reply behind it, and the frames that
  // arrive meanwhile (a re-send of that frame among them) are handled after them, in order.
  int lateAckEvery = 0;
  int lateAckMs = 150;

  // Seeded loss (and the phase of lateAckEvery). Fractions from 0 to 1; each frame is drawn
  // independently.
  uint32_t seed = 1;
  double dropReceived = 0;  // frames the program sends (dropped before the device sees them)
  double dropReplies = 0;   // each send of a reply, re-sends included
  double dropAcks = 0;      // the device's acknowledgements
  // Deterministic loss: return true to drop. dropIn sees every frame the program sends to this
  // device (its fate still kApplied); dropOut every frame the device is about to send (fate
  // kApplied for the first acknowledgement and first reply of a label, kResent for any later
  // one). Both see the record's
  // chunkIndex, e.g. to lose the acknowledgement and the first reply of chunk 5:
  //   faults.dropOut = [](const FrameRecord& f) {
  //     return f.chunkIndex == 5 && f.fate == FrameFate::kApplied; };
  std::function<bool(const FrameRecord&)> dropIn;
  std::function<bool(const FrameRecord&)> dropOut;

  // Download mode.
  bool neverEnterDownloadMode = false;  // RID_ENTER_DOWNLOAD_MODE is answered but has no effect
  bool neverLeaveDownloadMode = false;  // no restart after start image or end of download

  // Fail the chunk of index failChunkIndex (0-based: the V16 chunk, or the data frame of the
  // older protocol's section, counted from the last start record) for the first failChunkTimes
  // labels that carry it.
  int failChunkIndex = -1;
  int failChunkTimes = 0;
  ChunkFailure failChunkHow = ChunkFailure::kNoAck;
  uint8_t failChunkResponseCode = 0x01;

  // Answer a duplicate (same label re-sent) again with the stored reply.
  bool answerDuplicates = false;

  // Requests that carry one of these RIDs are ignored entirely (no acknowledgement, no reply),
  // or acknowledged and never answered.
  std::set<uint16_t> ignoreRequestsWithRid;
  std::set<uint16_t> noReplyToRequestsWithRid;
  // Requests that carry one of these RIDs are acknowledged, not applied, and answered with an
  // empty payload and refuseResponseCode.
  std::set<uint16_t> refuseRids;
  uint8_t refuseResponseCode = 0x08;
  // The same for write requests only: a read request for one of these RIDs (the protocol query
  // asks for RID_START_VKD_DOWNLOAD, RID_DOWNLOAD_VKD_CHUNK, RID_END_DOWNLOAD and RID_START_IMAGE)
  // is answered as ever.
  std::set<uint16_t> refuseWriteRids;
  // An older device that knows no V16 command: write requests with RID_START_VKD_DOWNLOAD,
  // RID_DOWNLOAD_VKD_CHUNK or RID_START_IMAGE are refused as refuseRids are (with
  // refuseResponseCode). The protocol query, a read request, is answered as protocol says; with
  // QueryAnswer::kIgnore the device is an older one that ignores it.
  bool refuseV16Commands = false;
  // A read reply sets ResponseCode bit 0x08 when one of the RIDs asked is unknown to the device.
  bool flagUnknownReadRids = false;

  std::optional<PowerLoss> powerLoss;
  std::optional<FrameHook> onFrame;
};

struct DeviceConfig {
  Mac mac;
  std::vector<std::string> interfaces;  // one or more; the device answers on each

  // Identity as discovery reports it. An unset optional: the RID is left out of replies.
  // Records hold 16-bit words: data of odd length (a name, date or text of odd length) is sent
  // with one zero byte behind it, which a reader that takes every data byte sees as a character.
  std::optional<std::string> name = std::string("WAA");  // counted text of RID_DEVICE_NAME
  std::optional<uint32_t> ipAddress = 0x0A01A8C0;        // 192.168.1.10, first octet low
  std::optional<uint16_t> ipAssigning = 0;
  std::optional<uint16_t> deviceWordA = 0x0101;
  std::optional<uint16_t> deviceWordB = 0x0202;
  std::optional<uint16_t> linkQuality = 5;
  std::optional<uint32_t> hwMajor = 2, hwMinor = 1;
  std::optional<uint32_t> fwMajor = 1, fwMinor = 6;
  std::optional<uint32_t> bootMajor = 1, bootMinor = 0;
  std::optional<std::string> fwDate = std::string("20070315");
  std::optional<std::string> deviceText = std::string("Wireless Audio Adapter");
  bool reportDownloadModeRid = true;  // RID_IN_DOWNLOAD_MODE in replies (value 1 in download mode)
  // Any further values (RID -> data bytes), answered to read requests like the above.
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> extraRids;
  // When set, every reply to a read request that carries RID_DISCOVER_FILTER has exactly this
  // payload (for malformed or odd replies).
  std::optional<std::vector<uint8_t>> discoveryPayloadOverride;

  bool startInDownloadMode = false;
  // Firmware version (major, minor) reported after a restart that follows a whole image; unset:
  // the version the image carries.
  std::optional<std::pair<uint32_t, uint32_t>> fwVersionAfterRestart;
  QueryAnswer protocol = QueryAnswer::kV16;
  // Per-RID answers to the protocol query that take the place of what protocol gives for that RID
  // (kV16, kOlderCodeZero, kOlderAbsent): the code of its RID_SUPPORTED_RIDS record, or -1 to
  // leave the RID out of the reply.
  std::map<uint16_t, int> queryCodes;

  // Wait for the acknowledgement of a reply before sending it again: long enough that a program
  // that acknowledges at once on a busy machine does not meet stale re-sends in its next exchange.
  int replyResendWaitMs = 500;
  int replyResends = 3;          // re-sends of an unacknowledged reply
  int enterDownloadDelayMs = 0;  // from the reply to RID_ENTER_DOWNLOAD_MODE to download mode
  int restartDelayMs = 1000;     // from start image, or the end of an image section, to normal mode
  // After a successful end of a CNE section (older protocol) the device restarts after
  // restartDelayMs + cneIdleRestartMs unless a start record comes first.
  int cneIdleRestartMs = 2000;
  int duplicateWindowMs = 10000;  // a label seen again within this time is a duplicate

  DeviceFaults faults;
};

// One frame the simulator saw or sent.
enum class FrameDir { kIn, kOut };
enum class FrameFate {
  kApplied,       // in: taken and processed; out: sent
  kDuplicate,     // in: same label again: acknowledged, not applied
  kIgnored,       // in: ignored by a fault (no acknowledgement)
  kDropped,       // in: lost before the device; out: lost before the wire
  kAckReceived,   // in: an acknowledgement of one of the device's replies (or a stray one)
  kNotForDevice,  // in: a SNAP frame addressed to no simulated device
  kMalformed,     // in: header or length wrong
  kResent,        // out: sent again for a label already answered: a re-send of an
                  // unacknowledged reply, an extra copy, or the answer to a duplicate
  kSendFailed,    // out: the socket refused it
  kPowerLost,     // in: arrived as the power went (DeviceFaults::powerLoss) or while it was off
};

// A multicast request reaching several devices is logged once per device (device set); a SNAP
// frame addressed to none is logged once with fate kNotForDevice. Frames of other protocols are
// not logged.
struct FrameRecord {
  std::chrono::steady_clock::time_point time;
  FrameDir dir = FrameDir::kIn;
  FrameFate fate = FrameFate::kApplied;
  std::string interface;
  Mac device;            // the simulated device concerned (zero for none)
  Mac dst, src, origin;  // Ethernet destination and source; origin field (variant 8)
  int variant = 8;
  uint8_t type = 0;  // whole type byte
  uint16_t label = 0;
  uint8_t responseCode = 0;
  uint16_t payloadLength = 0;
  std::vector<uint8_t> bytes;  // the whole frame as on the wire
  // In download mode: the chunk index (as for failChunkIndex) of the V16 chunk or older data
  // frame this frame carries, or that a device's acknowledgement or reply answers; else -1.
  int chunkIndex = -1;
  // Out: an acknowledgement held back by DeviceFaults::lateAckEvery.
  bool late = false;

  uint8_t FrameClass() const { return type & 7; }
  bool DownloadBit() const { return (type & 0x80) != 0; }
  bool IsFromProgram() const { return dir == FrameDir::kIn; }
  // The payload (empty when the frame is shorter than its header says).
  std::vector<uint8_t> Payload() const;
};

// Counters per device.
struct Stats {
  uint64_t received = 0;  // frames addressed to the device (any fate)
  uint64_t applied = 0;
  uint64_t duplicates = 0;  // frames sent again under a label already applied
  uint64_t ignored = 0;
  uint64_t droppedIn = 0;
  uint64_t droppedOut = 0;
  uint64_t acksSent = 0;
  uint64_t repliesSent = 0;  // first sends
  uint64_t replyResends = 0;
  uint64_t repliesUnacknowledged = 0;  // replies given up after the last re-send
  uint64_t acksReceived = 0;
  uint64_t notInDownloadMode = 0;
  uint64_t protocolAnomalies = 0;  // e.g. a chunk record's length word that fits no rule
  uint64_t enterDownloadCommands = 0;
  uint64_t restarts = 0;
  uint64_t lateAcks = 0;  // acknowledgements held back by DeviceFaults::lateAckEvery
  uint64_t powerLosses = 0;
};

// What one device received of the download protocols.
struct V16Transfer {
  uint32_t announcedSize = 0;
  uint16_t mode = 0;
  std::vector<std::pair<uint32_t, uint16_t>> chunks;  // (chunk offset, byte count) in order
  std::vector<uint8_t> data;                          // the chunks' bytes, in order
  std::optional<uint16_t> endValue;                   // RID_END_DOWNLOAD of this transfer
};
struct OlderSection {
  uint16_t rid = 0;                  // kRidStartCneDownload or kRidStartImageDownload
  std::vector<uint8_t> startData;    // the start record's data (44 or 40 bytes)
  std::vector<uint8_t> data;         // payloads of the data frames, in order
  std::vector<uint16_t> frameSizes;  // payload length of every data frame
  std::optional<uint16_t> endValue;
};
struct DownloadRecord {
  std::vector<V16Transfer> v16;        // one per RID_START_VKD_DOWNLOAD applied
  std::vector<OlderSection> sections;  // one per older start record applied
  std::vector<uint16_t> endValues;     // every RID_END_DOWNLOAD applied, in order
  int startImageCount = 0;
};

struct SimulatorOptions {
  // When set, each finished transfer is written there: "<MAC>-v16-<n>.bin" (the V16 bytes),
  // "<MAC>-<n>-cne.bin" / "<MAC>-<n>-image.bin" (a section's bytes) and ".start" (its start
  // record's data), n counting from 1.
  std::string storeDir;
  // Print every frame to stderr (the devsim program's --verbose).
  bool printFrames = false;
  // The frame log keeps at most this many records (the oldest go first).
  size_t maxFrameLog = 50000;
};

class DeviceSimulator {
 public:
  explicit DeviceSimulator(SimulatorOptions options = {});
  ~DeviceSimulator();  // stops
  DeviceSimulator(const DeviceSimulator&) = delete;
  DeviceSimulator& operator=(const DeviceSimulator&) = delete;

  // Adds a device; allowed before and after Start (its interfaces are opened then). False when
  // a device of that MAC exists or an interface cannot be opened (reason in *why).
  bool AddDevice(const DeviceConfig& config, std::string* why = nullptr);
  bool RemoveDevice(const Mac& mac);

  // Opens a raw socket on every interface the devices name and starts the thread.
  bool Start(std::string* why = nullptr);
  void Stop();
  bool Running() const;

  // Changes a device's configuration (faults included) while it runs.
  bool UpdateDevice(const Mac& mac, const std::function<void(DeviceConfig&)>& change);
  bool SetDownloadMode(const Mac& mac, bool on);
  bool InDownloadMode(const Mac& mac) const;
  // Forgets the labels seen, so that a fresh program instance (label counter at 1) is not taken
  // for a re-send.
  void ForgetLabels();

  // Sends a frame as it is on an interface the simulator has open (for foreign or hand-made
  // frames in tests). False when the interface is not open or the socket refuses.
  bool InjectFrame(const std::string& interface, const std::vector<uint8_t>& frame);

  Stats GetStats(const Mac& mac) const;
  DownloadRecord Download(const Mac& mac) const;
  std::vector<FrameRecord> Frames() const;
  size_t CountFrames(const std::function<bool(const FrameRecord&)>& pred) const;
  // Waits until at least count frames match; true when they did within the time.
  bool WaitForFrames(const std::function<bool(const FrameRecord&)>& pred, size_t count,
                     std::chrono::milliseconds timeout) const;
  void ClearFrames();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Frame building and parsing of the simulator (also for tests that hand-craft frames).
namespace wire {
constexpr size_t kHeader8 = 36;
constexpr size_t kHeader0 = 28;
constexpr size_t kMaxFrame = 1499;

// One record: Length word (data words + 1), RID, data (padded with a zero byte when odd).
void AppendRecord(std::vector<uint8_t>& payload, uint16_t rid, const std::vector<uint8_t>& data);
void AppendRidOnly(std::vector<uint8_t>& payload, uint16_t rid);
void AppendU16Record(std::vector<uint8_t>& payload, uint16_t rid, uint16_t value);
void AppendU32Record(std::vector<uint8_t>& payload, uint16_t rid, uint32_t value);

// A whole frame in variant 8 (or 0): no padding, 802.3 length = frame length - 14.
std::vector<uint8_t> BuildFrame(const Mac& dst, const Mac& src, uint8_t type, uint16_t label, uint8_t responseCode,
                                const std::vector<uint8_t>& payload, int variant = 8);

struct Parsed {
  Mac dst, src, origin;
  int variant = 8;
  uint8_t type = 0;
  uint16_t label = 0;
  uint8_t responseCode = 0;
  uint16_t payloadLength = 0;
  std::vector<uint8_t> payload;
};
// False for frames without the SNAP header AA AA 03 00 07 F5 00 00, or shorter than their header
// says.
bool ParseFrame(const uint8_t* frame, size_t length, Parsed* out);

struct Record {
  size_t offset = 0;  // of the Length word in the payload
  uint16_t rid = 0;
  uint16_t lengthWord = 0;
  std::vector<uint8_t> data;  // 2 x (Length - 1) bytes, cut at the payload's end
};
// Splits a payload into records; stops at the first record that does not start inside it.
std::vector<Record> ParseRecords(const std::vector<uint8_t>& payload);
}  // namespace wire

}  // namespace nep::devsim
