#pragma once
// CPageFinish: the firmware wizard's last page. Outside engineering mode it says in one large line
// that the download succeeded (it is reached only then); in engineering mode it lists one result
// line per marked device, writes each to the log, and opens the log file on request.

#include "NepInstaller/FontStatic.h"
#include "NepInstaller/NewWizPage.h"
#include "platform/ui/qt/Button.h"
#include "platform/ui/qt/ListBox.h"

class CPageFinish : public CNewWizPage {
 public:
  CPageFinish();
  ~CPageFinish() override;

  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  void OnSetActive() override;
  void OnBnClickedShowLogfile();

  CFontStatic m_ResultLabel;
  CListBox m_ResultList;
  CButton m_ShowLogfileButton;
};
