#include "platform/packetlib/PacketLibrary.h"

#include <atomic>
#include <cstring>
#include <new>

// Tests install a packet library of their own through this hook (PlatformOverride.cpp, in
// the test-only fake library). It is looked up by the dynamic linker, so an installation reaches
// the copy of this code inside libNEPISUPP.so too; a program without the fake has no definition.
extern "C" __attribute__((weak, visibility("default"))) packetlib::PacketLibrary* NepInstalledPacketLibrary();

namespace packetlib {

struct Event {
  bool manualReset;
  std::atomic<bool> signalled;
};

Event* CreateEvent(BOOL manualReset, BOOL initialState) {
  return new (std::nothrow) Event{manualReset != FALSE, initialState != FALSE};
}

BOOL SetEvent(Event* event) {
  if (!event) return FALSE;
  event->signalled = true;
  return TRUE;
}

BOOL ResetEvent(Event* event) {
  if (!event) return FALSE;
  event->signalled = false;
  return TRUE;
}

BOOL CloseEvent(Event* event) {
  if (!event) return FALSE;
  delete event;
  return TRUE;
}

bool IsEventSignalled(const Event* event) { return event && event->signalled; }

void CompleteOverlapped(OVERLAPPED* overlapped, DWORD bytes) {
  overlapped->Internal = 0;
  overlapped->InternalHigh = bytes;
  if (overlapped->hEvent) SetEvent(overlapped->hEvent);
}

void FailOverlapped(OVERLAPPED* overlapped, DWORD error) {
  overlapped->Internal = error;
  overlapped->InternalHigh = 0;
  if (overlapped->hEvent) SetEvent(overlapped->hEvent);
}

DWORD AnswerOidQuery(OidRequest& request, const void* data, DWORD size) {
  if (!request.InformationBuffer || request.InformationBufferLength < size) {
    request.BytesNeeded = size;
    return NDIS_STATUS_INVALID_LENGTH;
  }
  std::memcpy(request.InformationBuffer, data, size);
  request.BytesWritten = size;
  return NDIS_STATUS_SUCCESS;
}

PacketLibrary& ThePacketLibrary() {
  if (NepInstalledPacketLibrary) {
    if (PacketLibrary* installed = NepInstalledPacketLibrary()) return *installed;
  }
  return LinuxPacketLibrary();
}

}  // namespace packetlib
