#pragma once
// Discovery of the Wireless Audio Adapters: a read request multicast on a PC adapter, and every
// response under the current label turned into a device record.

#include <memory>
#include <string>
#include <vector>

#include "device/NepItem.h"
#include "device/RidRecords.h"
#include "platform/base/WinTypes.h"

class CProgressCtrl;
class CStatusText;

// Requests and response windows of one discovery pass and of the search for one device.
constexpr int kDiscoverRequestsPerAdapter = 7;
constexpr DWORD kDiscoverWindowMs = 400;
constexpr int kFindDeviceRequests = 4;
constexpr DWORD kFindDeviceWindowMs = 200;
// The filter value that every request carries: all devices.
constexpr DWORD kDiscoverFilterAll = 0xFFFFFFFF;

// Fills a device record from an accepted response: the sender MAC, every field from the first
// payload record of its RID, or the field's default when the RID is absent or its data has
// another length; nicDesc becomes NicName.
void FillDeviceRecord(ResponseFrame& response, const std::wstring& nicDesc, CNepItem& record);

class CDiscover {
 public:
  CDiscover() : m_Filter{kDiscoverFilterAll} {}

  // Sends one discovery request on the opened adapter under the current label (not incremented).
  BOOL SendDiscover(int handle);

  // Reads one frame into the response record (its acknowledgement included) and, when it is a
  // response under the current label, gives a new record in *item (nicDesc becomes its NicName).
  // FALSE with *item empty otherwise.
  BOOL ReadDiscoverResponse(int handle, ResponseFrame* response, std::unique_ptr<CNepItem>* item,
                            const std::wstring& nicDesc);

  // The whole discovery over the adapter pool into the list: each adapter opened in turn, seven
  // requests under a new label. TRUE when at least one request was sent. May run on a worker
  // thread: it touches the dialog only through the progress control, the status text and a
  // message box.
  BOOL DiscoverAllNeps(CProgressCtrl& progress, CDeviceList& list, CStatusText& status);

  // Asks for the device with that MAC (colons allowed, any case) on an adapter the caller opened,
  // under the label the caller set. TRUE when it answered; the response record then holds its
  // response (DownloadMode in particular). *requestSent (when given) tells whether a request went
  // out at all: a device that did not answer is told apart from one that could not be asked.
  BOOL FindDevice(int handle, const std::wstring& mac, const std::wstring& nicDesc, ResponseFrame* response,
                  BOOL* requestSent = nullptr);

  // The payload of one discovery request (68 bytes with the one filter value).
  std::vector<BYTE> BuildRequestPayload() const;

  std::vector<DWORD> m_Filter;
};
