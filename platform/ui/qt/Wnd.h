#pragma once
// CWnd: a window of the dialog layer, a handle onto one Qt widget (a dialog or one of its
// controls). The dialog builds the widgets from its template; a CWnd member is bound to a control
// by id (DDX_Control / SubclassDlgItem) and from then on drives it. A CWnd without a widget (not
// yet bound, or its dialog gone) answers every call with nothing and the default value.
//
// Threads: the calls run on the user-interface thread. Called on another thread, the setters and
// the text getter are carried over to it and wait there (UiThread.h); the controls that the
// discovery worker drives (CStatic, CProgressBar) answer their getters without waiting.

#include <QPointer>
#include <QWidget>
#include <string>

#include "platform/ui/DialogStyles.h"
#include "platform/ui/qt/Resources.h"

class CDataExchange;
class CDialog;
class CFont;
class QPainter;

struct CRect {
  LONG left = 0;
  LONG top = 0;
  LONG right = 0;
  LONG bottom = 0;
  LONG Width() const { return right - left; }
  LONG Height() const { return bottom - top; }
  bool operator==(const CRect&) const = default;
};

class CWnd {
 public:
  CWnd();
  virtual ~CWnd();
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  // The widget, or null when there is no window.
  QWidget* GetSafeHwnd() const;
  // The control id (dialogs: 0).
  int GetDlgCtrlID() const { return m_nID; }
  // The dialog whose control this is, or the owner a dialog was created with.
  CWnd* GetParent() const { return m_pParentWnd; }

  DWORD GetStyle() const { return m_dwStyle; }
  DWORD GetExStyle() const { return m_dwExStyle; }
  // The styles are kept as given; where a style has a visible effect, the control applies it.
  BOOL ModifyStyle(DWORD remove, DWORD add);
  BOOL ModifyStyleEx(DWORD remove, DWORD add);

  virtual void SetWindowText(const std::wstring& text);
  virtual std::wstring GetWindowText() const;
  // Gives whether the window was disabled before.
  BOOL EnableWindow(BOOL enable = TRUE);
  BOOL IsWindowEnabled() const;
  // SW_SHOW or SW_HIDE; gives whether the window was visible before.
  BOOL ShowWindow(int cmdShow);
  // Visible on the screen: shown, and every window it lies in shown too.
  BOOL IsWindowVisible() const;
  void Invalidate(BOOL erase = TRUE);
  void UpdateWindow();
  void SetFocus();
  BOOL HasFocus() const;

  // Geometry: the window rectangle in screen coordinates, the client rectangle (0, 0, width,
  // height), and screen coordinates into this window's client coordinates.
  void GetWindowRect(CRect* rect) const;
  void GetClientRect(CRect* rect) const;
  void ScreenToClient(CRect* rect) const;
  // Moves and sizes the window in its parent's client coordinates (SWP_NOMOVE, SWP_NOSIZE; the
  // z-order and the activation are never changed).
  BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags);
  void MoveWindow(int x, int y, int cx, int cy, BOOL repaint = TRUE);

  void SetFont(const CFont* font, BOOL redraw = TRUE);
  // The window's icon (big or small alike: the desktop picks the size it needs).
  void SetIcon(HICON icon, BOOL bigIcon);

  // A control of this window by id, or null (only dialogs have controls).
  virtual CWnd* GetDlgItem(int id) const { return nullptr; }

  // Binds this object to the control id of the dialog parent (PreSubclassWindow runs first).
  // FALSE when the dialog has no such control or this object already has a window.
  BOOL SubclassDlgItem(UINT id, CWnd* parent);
  virtual BOOL DestroyWindow();

  // Self-painted controls: a control whose class paints itself returns true, and OnPaint is
  // called for each paint of its widget (CPaintDC gives the painter).
  virtual bool PaintsItself() const { return false; }
  virtual void OnPaint() {}

  // The layer's own: binds to a widget made by a dialog; a control class takes over its widget
  // here (the widget's values become the object's). Detach lets go of it.
  void Attach(QWidget* widget, int id, CWnd* parent, DWORD style, DWORD exStyle);
  virtual void OnAttached() {}
  void Detach();

 protected:
  friend void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);

  // Called before the control is bound to this object, to adjust its styles.
  virtual void PreSubclassWindow() {}

  QPointer<QWidget> m_hWnd;
  CDialog* m_pBoundDialog = nullptr;  // the dialog whose control this member is bound to
  int m_nID = 0;
  CWnd* m_pParentWnd = nullptr;
  DWORD m_dwStyle = 0;
  DWORD m_dwExStyle = 0;
};

// The painter of one paint of a self-painted control (WM_PAINT's BeginPaint / EndPaint).
// Valid only inside OnPaint.
class CPaintDC {
 public:
  explicit CPaintDC(CWnd* wnd);
  ~CPaintDC();
  CPaintDC(const CPaintDC&) = delete;
  CPaintDC& operator=(const CPaintDC&) = delete;
  QPainter& Painter() { return *m_pPainter; }

 private:
  QPainter* m_pPainter;
};

// The system's colour of a display element (COLOR_BTNFACE, ...), from the application's palette.
COLORREF GetSysColor(int index);
QColor ColorFromRef(COLORREF color);

// The application's main window (CWinApp::m_pMainWnd), or null.
CWnd* AfxGetMainWnd();
void AfxSetMainWnd(CWnd* wnd);
