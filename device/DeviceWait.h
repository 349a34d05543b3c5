#pragma once
// Two questions the firmware download asks one device: has it reached the wanted mode
// (WaitForBoot), and which download protocol does it speak (IsTargetV16DownloadCompatible).
// Both use the handle given, or open the device's adapter themselves for -1 and close it again.

#include "platform/base/WinTypes.h"

class CNepItem;
class CProgressCtrl;

// What a wait that ended without the wanted answer saw of the device.
struct BootWaitReport {
  bool PollSent = false;            // at least one poll went out on the adapter
  bool Answered = false;            // the device answered at least once (in a mode not wanted)
  bool LastInDownloadMode = false;  // its last answer came in download mode
  // The polls went out for the whole time-out: the device had all that time to be heard.
  bool ListenedFully = false;
  float ListenedMs = 0;  // how long the wait could listen: its polls went out
};

// Polls the device until it answers in a wanted mode or the time is up, driving the bar (may be
// null) in seconds. With neither or both modes wanted, any answer counts. *report (when given)
// tells what the polls saw.
// With a limit above 0, the time-out counts only the time in which the polls went out: while the
// adapter is gone, its link down or without its carrier, nothing of the device can be heard, and
// the wait goes on, up to the limit in all.
BOOL WaitForBoot(CProgressCtrl* progress, CNepItem* device, int handle, DWORD timeoutMs, BOOL wantDownloadMode,
                 BOOL wantNormalMode, BootWaitReport* report = nullptr, DWORD limitMs = 0);

// TRUE for the V16 protocol: the device supports the four V16 RIDs, or did not answer the query.
// A query that never reached the device (FrameControl::Delivered) gives FALSE and, when
// unreachable is given, TRUE in *unreachable (else FALSE): the device could not be asked.
BOOL IsTargetV16DownloadCompatible(CNepItem* device, int handle, BOOL* unreachable = nullptr);
