#pragma once
// Whether the link of an open adapter can carry frames. A link whose far end goes away (a cable
// pulled, a switch port that re-negotiates) stays up but loses its carrier, and the kernel then
// takes every frame sent on it without an error and drops it: only the link's state tells. A link
// that is set down needs none of this, its packet socket fails with ENETDOWN.
//
// The state comes from the kernel's link messages (a route netlink socket, which needs no
// privilege, so it serves adapters opened through the raw-access helper as well). They are taken
// in when the adapters' reads poll anyway, with the messages' descriptor beside their own: a link
// that carries costs a send no system call. Only a link known to lack its carrier is looked at again
// before a send. Without link messages (the socket cannot be had) every link counts as carrying.

#include "platform/packetlib/PacketLibrary.h"

namespace packetlib {

// What is known of an interface's link.
struct LinkState {
  // Up with its carrier (or not known otherwise): a send may trust it.
  bool carries = true;
  // Up without its carrier: frames sent on it are lost without an error.
  bool noCarrier = false;
  // How often the link has lost its carrier while up, since the library first looked at it.
  unsigned losses = 0;
};

// The descriptor that is readable while link messages wait to be taken in; -1 when the library
// has none.
int LinkMessagesFd();

// A count that grows whenever what is known of any link changes: an adapter that has seen the
// count as it is now still knows its link's state, without asking for it again.
unsigned LinkChanges();

// Takes the waiting link messages in.
void ReadLinkMessages();

// The link's state as last known; a link not looked at before is asked for once.
LinkState LinkStateOf(int ifindex);

// How often the link has lost its carrier until now: what an adapter opened on it now has not been
// told of.
unsigned LinkLossesUntilNow(int ifindex);

// Whether a frame sent on the link now can reach the far end: a link not known to carry is looked
// at again first (it may have come back since, or come up without its carrier).
bool LinkCarries(int ifindex);

}  // namespace packetlib
