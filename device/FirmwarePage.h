#pragma once
// What the firmware object needs of the update page: its three progress bars. The update page of
// the user interface derives from this and points the members at its own controls; tests point
// them at recording controls. A null bar is left alone.

class CProgressCtrl;

class CFirmwarePage {
 public:
  virtual ~CFirmwarePage() = default;

  CProgressCtrl* m_ProgressWait = nullptr;   // the wait for download mode, in seconds
  CProgressCtrl* m_ProgressFrame = nullptr;  // attempts and reply wait of a protocol's start record
  CProgressCtrl* m_ProgressTotal = nullptr;  // the whole upload
};
