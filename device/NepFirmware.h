#pragma once
// The firmware object: the one place that updates a device. The wizard fills it (container path,
// whether to leave the CNE data out), the update page hands it the device and itself (Init) and
// calls PerformDownload, which checks the container, brings the device into download mode, runs
// one of the two download protocols and waits for the device to come back. Everything runs on the
// user-interface thread, drives the page's progress bars and asks the user in message boxes.

#include <string>

#include "device/FileAccess.h"
#include "device/FirmwarePage.h"
#include "device/VkdHeader.h"
#include "platform/base/MachineLock.h"
#include "platform/base/WinTypes.h"

class CNepItem;

// Chunk and frame sizes of the two protocols.
constexpr int kV16ChunkBytes = 1442;
constexpr int kV16ChunkRecordHeaderBytes = 10;
constexpr int kV16StartRecordBytes = 10;
constexpr int kStartCneRecordBytes = 4 + kStartCneDownloadDataBytes;      // 48
constexpr int kStartImageRecordBytes = 4 + kStartImageDownloadDataBytes;  // 44
// Units of the overall bar: both protocols count the container in 1450-byte frames.
constexpr int kTotalBarUnitBytes = 1450;

// Start modes of RID_START_VKD_DOWNLOAD.
constexpr WORD kVkdModeImageOnly = 1;
constexpr WORD kVkdModeWithCne = 5;

// Waits of the download sequence.
constexpr DWORD kAfterEnterDownloadModeMs = 3000;
constexpr DWORD kWaitForDownloadModeMs = 40000;
constexpr DWORD kWaitForStartupMs = 15000;
// The wait for the restart listens for its whole time: while its polls cannot go out it goes on,
// up to this long in all.
constexpr DWORD kWaitForStartupLimitMs = 60000;

// Reply waits of SendDownloadFrame, in units of 50,000 ms.
constexpr int kWaitFactorVkdStart = 10;
constexpr int kWaitFactorVkdChunk = 10;
constexpr int kWaitFactorCneStart = 60;
constexpr int kWaitFactorImageStart = 20;
constexpr int kWaitFactorSectionData = 5;

// The boxes for a device that another program on this machine is updating (as far as the kernel
// names the holder), and for one whose update lock cannot be made (reason: the system's text).
std::wstring DeviceBusyText(const CMachineLock::Holder& holder);
std::wstring DeviceUnguardedText(const std::wstring& reason);

// String ids of the download's message boxes and trace texts.
constexpr UINT IDS_FAILED_OPEN_NIC = 4019;
constexpr UINT IDS_DATA_FILE_NOT_VALID = 4021;
constexpr UINT IDS_CANNOT_SET_DOWNLOAD_MODE = 4023;
constexpr UINT IDS_RETRY_INITIATE_DOWNLOAD = 4024;
constexpr UINT IDS_RETRY_UPLOAD = 4025;
constexpr UINT IDS_INCOMPATIBLE_HARDWARE = 4032;
constexpr UINT IDS_LOST_NEP = 4041;
constexpr UINT IDS_RETRY_START_IMAGE = 4043;
// Boxes of the update's outcome and of the update lock; their place holders are filled with
// InsertTexts.
constexpr UINT IDS_DEVICE_BUSY = 10000;             // %1: who updates it
constexpr UINT IDS_ANOTHER_PROGRAM = 10001;         // the holder when the kernel does not name it
constexpr UINT IDS_UPDATE_UNGUARDED = 10002;        // %1: the system's reason
constexpr UINT IDS_FIRMWARE_NOT_UPDATED = 10003;    // %1: the device's firmware, %2: the container's
constexpr UINT IDS_HOLDER_PROCESS_PROGRAM = 10005;  // %1: process id, %2: program, %3: user
constexpr UINT IDS_HOLDER_PROCESS = 10006;          // %1: process id, %2: user
constexpr UINT IDS_HOLDER_PROGRAM = 10007;          // %1: program, %2: user
constexpr UINT IDS_HOLDER_USER = 10008;             // %1: user
constexpr UINT IDS_STILL_IN_DOWNLOAD_MODE = 10009;
constexpr UINT IDS_RESTART_UNCHECKED = 10010;  // %1: the network adapter's description

