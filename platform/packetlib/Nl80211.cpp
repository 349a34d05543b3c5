/*
 * Asks the kernel's nl80211 generic-netlink family for the network name (SSID) of an interface:
 * first its interface record, and when that carries no SSID, a dump of scan results in which only
 * the associated or joined BSS counts. Ask builds one request and points the socket's valid,
 * finish, ack and error callbacks at a shared Reply. It then receives until one of them marks the
 * reply finished. The handlers fill the name, and OnError keeps the kernel's error code.
 */
#include "platform/packetlib/Nl80211.h"

#include <linux/nl80211.h>
#include <netlink/genl/ctrl.h>
#include <netlink/genl/genl.h>
#include <netlink/netlink.h>

#include <memory>

namespace packetlib {
namespace {

constexpr int kSsidElement = 0;
// An SSID attribute or element longer than this is skipped whole, not cut short, so found stays
// false.
constexpr int kMaxSsidBytes = 32;

// finished ends Ask's receive loop; a nonzero error makes Ask fail even when a name was found.
struct Reply {
  bool found = false;
  std::string ssid;
  bool finished = false;
  int error = 0;
};

using Socket = std::unique_ptr<nl_sock, decltype(&nl_socket_free)>;
using Message = std::unique_ptr<nl_msg, decltype(&nlmsg_free)>;

int OnInterface(nl_msg* message, void* arg) {
  auto* reply = static_cast<Reply*>(arg);
  nlattr* attributes[NL80211_ATTR_MAX + 1] = {};
  auto* header = static_cast<genlmsghdr*>(nlmsg_data(nlmsg_hdr(message)));
  if (nla_parse(attributes, NL80211_ATTR_MAX, genlmsg_attrdata(header, 0), genlmsg_attrlen(header, 0), nullptr) < 0)
    return NL_SKIP;
  if (nlattr* ssid = attributes[NL80211_ATTR_SSID]) {
    const int length = nla_len(ssid);
    if (length >= 0 && length <= kMaxSsidBytes) {
      reply->ssid.assign(static_cast<const char*>(nla_data(ssid)), static_cast<std::size_t>(length));
      reply->found = true;
    }
  }
  return NL_SKIP;
}

// One BSS of the scan results: the associated one carries the network's name in its SSID
// information element.
int OnBss(nl_msg* message, void* arg) {
  auto* reply = static_cast<Reply*>(arg);
  nlattr* attributes[NL80211_ATTR_MAX + 1] = {};
  auto* header = static_cast<genlmsghdr*>(nlmsg_data(nlmsg_hdr(message)));
  if (nla_parse(attributes, NL80211_ATTR_MAX, genlmsg_attrdata(header, 0), genlmsg_attrlen(header, 0), nullptr) < 0 ||
      !attributes[NL80211_ATTR_BSS])
    return NL_SKIP;
  nlattr* bss[NL80211_BSS_MAX + 1] = {};
  if (nla_parse_nested(bss, NL80211_BSS_MAX, attributes[NL80211_ATTR_BSS], nullptr) < 0 || !bss[NL80211_BSS_STATUS] ||
      !bss[NL80211_BSS_INFORMATION_ELEMENTS])
    return NL_SKIP;
  const auto status = nla_get_u32(bss[NL80211_BSS_STATUS]);
  if (status != NL80211_BSS_STATUS_ASSOCIATED && status != NL80211_BSS_STATUS_IBSS_JOINED) return NL_SKIP;
  const auto* ie = static_cast<const unsigned char*>(nla_data(bss[NL80211_BSS_INFORMATION_ELEMENTS]));
  int left = nla_len(bss[NL80211_BSS_INFORMATION_ELEMENTS]);
  // Each element is an id byte, a length byte and that many body bytes; the test keeps the whole
  // element inside what is left. Example: left 10 and ie[1] 6 need 8 ≤ 10, after which left is 2.
  while (left >= 2 && ie[1] + 2 <= left) {
    if (ie[0] == kSsidElement && ie[1] <= kMaxSsidBytes) {
      reply->ssid.assign(reinterpret_cast<const char*>(ie + 2), ie[1]);
      reply->found = true;
      break;
    }
    left -= ie[1] + 2;
    ie += ie[1] + 2;
  }
  return NL_SKIP;
}

int OnFinish(nl_msg*, void* arg) {
  static_cast<Reply*>(arg)->finished = true;
  return NL_SKIP;
}

int OnError(sockaddr_nl*, nlmsgerr* error, void* arg) {
  auto* reply = static_cast<Reply*>(arg);
  reply->error = error->error;
  reply->finished = true;
  return NL_STOP;
}

int OnAck(nl_msg*, void* arg) {
  static_cast<Reply*>(arg)->finished = true;
  return NL_STOP;
}

bool Ask(nl_sock* socket, int family, int ifindex, std::uint8_t command, int flags, nl_recvmsg_msg_cb_t handler,
         Reply* reply) {
  Message message(nlmsg_alloc(), &nlmsg_free);
  if (!message) return false;
  if (!genlmsg_put(message.get(), NL_AUTO_PORT, NL_AUTO_SEQ, family, 0, flags, command, 0) ||
      nla_put_u32(message.get(), NL80211_ATTR_IFINDEX, static_cast<std::uint32_t>(ifindex)) < 0)
    return false;
  // The callbacks are set again on every call, so the scan query's handlers and Reply replace
  // those of the interface query on the same socket.
  nl_socket_modify_cb(socket, NL_CB_VALID, NL_CB_CUSTOM, handler, reply);
  nl_socket_modify_cb(socket, NL_CB_FINISH, NL_CB_CUSTOM, OnFinish, reply);
  nl_socket_modify_cb(socket, NL_CB_ACK, NL_CB_CUSTOM, OnAck, reply);
  nl_socket_modify_err_cb(socket, NL_CB_CUSTOM, OnError, reply);
  if (nl_send_auto(socket, message.get()) < 0) return false;
  reply->finished = false;
  // Only OnFinish, OnAck or OnError set finished, so this loop ends on one of those or on a failed
  // receive.
  while (!reply->finished) {
    if (nl_recvmsgs_default(socket) < 0) return false;
  }
  return reply->error == 0;
}

}  // namespace

bool QueryWirelessSsid(int ifindex, std::string* ssid) {
  Socket socket(nl_socket_alloc(), &nl_socket_free);
  if (!socket || genl_connect(socket.get()) < 0) return false;
  const int family = genl_ctrl_resolve(socket.get(), "nl80211");
  if (family < 0) return false;

  Reply reply;
  if (!Ask(socket.get(), family, ifindex, NL80211_CMD_GET_INTERFACE, 0, OnInterface, &reply)) return false;
  if (!reply.found) {
    // Older kernels name the network of a station only in the scan results.
    Reply scan;
    // A failed or empty scan query leaves the first reply as it was, so the interface still
    // answers true with an empty name.
    if (Ask(socket.get(), family, ifindex, NL80211_CMD_GET_SCAN, NLM_F_DUMP, OnBss, &scan) && scan.found) reply = scan;
  }
  *ssid = reply.found ? reply.ssid : std::string();
  return true;
}

}  // namespace packetlib
