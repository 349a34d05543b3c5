// devsim: plays Wireless Audio Adapters on network interfaces until SIGINT or SIGTERM, then prints
// each device's counters. Needs raw network access (root, or cap_net_raw in its namespace).
//
//   devsim [--verbose] [--store DIR] --device SPEC [--device SPEC ...]
//
// SPEC is a comma-separated list of key=value (a bare key means 1; the value "-" leaves the RID
// out of the device's replies):
//   mac=02:00:00:00:00:02   if=veth1[+veth2...]   name=Kitchen   ip=192.168.1.10   assigning=0
//   worda=257 wordb=514 link=5 hw=2.1 fw=1.6 boot=1.0 date=20070315 text=... dlrid=1
//   download=0|1   protocol=v16|older0|olderabsent|noreply|ignore
//   newfw=1.7 (after a restart that follows a whole image; default: the version the image carries)
//   resendwait=500 resends=3 enterdelay=0 restart=1000 cneidle=2000 dupwindow=10000
// Faults:
//   ignorefirst=N silent replybeforeack acknobit labeldelta=N replyfrom=MAC ackfrom=MAC rc=N
//   replytype=N variant0 pad replydelay=MS ackdelay=MS dupreplies=N seed=N dropin=F dropreplies=F dropacks=F
//   lateack=N (busy with every Nth frame: its acknowledgement and reply late, phase by seed) lateackms=150
//   neverenter neverleave failchunk=INDEX:TIMES[:noack|noreply|rc] failrc=N answerdups
//   refuse=RID[+RID...] refusewrite=RID[+RID...] (write requests only) refuserc=N flagunknown
//   refusev16 (no V16 command; with protocol=ignore an older device that ignores the protocol query)
//   powerloss=RID:DARKMS[:normal|download][:lost|answered][:N] (the power goes with the N-th write
//     request carrying RID, lost with it or after its answer; back after DARKMS in that mode, fresh)
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/devsim/DeviceSimulator.h"

using namespace nep::devsim;

namespace {

// volatile sig_atomic_t lets the handler's store be seen by main's polling loop.
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

// getline gives "a,,b" three items with an empty middle one, an empty string no items, and drops a
// final empty item after a trailing separator.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  std::istringstream in(s);
  while (std::getline(in, cur, sep)) out.push_back(cur);
  return out;
}

// Base 0 accepts "0x1F" as hex and a leading 0 as octal ("010" is 8); text with no digits gives 0.
long Num(const std::string& v) { return std::strtol(v.c_str(), nullptr, 0); }

// "1.6" sets major 1 and minor 6, "2" sets major 2 and clears minor, and "-" clears both; an empty
// value makes parts empty, so at(0) throws std::out_of_range, which main reports as a usage error.
void Version(const std::string& v, std::optional<uint32_t>& major, std::optional<uint32_t>& minor) {
  if (v == "-") {
    major.reset();
    minor.reset();
    return;
  }
  auto parts = Split(v, '.');
  major = static_cast<uint32_t>(Num(parts.at(0)));
  minor = parts.size() > 1 ? std::optional<uint32_t>(static_cast<uint32_t>(Num(parts[1]))) : std::nullopt;
}

// "-" clears the field so the device leaves that RID out of its replies; anything else is parsed
// with Num and cast to T.
template <class T>
void Opt(const std::string& v, std::optional<T>& field) {
  if (v == "-")
    field.reset();
  else
    field = static_cast<T>(Num(v));
}

void Text(const std::string& v, std::optional<std::string>& field) {
  if (v == "-")
    field.reset();
  else
    field = v;
}

