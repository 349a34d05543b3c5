#pragma once
// Device records and the device list. A record holds what discovery learnt about one Wireless
// Audio Adapter; the device list owns the records from one discovery to the next.

#include <list>
#include <memory>
#include <string>

#include "platform/base/WinTypes.h"

// The header variant of every frame sent to a device.
constexpr int kDeviceFrameVariant = 8;

// One discovered device. Discovery fills every field; the values below are those of a device that
// reported nothing.
class CNepItem {
 public:
  // What the device list shows in its address column: the download-mode or address-assignment
  // state, the text for an invalid address, or the address.
  std::wstring GetIpText() const;

  std::wstring Name;
  std::wstring MAC;      // 12 upper-case hexadecimal digits: the device's identity
  int DeviceWordA = -1;  // reported 16-bit values, -1 when not reported; not interpreted
  int DeviceWordB = -1;
  std::wstring IPAddress;  // dotted, first octet first; 255.255.255.255 when not reported
  BOOL DownloadMode = FALSE;
  std::wstring NicName;  // description of the PC adapter through which it answered
  BOOL AssignmentInProgress = FALSE;
  int LinkQuality = 0;  // 0 to 8
  int FrameVariant = kDeviceFrameVariant;
  int BootloaderMajor = -1;  // versions: -1 when not reported
  int BootloaderMinor = -1;
  int HardwareMajor = -1;
  int HardwareMinor = -1;
  int FirmwareMajor = -1;
  int FirmwareMinor = -1;
  std::wstring FirmwareDate;  // YYYYMMDD as sent
  std::wstring DeviceText;
  BOOL MarkedForUpdate = FALSE;  // engineering mode: check box in the device list
  BOOL UpdateResult = FALSE;     // engineering mode: result of the last update
};

// The device list: records in the order discovery appended them, no two with the same MAC. The
// list owns its records; a record pointer stays valid until the next DeleteAllDevices.
using CDeviceList = std::list<std::unique_ptr<CNepItem>>;

// Opens the PC adapter named in the record's NicName. TRUE with its handle in *handle; FALSE with
// *handle -1. The caller closes the adapter with CloseNdisRaw.
BOOL OpenDeviceNic(const CNepItem& item, int* handle);

// Deletes every record, head to tail, and empties the list.
void DeleteAllDevices(CDeviceList& list);
// The end of the device list: every record deleted.
void DestroyDeviceList(CDeviceList& list);
// TRUE when a record of the list has exactly the record's MAC text (case-sensitive).
BOOL IsDeviceInList(const CDeviceList& list, const CNepItem& item);
