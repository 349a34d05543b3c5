#pragma once
// The long-lived state of the device layer: the raw-frame wrapper, the frame label counter, the
// response record of commands and the engineering-mode flag (the adapter pool, the device list and
// the firmware object join them). The application object inherits this class; a test makes an
// instance of its own. Device code reaches the instance that is alive through TheApp().
//
// There is one current instance: the constructor makes the new object current and the destructor
// puts back the one that was current before it. No lock guards the members: the user-interface
// thread and the discovery worker never use them at the same time.

#include <string>

#include "device/NepFirmware.h"
#include "device/NepItem.h"
#include "device/NepiSupport.h"
#include "device/NicPool.h"
#include "device/RidRecords.h"
#include "platform/base/WinTypes.h"

class CQVLocalize;

class CDeviceContext {
 public:
  // The localisation object whose LoadText serves every text of the device layer; it must
  // outlive this object (the application passes its own CQVLocalize base).
  explicit CDeviceContext(CQVLocalize& localize);
  virtual ~CDeviceContext();
  CDeviceContext(const CDeviceContext&) = delete;
  CDeviceContext& operator=(const CDeviceContext&) = delete;

  CQVLocalize& Localize() const { return *m_pLocalize; }

  // Frees the response record of commands (the application does so when its main dialog has
  // closed); m_pResponse is null afterwards.
  void FreeResponse();

  // Members in the order the application object declares them.
  BOOL m_bEngineeringMode = 0;
  CNepiSupport m_Support;
  int m_nFrameLabel = 1;
  CNicPool m_NicPool;
  CDeviceList m_DeviceList;
  ResponseFrame* m_pResponse = nullptr;
  CNepFirmware m_Firmware;

 private:
  CQVLocalize* m_pLocalize;
  CDeviceContext* m_pPrevious;
};

// The current device context (the application object). Calling it while none exists is a
// programming error and ends the process.
CDeviceContext& TheApp();
// True while a device context exists.
bool HaveApp();

// A label counter start drawn at random (1 to 0xFFFF): programs on one link that each counted from 1
// would take each other's acknowledgements for their own.
int RandomFrameLabelStart();

// The localised text of a string id, through the current context's CQVLocalize; an empty text
// when no source holds the id.
std::wstring LoadText(UINT id);
