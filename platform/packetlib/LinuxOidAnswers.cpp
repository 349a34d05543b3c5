#include "platform/packetlib/LinuxOidAnswers.h"

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/packetlib/LinuxPacketFilter.h"
#include "platform/packetlib/LinuxRawHelperClient.h"
#include "platform/packetlib/Nl80211.h"

namespace packetlib {
namespace {

std::string ReadSysText(const std::string& name, const char* attribute, bool* ok = nullptr) {
  std::ifstream in("/sys/class/net/" + name + "/" + attribute);
  std::string text;
  bool good = static_cast<bool>(std::getline(in, text));
  if (ok) *ok = good;
  return text;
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

// The length of the well-formed UTF-8 character at text[pos], and its code point; 0 when the bytes
// there are none (a stray continuation byte, a cut or overlong sequence, a surrogate, beyond U+10FFFF).
std::size_t Utf8CharAt(const std::string& text, std::size_t pos, char32_t* code) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    *code = lead;
    return 1;
  }
  std::size_t length = 0;
  unsigned char low = 0x80;  // the range the second byte must lie in, which rules out overlong forms
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (pos + length > text.size()) return 0;
  char32_t value = lead & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(pos + i);
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  *code = value;
  return length;
}

// An interface name is any run of bytes but "/", ":" and white space. Descriptions are shown to the
// user and cross to the program as UTF-8, which gives back the same bytes when it opens the adapter
// by its description: a byte that is no part of a UTF-8 character is written as \xHH, and so is a
// control character, and the line separators and bidirectional controls as \uHHHH, so that a name
// can neither break nor turn the line it is shown in. The backslash itself is written twice, so that
// no two names give the same text. The adapter keeps its real name for opening and binding.
std::string ReadableName(const std::string& name) {
  std::string text;
  char escaped[16];
  for (std::size_t pos = 0; pos < name.size();) {
    char32_t code = 0;
    const std::size_t length = Utf8CharAt(name, pos, &code);
    if (length == 0 || code < 0x20 || code == 0x7F) {
      std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(name[pos]));
      text += escaped;
      pos += 1;
      continue;
    }
    const bool control = (code >= 0x80 && code <= 0x9F) || code == 0x2028 || code == 0x2029 || code == 0x061C ||
                         code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
                         (code >= 0x2066 && code <= 0x2069);
    if (control) {
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(code));
      text += escaped;
    } else if (code == '\\' || code == '[' || code == ']') {
      // The brackets close the name in the description: a name that holds them could otherwise
      // hold another adapter's whole description, and adapters are opened by the first that
      // contains a text.
      std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(code));
      text += code == '\\' ? std::string("\\\\") : std::string(escaped);
    } else {
      text.append(name, pos, length);
    }
    pos += length;
  }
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

}  // namespace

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

bool ReadCurrentMac(const std::string& name, BYTE mac[6]) { return ParseMac(ReadSysText(name, "address"), mac); }

// Adapters are opened by the first description that contains a text, so a description must not
// be contained in another one: the interface name stands in brackets at its start ("[eth1]" is
// not inside "[veth1]" or "[eth10]"), brackets in names and driver names are written escaped, and
// MAC texts hold none.
std::string DescribeInterface(const std::string& name) {
  // Appended piece by piece: gcc's optimiser takes "[" + a temporary for an overlapping copy.
  std::string text = "[";
  text += ReadableName(name);
  text += "] ";
  text += ReadableName(DriverName(name));
  BYTE mac[6];
  std::string address = ReadSysText(name, "address");
  if (ParseMac(address, mac)) text += " (" + address + ")";
  return text;
}

DWORD QueryOid(const LinuxAdapter& adapter, OidRequest& request) {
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
      const DWORD state = ReadSysNumber(adapter.name, "carrier", &carrier) && carrier == 1 ? NdisMediaStateConnected
                                                                                           : NdisMediaStateDisconnected;
      return AnswerOidQuery(request, &state, sizeof state);
    }
    case OID_802_3_PERMANENT_ADDRESS:
    case OID_802_3_CURRENT_ADDRESS: {
      // The current address for both: it is the one frames leave with and the one the IP
      // Helper reports, and virtual links have no permanent one (it reads as zeros).
      BYTE mac[6];
      if (!ReadCurrentMac(adapter.name, mac)) return NDIS_STATUS_NOT_SUPPORTED;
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
DWORD SetOid(LinuxAdapter& adapter, OidRequest& request) {
  if (request.Oid != OID_GEN_CURRENT_PACKET_FILTER) return NDIS_STATUS_NOT_SUPPORTED;
  if (!request.InformationBuffer || request.InformationBufferLength < 4) {
    request.BytesNeeded = 4;
    return NDIS_STATUS_INVALID_LENGTH;
  }
  DWORD filter = 0;
  std::memcpy(&filter, request.InformationBuffer, 4);
  const bool set = adapter.relaySendFd >= 0 ? RelaySetPacketFilter(adapter.relaySendFd, filter)
                                            : AttachPacketTypeFilter(adapter.fd, filter);
  if (!set) return NDIS_STATUS_FAILURE;
  adapter.packetFilter = filter;
  request.BytesWritten = 4;
  return NDIS_STATUS_SUCCESS;
}

}  // namespace packetlib
