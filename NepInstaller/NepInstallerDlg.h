#pragma once
// CNepInstallerDlg: the program's main window. It lists the Wireless Audio Adapters that the last
// discovery found, one row per device record of the application's device list, shows the outcome
// in its status line, runs a discovery when it opens and whenever Discover is pressed, keeps the
// current device (the row the user last selected) and, in engineering mode, the devices marked for update.
// Closing it ends the program.

#include "NepInstaller/FontStatic.h"
#include "platform/ui/qt/Button.h"
#include "platform/ui/qt/Dialog.h"
#include "platform/ui/qt/ImageList.h"
#include "platform/ui/qt/ListCtrl.h"

class CNepItem;

class CNepInstallerDlg : public CDialog {
 public:
  explicit CNepInstallerDlg(CWnd* pParent = nullptr);
  ~CNepInstallerDlg() override;

  BOOL OnInitDialog() override;
  // The six columns of the device list and the two buttons' texts.
  void InitListColumns();
  // One discovery with the discovery dialog, then the list and the status line anew.
  void Discover();

  void OnBnClickedDiscover();
  // Runs the firmware wizard for the current device or the marked devices.
  void OnBnClickedUpdate();
  void OnNMClickListDevices(NMHDR* pNMHDR, LRESULT* pResult);
  void OnLvnItemchangedListDevices(NMHDR* pNMHDR, LRESULT* pResult);
  // The device of a row the user selected becomes the one the wizard works on.
  void MakeCurrent(CNepItem* device);
  void OnBnClickedSelectAll();

  HICON m_hIcon;
  CListCtrl m_ListDevices;
  CImageList m_ImageList;
  CButton m_BtnUpdate;
  CButton m_BtnDiscover;
  CButton m_BtnSelectAll;
  CFontStatic m_StatusLabel;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
};
