#pragma once
// CPageFWUpdate: the firmware wizard's third page. Showing it starts the update at once: the page
// hands itself and the device to the firmware object, which performs the download on the
// user-interface thread and drives the page's three progress bars. Outside engineering mode it
// updates the current device and moves on to the result page, or ends the wizard when the update
// failed; in engineering mode it updates every marked device in turn, records each result and
// moves on. Back, Next and Cancel stay disabled while it runs.

#include "NepInstaller/FontStatic.h"
#include "NepInstaller/NewWizPage.h"
#include "device/FirmwarePage.h"
#include "platform/ui/qt/Fonts.h"
#include "platform/ui/qt/ProgressBar.h"
#include "platform/ui/qt/Static.h"

class CNepFirmware;

class CPageFWUpdate : public CNewWizPage, public CFirmwarePage {
 public:
  CPageFWUpdate();
  ~CPageFWUpdate() override;

  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  void OnSetActive() override;

  CStatic m_FrameLabel;
  CStatic m_TotalLabel;
  CStatic m_BottomLabel;
  CFontStatic m_WarningLabel;
  CStatic m_WaitLabel;
  CFont m_PageFont;
  CNepFirmware* m_pFirmware = nullptr;
  // The bars themselves; the firmware object reaches them through CFirmwarePage's pointers of the
  // same names, which the constructor points at these.
  CProgressBar m_ProgressWait;
  CProgressBar m_ProgressFrame;
  CProgressBar m_ProgressTotal;

 private:
  void EnableWizardButton(int id, BOOL enable);
  void UpdateMarkedDevices();
};
