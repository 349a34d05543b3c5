#include "device/DeviceWait.h"

#include <algorithm>

#include "device/DeviceContext.h"
#include "device/Discover.h"
#include "device/FrameExchange.h"
#include "device/FrameFormat.h"
#include "device/Helpers.h"
#include "device/LittleEndian.h"
#include "device/NepItem.h"
#include "platform/base/Clock.h"
#include "platform/ui/ProgressCtrl.h"
#include "trace/QVDebug.h"

namespace {
constexpr DWORD kPollPauseMs = 500;
constexpr DWORD kMaxWaitBarSeconds = 32767;

// The four records of the protocol query: the RIDs that only a V16 device supports.
constexpr WORD kV16Rids[] = {RID_START_VKD_DOWNLOAD, RID_DOWNLOAD_VKD_CHUNK, RID_END_DOWNLOAD, RID_START_IMAGE};
constexpr const wchar_t* kNoSupportLines[] = {
    L"IsTargetV16DownloadCompatible:  target indicates no support for RID_START_VKD_DOWNLOAD, error code=%x\n",
    L"IsTargetV16DownloadCompatible:  target indicates no support for RID_DOWNLOAD_VKD_CHUNK, error code=%x\n",
    L"IsTargetV16DownloadCompatible:  target indicates no support for RID_END_DOWNLOAD, error code=%x\n",
    L"IsTargetV16DownloadCompatible:  target indicates no support for RID_START_IMAGE, error code=%x\n",
};
}  // namespace

BOOL WaitForBoot(CProgressCtrl* progress, CNepItem* device, int handle, DWORD timeoutMs, BOOL wantDownloadMode,
                 BOOL wantNormalMode, BootWaitReport* report, DWORD limitMs) {
  BootWaitReport seen;
  BOOL openedHere = FALSE;
  if (handle == kNoAdapter) {
    if (!OpenDeviceNic(*device, &handle)) {
      TracePrintf(TRACE_ERR, kAllContexts, L"WaitForBoot: failed to get NIC handle!\n");
      if (report) *report = seen;
      return FALSE;
    }
    openedHere = TRUE;
  }

  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  const LONGLONG start = counter.QuadPart;
  const int max = static_cast<int>(std::min<DWORD>(timeoutMs / 1000, kMaxWaitBarSeconds));
  if (progress) {
    progress->SetRange32(0, max);
    progress->SetPos(0);
  }

  CDiscover discover;
  CDeviceContext& app = TheApp();
  BOOL found = FALSE;
  float deafMs = 0;
  for (;;) {
    LARGE_INTEGER pollStart;
    QueryPerformanceCounter(&pollStart);
    ++app.m_nFrameLabel;
    BOOL sent = FALSE;
    const BOOL answered = discover.FindDevice(handle, device->MAC, device->NicName, app.m_pResponse, &sent);
    if (sent) seen.PollSent = true;
    if (answered) {
      const BOOL inDownloadMode = app.m_pResponse->DownloadMode;
      seen.Answered = true;
      seen.LastInDownloadMode = inDownloadMode != 0;
      if ((wantDownloadMode && inDownloadMode) || (wantNormalMode && !inDownloadMode) ||
          (!wantDownloadMode && !wantNormalMode)) {
        found = TRUE;
        break;
      }
    }
    PumpingSleep(kPollPauseMs);
    // A poll that could not go out heard nothing until the next one; one that went out listened.
    if (!sent) deafMs += ElapsedMs(pollStart.QuadPart);
    const float elapsed = ElapsedMs(start);
    seen.ListenedMs = elapsed - deafMs;
    if (progress) progress->SetPos(std::min(static_cast<int>(elapsed / 1000.0), max));
    // The time-out is tested only after the pause: a wait may end up to a poll and a pause late.
    if (limitMs == 0) {
      if (static_cast<LONGLONG>(elapsed) >= static_cast<LONGLONG>(timeoutMs)) break;
    } else {
      seen.ListenedFully = static_cast<LONGLONG>(seen.ListenedMs) >= static_cast<LONGLONG>(timeoutMs);
      if (seen.ListenedFully || static_cast<LONGLONG>(elapsed) >= static_cast<LONGLONG>(limitMs)) break;
    }
  }

  if (openedHere) CloseNdisRaw(app.m_Support, handle);
  if (progress) progress->SetPos(max);
  if (report) *report = seen;
  return found;
}

BOOL IsTargetV16DownloadCompatible(CNepItem* device, int handle, BOOL* unreachable) {
  if (unreachable) *unreachable = FALSE;
  BOOL openedHere = FALSE;
  if (handle == kNoAdapter) {
    if (!OpenDeviceNic(*device, &handle)) {
      TracePrintf(TRACE_ERR, kAllContexts, L"IsTargetV16DownloadCompatible: failed to get NIC handle!\n");
      return FALSE;
    }
    openedHere = TRUE;
  }

  BYTE query[4 * std::size(kV16Rids)];
  for (std::size_t i = 0; i < std::size(kV16Rids); ++i) {
    PutLe16(query + 4 * i, 1);  // RID-only record: length 1
    PutLe16(query + 4 * i + 2, kV16Rids[i]);
  }

  CDeviceContext& app = TheApp();
  FrameControl control;
  control.Variant = device->FrameVariant;
  BOOL result = TRUE;
  if (!SendEx(&control, handle, device->MAC, FRAME_READ, sizeof(query), query, &app.m_pResponse)) {
    // A device that does not answer the question is taken for a V16 device. A question that never
    // reached it says nothing of its protocol: the device could not be asked at all.
    TracePrintf(TRACE_WRN, kAllContexts, L"IsTargetV16DownloadCompatible:  SendEx command failed.\n");
    if (!control.Delivered) {
      TracePrintf(TRACE_ERR, kAllContexts,
                  L"IsTargetV16DownloadCompatible: the query did not reach the target; it cannot be reached.\n");
      if (unreachable) *unreachable = TRUE;
      result = FALSE;
    }
  } else {
    for (std::size_t i = 0; i < std::size(kV16Rids); ++i) {
      int code = -1;  // shown for a RID that the reply does not list at all
      if (!GetRidSupport(*app.m_pResponse, kV16Rids[i], &code) || code != 1) {
        TracePrintf(TRACE_WRN, kAllContexts, kNoSupportLines[i], code);
        result = FALSE;
      }
    }
  }

  if (openedHere) CloseNdisRaw(app.m_Support, handle);
  return result;
}
