// The simulator's own frame and record code: header variants 8 and 0 with the LLC/SNAP header,
// the tagged records of a payload, and MAC texts.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>

#include "tests/devsim/DeviceSimulator.h"

namespace nep::devsim {

namespace {
// Compared byte for byte at frame offset 14 by ParseFrame and written at that same offset by
// BuildFrame, right after the two-byte length field.
const uint8_t kSnap[8] = {0xAA, 0xAA, 0x03, 0x00, 0x07, 0xF5, 0x00, 0x00};

// Writes low byte first, so 0x1234 becomes 34 12; GetU16 reads the same order back.
void PutU16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
}  // namespace

// Skips ':' and '-' anywhere and needs exactly 12 hex digits, so "02:00:00:00:00:02",
// "02-00-00-00-00-02" and "020000000002" all give bytes 02 00 00 00 00 02; any other character, or
// a different digit count, throws std::invalid_argument.
Mac Mac::Parse(const std::string& text) {
  std::string hex;
  for (char c : text) {
    if (c == ':' || c == '-') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) throw std::invalid_argument("bad MAC " + text);
    hex.push_back(c);
  }
  if (hex.size() != 12) throw std::invalid_argument("bad MAC " + text);
  Mac m;
  // Each byte comes from two consecutive digits, so digit pair i fills b[i] in text order.
  for (int i = 0; i < 6; ++i) m.b[i] = static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
  return m;
}

Mac Mac::Discovery() {
  Mac m;
  const uint8_t d[6] = {0x01, 0x07, 0xF5, 0x00, 0x01, 0x00};
  for (int i = 0; i < 6; ++i) m.b[i] = d[i];
  return m;
}

std::string Mac::Text() const {
  char buf[13];
  // Twelve uppercase digits with no separators, which fills the 13-byte buffer with its
  // terminator.
  std::snprintf(buf, sizeof buf, "%02X%02X%02X%02X%02X%02X", b[0], b[1], b[2], b[3], b[4], b[5]);
  return buf;
}

std::string Mac::DisplayText() const {
  char buf[18];
  // Colon form for people: 17 characters plus the terminator fills the 18-byte buffer.
  std::snprintf(buf, sizeof buf, "%02X:%02X:%02X:%02X:%02X:%02X", b[0], b[1], b[2], b[3], b[4], b[5]);
  return buf;
}

bool Mac::IsZero() const {
  for (uint8_t x : b)
    if (x) return false;
  return true;
}

bool operator==(const Mac& a, const Mac& b) {
  for (int i = 0; i < 6; ++i)
    if (a.b[i] != b.b[i]) return false;
  return true;
}

// Orders by the first differing byte, lexicographically from b[0], giving the strict weak ordering
// sorted containers need.
bool operator<(const Mac& a, const Mac& b) {
  for (int i = 0; i < 6; ++i)
    if (a.b[i] != b.b[i]) return a.b[i] < b.b[i];
  return false;
}

std::vector<uint8_t> FrameRecord::Payload() const {
  // Any variant other than 8 is treated as variant 0.
  const size_t off = variant == 8 ? wire::kHeader8 : wire::kHeader0;
  // A stored frame too short for its declared payload yields an empty vector instead of reading
  // past its end.
  if (bytes.size() < off + payloadLength) return {};
  return std::vector<uint8_t>(bytes.begin() + off, bytes.begin() + off + payloadLength);
}

namespace wire {

// The length word counts 16-bit words including the RID word, with the data padded to even length:
// 3 data bytes give words 2 and length word 3, and 8 bytes in all, matching ParseRecords' step of
// 2 + 2 * 3.
void AppendRecord(std::vector<uint8_t>& payload, uint16_t rid, const std::vector<uint8_t>& data) {
  const size_t words = (data.size() + 1) / 2;
  PutU16(payload, static_cast<uint16_t>(words + 1));
  PutU16(payload, rid);
  payload.insert(payload.end(), data.begin(), data.end());
  // The pad byte is counted in the length word, so ParseRecords returns it as part of the data (4
  // bytes for 3 written).
  if (data.size() % 2) payload.push_back(0);
}

void AppendRidOnly(std::vector<uint8_t>& payload, uint16_t rid) {
  // Length word 1 covers just the RID, so ParseRecords gives this record empty data.
  PutU16(payload, 1);
  PutU16(payload, rid);
}

void AppendU16Record(std::vector<uint8_t>& payload, uint16_t rid, uint16_t value) {
  AppendRecord(payload, rid, {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)});
}