// Items are applied in order, so a repeated key overrides an earlier one, except refuse and
// refusewrite, which add to their sets.
DeviceConfig ParseDevice(const std::string& spec) {
  DeviceConfig c;
  bool haveMac = false;
  for (const auto& item : Split(spec, ',')) {
    const auto eq = item.find('=');
    const std::string key = item.substr(0, eq);
    // A key with no '=' takes the value "1", which turns on the boolean keys and gives numeric
    // ones 1.
    const std::string v = eq == std::string::npos ? "1" : item.substr(eq + 1);
    auto& f = c.faults;
    if (key == "mac") {
      c.mac = Mac::Parse(v);
      haveMac = true;
    } else if (key == "if")
      c.interfaces = Split(v, '+');
    else if (key == "name")
      Text(v, c.name);
    else if (key == "ip") {
      if (v == "-")
        c.ipAddress.reset();
      else {
        auto o = Split(v, '.');
        uint32_t a = 0;
        for (size_t i = 0; i < 4 && i < o.size(); ++i) a |= static_cast<uint32_t>(Num(o[i]) & 0xFF) << (8 * i);
        c.ipAddress = a;
      }
    } else if (key == "assigning")
      Opt(v, c.ipAssigning);
    else if (key == "worda")
      Opt(v, c.deviceWordA);
    else if (key == "wordb")
      Opt(v, c.deviceWordB);
    else if (key == "link")
      Opt(v, c.linkQuality);
    else if (key == "hw")
      Version(v, c.hwMajor, c.hwMinor);
    else if (key == "fw")
      Version(v, c.fwMajor, c.fwMinor);
    else if (key == "boot")
      Version(v, c.bootMajor, c.bootMinor);
    else if (key == "newfw") {
      std::optional<uint32_t> major, minor;
      Version(v, major, minor);
      // "-" clears major, so nothing is assigned and any earlier newfw stays; "newfw=2" gives the
      // pair (2, 0).
      if (major) c.fwVersionAfterRestart = std::make_pair(*major, minor.value_or(0));
    } else if (key == "date")
      Text(v, c.fwDate);
    else if (key == "text")
      Text(v, c.deviceText);
    else if (key == "dlrid")
      c.reportDownloadModeRid = Num(v) != 0;
    else if (key == "download")
      c.startInDownloadMode = Num(v) != 0;
    else if (key == "protocol") {
      if (v == "v16")
        c.protocol = QueryAnswer::kV16;
      else if (v == "older0")
        c.protocol = QueryAnswer::kOlderCodeZero;
      else if (v == "olderabsent")
        c.protocol = QueryAnswer::kOlderAbsent;
      else if (v == "noreply")
        c.protocol = QueryAnswer::kNoReply;
      else if (v == "ignore")
        c.protocol = QueryAnswer::kIgnore;
      else
        throw std::invalid_argument("protocol " + v);
    } else if (key == "resendwait")
      c.replyResendWaitMs = static_cast<int>(Num(v));
    else if (key == "resends")
      c.replyResends = static_cast<int>(Num(v));
    else if (key == "enterdelay")
      c.enterDownloadDelayMs = static_cast<int>(Num(v));
    else if (key == "restart")
      c.restartDelayMs = static_cast<int>(Num(v));
    else if (key == "cneidle")
      c.cneIdleRestartMs = static_cast<int>(Num(v));
    else if (key == "dupwindow")
      c.duplicateWindowMs = static_cast<int>(Num(v));
    else if (key == "ignorefirst")
      f.ignoreFirstSends = static_cast<int>(Num(v));
    else if (key == "silent")
      f.silent = Num(v) != 0;
    else if (key == "replybeforeack")
      f.replyBeforeAck = Num(v) != 0;
    else if (key == "acknobit")
      f.ackWithoutDownloadBit = Num(v) != 0;
    else if (key == "labeldelta")
      f.replyLabelDelta = static_cast<int>(Num(v));
    else if (key == "replyfrom")
      f.replyFromMac = Mac::Parse(v);
    else if (key == "ackfrom")
      f.ackFromMac = Mac::Parse(v);
    else if (key == "rc")
      f.responseCode = static_cast<uint8_t>(Num(v));
    else if (key == "replytype")
      f.replyTypeByte = static_cast<uint8_t>(Num(v));
    else if (key == "variant0")
      f.sendVariant0 = Num(v) != 0;
    else if (key == "pad")
      f.padShortFrames = Num(v) != 0;
    else if (key == "replydelay")
      f.replyDelayMs = static_cast<int>(Num(v));
    else if (key == "ackdelay")
      f.ackDelayMs = static_cast<int>(Num(v));
    else if (key == "dupreplies")
      f.duplicateReplies = static_cast<int>(Num(v));
    else if (key == "lateack")
      f.lateAckEvery = static_cast<int>(Num(v));
    else if (key == "lateackms")
      f.lateAckMs = static_cast<int>(Num(v));
    else if (key == "seed")
      f.seed = static_cast<uint32_t>(Num(v));
    else if (key == "dropin")
      f.dropReceived = std::stod(v);
    else if (key == "dropreplies")
      f.dropReplies = std::stod(v);
    else if (key == "dropacks")
      f.dropAcks = std::stod(v);
    else if (key == "neverenter")
      f.neverEnterDownloadMode = Num(v) != 0;
    else if (key == "neverleave")
      f.neverLeaveDownloadMode = Num(v) != 0;
    else if (key == "failchunk") {
      // "3:2:noack" sets index 3, times 2 and kNoAck; "3" alone sets times 1 and leaves the
      // failure kind as it was; any other third part throws.
      auto parts = Split(v, ':');
      f.failChunkIndex = static_cast<int>(Num(parts.at(0)));
      f.failChunkTimes = parts.size() > 1 ? static_cast<int>(Num(parts[1])) : 1;
      if (parts.size() > 2) {
        if (parts[2] == "noack")
          f.failChunkHow = ChunkFailure::kNoAck;
        else if (parts[2] == "noreply")
          f.failChunkHow = ChunkFailure::kNoReply;
        else if (parts[2] == "rc")
          f.failChunkHow = ChunkFailure::kResponseCode;
        else
          throw std::invalid_argument("failchunk " + v);
      }
    } else if (key == "failrc")
      f.failChunkResponseCode = static_cast<uint8_t>(Num(v));
    else if (key == "answerdups")
      f.answerDuplicates = Num(v) != 0;
    else if (key == "refuse") {
      // RIDs are joined with '+', since ',' already separates the keys; each is cut to 16 bits.
      for (const auto& rid : Split(v, '+')) f.refuseRids.insert(static_cast<uint16_t>(Num(rid)));
    } else if (key == "refusewrite") {
      for (const auto& rid : Split(v, '+')) f.refuseWriteRids.insert(static_cast<uint16_t>(Num(rid)));
    } else if (key == "refusev16")
      f.refuseV16Commands = v != "0";
    else if (key == "refuserc")
      f.refuseResponseCode = static_cast<uint8_t>(Num(v));
    else if (key == "flagunknown")
      f.flagUnknownReadRids = Num(v) != 0;
    else if (key == "powerloss") {
      // RID and DARKMS are required (at throws if DARKMS is missing); the remaining parts may come
      // in any order. "5:500:download:answered:2" sets RID 5, 500 ms dark, back in download mode,
      // the answer sent first, and the second such write request.
      auto parts = Split(v, ':');
      PowerLoss loss;
      loss.atRid = static_cast<uint16_t>(Num(parts.at(0)));
      loss.darkMs = static_cast<int>(Num(parts.at(1)));
      for (size_t k = 2; k < parts.size(); ++k) {
        if (parts[k] == "normal" || parts[k] == "download")
          loss.backInDownloadMode = parts[k] == "download";
        else if (parts[k] == "lost" || parts[k] == "answered")
          loss.answeredFirst = parts[k] == "answered";
        else
          loss.occurrence = static_cast<int>(Num(parts[k]));
      }
      f.powerLoss = loss;
    } else
      throw std::invalid_argument("unknown key " + key);
  }
  // Checked after all items, so mac= and if= may appear anywhere in the spec.
  if (!haveMac || c.interfaces.empty()) throw std::invalid_argument("a device needs mac= and if=");
  return c;
}