struct FramePayload;

class CNepFirmware {
 public:
  CNepFirmware() = default;
  ~CNepFirmware() = default;
  CNepFirmware(const CNepFirmware&) = delete;
  CNepFirmware& operator=(const CNepFirmware&) = delete;

  // Remembers the device (may be null) and the page, and opens the device's network adapter.
  void Init(CNepItem* device, CFirmwarePage* page);

  // The whole update of the device from the container; TRUE when it was updated (also in m_Result).
  // The device is held for this program alone meanwhile: while another program on this machine
  // updates it, nothing is sent, the user is told, and the result is FALSE.
  BOOL PerformDownload(const std::wstring& path);

  // Commands around the transfer.
  BOOL SetNepInDownloadMode();
  BOOL SendEndDownload(WORD value);
  // How the device took the end of a download: a device that answers with ResponseCode bit 0x01
  // says it did not take the image; no answer, or bit 0x08 (the command not implemented), says
  // nothing either way. An end that never reached the device (no send of it went out, or the
  // adapter was lost before its answer) is NotDelivered: the device may still wait for it.
  enum class EndOfDownload { Confirmed, Unconfirmed, Refused, NotDelivered };
  EndOfDownload SendEndOfDownload(WORD value);
  BOOL SendStartImage();

  // Asks the device which protocol it speaks and runs that one with the container read when the
  // update began. A device that the question did not reach is not guessed at: the user is told it
  // was lost, and nothing more is sent (FALSE).
  BOOL PerformTransfer(const ContainerFile& container);

  // The V16 protocol: the whole file in chunks, end of download, start of the new image. Given a
  // path, the file is read once and every attempt sends those bytes.
  BOOL PerformDownload_V16(const std::wstring& path);
  BOOL PerformDownload_V16(const ContainerFile& container);
  BOOL SendStartVkdDownload(DWORD fileSize, WORD mode);
  BOOL SendImage_V16(const ContainerFile& container);

  // The older protocol: the CNE section and the image section, each with its own start record.
  // Given a path, the file is read once and every attempt sends its sections from those bytes.
  BOOL SendImage(const std::wstring& path);
  BOOL SendImage(const ContainerFile& container);
  BOOL SendStartCneDownload(const VkdHeader& header);
  BOOL SendStartImageDownload(const VkdHeader& header);
  BOOL SendImageSection(const ContainerFile& container, const SectionDescriptor& section);

  CFirmwarePage* m_Page = nullptr;
  BOOL m_SkipCne = FALSE;
  std::wstring m_FilePath;
  CNepItem* m_SelectedNep = nullptr;
  int m_NicHandle = 0;
  BOOL m_Result = FALSE;
  BOOL m_NicOpened = FALSE;

 private:
  CProgressCtrl* WaitBar() const;
  CProgressCtrl* FrameBar() const;
  CProgressCtrl* TotalBar() const;
  // PerformDownload once the device's machine-wide lock is held.
  BOOL PerformDownloadAsSoleUpdater(const std::wstring& path);
  // Tells the user that the container cannot be used (box 4021).
  void ReportInvalidContainer() const;
  // One command to the selected device through SendEx (a write request in the device's header
  // variant); the reply lands in the application's response record.
  // A reply that says the device did not carry the command out fails it; its ResponseCode is then
  // left in *refusal when that is given. *delivered, when given, tells whether the command reached
  // the device (FrameControl::Delivered).
  BOOL SendCommand(const FramePayload& payload, BYTE* refusal = nullptr, bool* delivered = nullptr);
  // One frame to the selected device in download mode through SendDownloadFrame, likewise.
  BOOL SendToDevice(int type, int length, const BYTE* bytes, CProgressCtrl* bar, int waitFactor);
};

// Payloads of the download commands (exposed for the tests of their bytes).
void BuildStartVkdDownloadPayload(FramePayload& payload, DWORD fileSize, WORD mode);
void BuildVkdChunkPayload(FramePayload& payload, DWORD chunkOffset, const BYTE* bytes, WORD count);
void BuildStartCneDownloadPayload(FramePayload& payload, const VkdHeader& header);
void BuildStartImageDownloadPayload(FramePayload& payload, const VkdHeader& header);
