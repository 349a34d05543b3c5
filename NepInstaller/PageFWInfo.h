#pragma once
// CPageFWInfo: the firmware wizard's first page. It shows the device about to be updated (or, with
// several devices marked in engineering mode, their number) and a warning; in engineering mode it
// offers the box that lets the next page pass an incompatible container. Next asks for the
// container file and stores its path in the firmware object; without a choice the wizard stays.

#include "NepInstaller/NewWizPage.h"
#include "platform/ui/qt/Button.h"
#include "platform/ui/qt/RichEditCtrl.h"

class CPageFWInfo : public CNewWizPage {
 public:
  CPageFWInfo();
  ~CPageFWInfo() override;

  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  void OnSetActive() override;
  LRESULT OnWizardNext() override;

  // Builds the device text, puts it into the control and formats it.
  void ShowDeviceInfo();

  CRichEditCtrl m_DeviceInfo;
  CButton m_OverrideHwCheck;
};

// The longest device name the page shows whole; a longer one is cut there and "..." added, as the
// next page does with the container's file name. A name comes from the network and may be as long
// as a reply: at any length the device's MAC and the warning stay on the page.
constexpr std::size_t kShownDeviceNameChars = 50;
