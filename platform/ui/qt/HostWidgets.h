#pragma once
// The layer's own widget classes (internal): the widgets of dialogs and controls that report
// their keys, closing, clicks and paints to the CWnd objects bound to them.

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QTreeWidget>
#include <functional>

class CDialog;
class CWnd;

// A dialog that is a window of its own (modal or modeless pop-up).
class DialogHostWidget : public QDialog {
 public:
  DialogHostWidget(CDialog* owner, QWidget* parent, Qt::WindowFlags flags);
  CDialog* Owner() const { return m_pOwner; }
  void Disown() { m_pOwner = nullptr; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  void accept() override;
  void done(int result) override;

 private:
  CDialog* m_pOwner;
};

// A dialog that is a child window of another dialog (a wizard page).
class ChildDialogWidget : public QWidget {
 public:
  ChildDialogWidget(CDialog* owner, QWidget* parent);
  CDialog* Owner() const { return m_pOwner; }
  void Disown() { m_pOwner = nullptr; }

 private:
  CDialog* m_pOwner;
};

// A static text control; a bound self-painting CWnd paints it.
class StaticWidget : public QLabel {
 public:
  explicit StaticWidget(QWidget* parent) : QLabel(parent) {}
  CWnd* Painter = nullptr;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The report-mode list view: tells of mouse clicks (NM_CLICK) after Qt has handled them; rows
// with check boxes are as tall as the check box needs.
class ListViewWidget : public QTreeWidget {
 public:
  explicit ListViewWidget(QWidget* parent);
  // The width the rows' cells of a column need (the delegate's measure of each).
  int ColumnContentWidth(int column) const { return sizeHintForColumn(column); }
  std::function<void(const QPoint&)> OnClick;  // where the click was, in viewport coordinates
  const CWnd* OnClickOwner = nullptr;          // the control whose callback OnClick is
  // From the press of the left button in the list to its release: a selection changed meanwhile
  // is the start of a click.
  bool LeftButtonDown = false;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
};

// The dialog that a widget belongs to (the nearest dialog widget up its parents), or null.
CDialog* OwnerDialogOf(const QWidget* widget);
