#pragma once
// CPageFileInfo: the firmware wizard's second page. Each time it is shown it reads the header of the
// chosen container, shows the file's name, software version and date beside the device's current
// firmware with a warning and the notices that apply, and checks that the container fits the
// hardware: an incompatible or unreadable container blocks Next (the first page's override box
// lets an incompatible one through). In engineering mode it offers to leave the CNE data out.

#include "NepInstaller/NewWizPage.h"
#include "platform/ui/qt/Button.h"
#include "platform/ui/qt/RichEditCtrl.h"

class CPageFileInfo : public CNewWizPage {
 public:
  CPageFileInfo();
  ~CPageFileInfo() override;

  void DoDataExchange(CDataExchange* pDX) override;
  void OnSetActive() override;
  void OnBnClickedSkipCne();

  CRichEditCtrl m_FileInfo;
  CButton m_SkipCneCheck;

 private:
  void EnableWizardButton(int id, BOOL enable);
};

// The longest file name the page shows whole; a longer one is cut there and "..." added.
constexpr std::size_t kShownFileNameChars = 50;