void Usage() {
  std::fprintf(stderr,
               "usage: devsim [--verbose] [--store DIR] --device mac=MAC,if=IFACE[,key=value...] ...\n"
               "(see the comment at the top of devsim_main.cpp for the keys)\n");
}

}  // namespace

int main(int argc, char** argv) {
  SimulatorOptions opt;
  std::vector<DeviceConfig> devices;
  try {
    // An unknown argument, or --store or --device with no value after it, prints usage and exits
    // with 2.
    for (int i = 1; i < argc; ++i) {
      const std::string a = argv[i];
      if (a == "--verbose" || a == "-v")
        opt.printFrames = true;
      else if (a == "--store" && i + 1 < argc)
        opt.storeDir = argv[++i];
      else if (a == "--device" && i + 1 < argc)
        devices.push_back(ParseDevice(argv[++i]));
      else {
        Usage();
        return 2;
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "devsim: %s\n", e.what());
    Usage();
    return 2;
  }
  if (devices.empty()) {
    Usage();
    return 2;
  }
  // Set after argument parsing, so no option changes this limit.
  opt.maxFrameLog = 10000;
  DeviceSimulator sim(opt);
  for (const auto& d : devices) {
    std::string why;
    if (!sim.AddDevice(d, &why)) {
      std::fprintf(stderr, "devsim: %s\n", why.c_str());
      return 1;
    }
  }
  std::string why;
  if (!sim.Start(&why)) {
    std::fprintf(stderr, "devsim: %s\n", why.c_str());
    return 1;
  }
  // Handlers are installed only after Start succeeds; a signal before that takes the default
  // action.
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::fprintf(stderr, "devsim: %zu device(s) running; SIGINT or SIGTERM stops\n", devices.size());
  while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Stopped before the counters are read, so the printed figures no longer change.
  sim.Stop();
  for (const auto& d : devices) {
    const Stats s = sim.GetStats(d.mac);
    const DownloadRecord dl = sim.Download(d.mac);
    // Each counter is cast to unsigned long long to match %llu whatever its declared type.
    std::printf(
        "%s received=%llu applied=%llu duplicates=%llu ignored=%llu dropped_in=%llu "
        "dropped_out=%llu acks=%llu replies=%llu resends=%llu unacknowledged=%llu "
        "anomalies=%llu restarts=%llu late_acks=%llu power_losses=%llu v16_transfers=%zu sections=%zu\n",
        d.mac.DisplayText().c_str(), (unsigned long long)s.received, (unsigned long long)s.applied,
        (unsigned long long)s.duplicates, (unsigned long long)s.ignored, (unsigned long long)s.droppedIn,
        (unsigned long long)s.droppedOut, (unsigned long long)s.acksSent, (unsigned long long)s.repliesSent,
        (unsigned long long)s.replyResends, (unsigned long long)s.repliesUnacknowledged,
        (unsigned long long)s.protocolAnomalies, (unsigned long long)s.restarts, (unsigned long long)s.lateAcks,
        (unsigned long long)s.powerLosses, dl.v16.size(), dl.sections.size());
  }
  return 0;
}
