#pragma once
// The overlapped operations of the Linux packet library: one posted read and one pending send per
// open adapter, moved forward on its non-blocking socket when the caller posts them and when it
// asks for their completion. Results and last-error codes as PacketLibrary.h gives them.
//
// A relayed adapter whose relay ends (its helper died or stopped answering) gets a new relay inside
// the operation that found it ended: a read goes on on the new relay, a send fails as one that did
// not go out (ERROR_GEN_FAILURE), to be sent again. An adapter whose interface was unregistered
// (unplugged, moved to another network namespace) is opened again by its name, on either path, in
// the same way, when the interface of that name has the address the adapter had when it was opened.
// Only an adapter that cannot be had again (the name is not there or is another adapter's, no
// helper can be started, a relay was renewed less than a second before) fails as vanished, with
// ERROR_DEV_NOT_EXIST, and tries again at a later operation. A link that is merely down fails with
// ERROR_NETWORK_UNREACHABLE and is never opened again; so does a send on a link that is up without
// its carrier, which would lose the frame without an error, and the first read that finds nothing
// after the carrier went (LinuxLinkState.h).

#include "platform/packetlib/LinuxAdapter.h"
#include "platform/packetlib/PacketLibrary.h"

namespace packetlib {

// A non-blocking packet socket bound to the interface, with its large receive queue and the
// packet filter already set; -1 with errno.
int OpenOwnPacketSocket(int ifindex, DWORD packetFilter);

// Posts the adapter's read into record and tries it at once; a read posted before with another
// OVERLAPPED ends as aborted. TRUE: a frame is in the record. FALSE with ERROR_IO_PENDING: posted.
BOOL PostAdapterRead(LinuxAdapter& adapter, RawPacketRecord* record, DWORD* bytesRead, OVERLAPPED* overlapped);

// Cancels the read posted with record; FALSE when no read is posted with it.
BOOL CancelAdapterRead(LinuxAdapter& adapter, const RawPacketRecord* record);

// Sends one whole frame, padded to the wire's minimum. TRUE: sent. FALSE with ERROR_IO_PENDING:
// the socket could not take it yet and overlapped completes it (without one, the send fails).
BOOL SendAdapterFrame(LinuxAdapter& adapter, const BYTE* frame, DWORD length, DWORD* bytesSent, OVERLAPPED* overlapped);

// Moves the adapter's operation of overlapped forward (a read takes a queued frame, a send is
// tried again), waiting for it to end when wait is set. FALSE when the operation failed; else
// overlapped tells whether it is still pending.
BOOL AdvancePostedOperation(LinuxAdapter& adapter, OVERLAPPED* overlapped, BOOL wait);

// Ends the adapter's posted read and pending send as aborted: the adapter is being closed.
void AbortPostedOperations(LinuxAdapter& adapter);

}  // namespace packetlib
