#pragma once
// The packet library's side of the raw-access helper (RawHelperProtocol.h): a process that cannot
// open packet sockets itself has the helper open its adapters and relay their frames. The helper
// is started from the absolute path fixed when the library was built when the first adapter needs
// it, and again when an adapter is opened or its relay renewed after it has died or stopped
// answering; it ends with the process.

#include <sys/types.h>

#include "platform/packetlib/PacketLibrary.h"

namespace packetlib {

// True when adapters are to be opened through the helper even though the process may hold raw
// access itself (a test's hook names another helper; never so in the program).
bool RawHelperRequested();

// Opens the adapter of that interface name through the helper: the receive and send descriptors
// of the relay, or false with the last-error code in *error (ERROR_ACCESS_DENIED when the helper
// cannot be started or holds no raw access either).
bool RelayOpenAdapter(const char* name, int* receiveFd, int* sendFd, DWORD* error);

// One frame from the relay's receive descriptor into frame (at most capacity bytes): the frame's
// length on the wire, or -1 with errno (EAGAIN: none queued; the errno of a failed read of the
// helper's socket, ENODEV when its interface is gone; EPIPE: the relay has ended, its helper gone).
ssize_t RelayReceive(int receiveFd, BYTE* frame, DWORD capacity);

// A relay has failed (EPIPE from RelayReceive or RelaySend, ETIMEDOUT from RelaySend): reaps the
// helper if it has died, and ends it first when it did not answer (unanswered).
void RelayLost(bool unanswered);

// Sends one frame through the relay and waits for the helper's answer: length, or -1 with errno as
// the helper's send gave it (EACCES: the helper refused the frame; ENODEV: the adapter's interface
// is gone; EPIPE: the relay has ended, its helper gone; ETIMEDOUT: the helper did not answer in its
// time, and the relay has been ended).
ssize_t RelaySend(int sendFd, const BYTE* frame, DWORD length);

// Sets the adapter's packet filter in the helper; false with errno.
bool RelaySetPacketFilter(int sendFd, DWORD packetFilter);

}  // namespace packetlib
