#pragma once
// The overlapped operations of the Linux packet library: one posted read and one pending send per
// open adapter, moved forward on its non-blocking socket when the caller posts them and when it
// asks for their completion. Results and last-error codes as PacketLibrary.h gives them. A relayed
// adapter whose relay has ended (its helper died or stopped answering) fails as a vanished adapter
// does, with ERROR_DEV_NOT_EXIST, and asks the helper for a new relay at its next operation.

#include "platform/packetlib/LinuxAdapter.h"
#include "platform/packetlib/PacketLibrary.h"

namespace packetlib {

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