void AppendU32Record(std::vector<uint8_t>& payload, uint16_t rid, uint32_t value) {
  AppendRecord(payload, rid,
               {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                static_cast<uint8_t>(value >> 24)});
}

// Writes 28 header bytes for variant 0, and 36 for variant 8, which adds the word 8 after the SNAP
// bytes and the source MAC again before the payload.
std::vector<uint8_t> BuildFrame(const Mac& dst, const Mac& src, uint8_t type, uint16_t label, uint8_t responseCode,
                                const std::vector<uint8_t>& payload, int variant) {
  const size_t header = variant == 8 ? kHeader8 : kHeader0;
  const size_t length = header + payload.size();
  std::vector<uint8_t> f;
  f.reserve(length);
  f.insert(f.end(), dst.b, dst.b + 6);
  f.insert(f.end(), src.b, src.b + 6);
  // The 802.3 length counts everything after the two MACs and the length field itself: a variant-0
  // frame with 10 payload bytes is 38 long, so this field holds 24 as 00 18.
  f.push_back(static_cast<uint8_t>((length - 14) >> 8));  // 802.3 length, network order
  f.push_back(static_cast<uint8_t>(length - 14));
  f.insert(f.end(), kSnap, kSnap + 8);
  // This word is what ParseFrame reads at offset 22 to tell variant 8 from variant 0.
  if (variant == 8) PutU16(f, 8);
  f.push_back(type);
  PutU16(f, label);
  f.push_back(responseCode);
  PutU16(f, static_cast<uint16_t>(payload.size()));
  if (variant == 8) f.insert(f.end(), src.b, src.b + 6);
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

bool ParseFrame(const uint8_t* frame, size_t length, Parsed* out) {
  // Checked before touching the SNAP bytes at 14..21 and the variant-0 fields up to 27; on this or
  // a SNAP mismatch, out is left untouched.
  if (length < kHeader0) return false;
  for (int i = 0; i < 8; ++i)
    if (frame[14 + i] != kSnap[i]) return false;
  Parsed p;
  for (int i = 0; i < 6; ++i) {
    p.dst.b[i] = frame[i];
    p.src.b[i] = frame[6 + i];
  }
  size_t payloadAt;
  // Variant 8 is chosen only when the frame is long enough for its header and the word at 22 is 8;
  // otherwise the same bytes are read as the variant-0 type, label and response code.
  if (length >= kHeader8 && GetU16(frame + 22) == 8) {
    p.variant = 8;
    p.type = frame[24];
    p.label = GetU16(frame + 25);
    p.responseCode = frame[27];
    p.payloadLength = GetU16(frame + 28);
    for (int i = 0; i < 6; ++i) p.origin.b[i] = frame[30 + i];
    payloadAt = kHeader8;
  } else {
    p.variant = 0;
    p.type = frame[22];
    p.label = GetU16(frame + 23);
    p.responseCode = frame[25];
    p.payloadLength = GetU16(frame + 26);
    // Variant 0 carries no origin field, so the Ethernet source stands in as the origin.
    p.origin = p.src;
    payloadAt = kHeader0;
  }
  // Refuses a payload length that runs past the received bytes or past kMaxFrame, yet still hands
  // out the header with an empty payload.
  if (payloadAt + p.payloadLength > length || payloadAt + p.payloadLength > kMaxFrame) {
    if (out) *out = p;  // the header for the log; the caller sees the refusal
    return false;
  }
  p.payload.assign(frame + payloadAt, frame + payloadAt + p.payloadLength);
  if (out) *out = std::move(p);
  return true;
}

std::vector<Record> ParseRecords(const std::vector<uint8_t>& payload) {
  std::vector<Record> records;
  size_t off = 0;
  // Needs four bytes for the length word and RID; one to three trailing bytes are ignored.
  while (off + 4 <= payload.size()) {
    Record r;
    r.offset = off;
    r.lengthWord = GetU16(&payload[off]);
    if (r.lengthWord == 0) break;  // a record needs at least its RID
    r.rid = GetU16(&payload[off + 2]);
    // A last record whose length word runs past the payload keeps only the bytes actually present.
    const size_t end = std::min(payload.size(), off + 2 + 2 * static_cast<size_t>(r.lengthWord));
    r.data.assign(payload.begin() + off + 4, payload.begin() + end);
    // Computed apart from end so that an overlong record moves off past the payload size and ends
    // the loop.
    const size_t next = off + 2 + 2 * static_cast<size_t>(r.lengthWord);
    records.push_back(std::move(r));
    off = next;
  }
  return records;
}

}  // namespace wire
}  // namespace nep::devsim
