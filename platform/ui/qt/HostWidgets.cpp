#include "platform/ui/qt/HostWidgets.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>

#include "platform/ui/qt/Dialog.h"

namespace {
// Free space above and below a row's check box: without it the box's frame meets the next row's.
constexpr int kCheckBoxMargin = 2;

// Rows of text alone take the text's height, which is less than the style's check box: a row
// with a check box gets the box's height and its margins.
class ListRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (index.data(Qt::CheckStateRole).isValid()) {
      const QWidget* widget = option.widget;
      const QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
      const int box = style->pixelMetric(QStyle::PM_IndicatorHeight, &option, widget);
      size.setHeight(std::max(size.height(), box + 2 * kCheckBoxMargin));
    }
    return size;
  }
};
}  // namespace

DialogHostWidget::DialogHostWidget(CDialog* owner, QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), m_pOwner(owner) {}

void DialogHostWidget::keyPressEvent(QKeyEvent* event) {
  if (m_pOwner != nullptr && m_pOwner->HandleDialogKey(event)) return;
  QWidget::keyPressEvent(event);
}

void DialogHostWidget::closeEvent(QCloseEvent* event) {
  // The window stays; the dialog decides through its IDCANCEL command.
  event->ignore();
  if (m_pOwner != nullptr) m_pOwner->HandleCloseRequest();
}

// QDialog's own ways to end itself all go through the dialog's commands instead.
void DialogHostWidget::reject() {
  if (m_pOwner != nullptr) m_pOwner->HandleCloseRequest();
}

void DialogHostWidget::accept() {
  if (m_pOwner != nullptr) m_pOwner->OnCommand(1 /* IDOK */);
}

void DialogHostWidget::done(int /*result*/) {}

ChildDialogWidget::ChildDialogWidget(CDialog* owner, QWidget* parent) : QWidget(parent), m_pOwner(owner) {}

void StaticWidget::paintEvent(QPaintEvent* event) {
  if (Painter != nullptr && Painter->PaintsItself()) {
    Painter->OnPaint();
    return;
  }
  QLabel::paintEvent(event);
}

ListViewWidget::ListViewWidget(QWidget* parent) : QTreeWidget(parent) { setItemDelegate(new ListRowDelegate(this)); }

void ListViewWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) LeftButtonDown = true;
  QTreeWidget::mousePressEvent(event);
}

void ListViewWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) LeftButtonDown = false;
  QTreeWidget::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && OnClick) OnClick(event->position().toPoint());
}

// A press whose release never reaches the list (a box that took the focus in between) must not
// leave the keyboard's selections taken for the start of a click.
void ListViewWidget::focusOutEvent(QFocusEvent* event) {
  LeftButtonDown = false;
  QTreeWidget::focusOutEvent(event);
}

CDialog* OwnerDialogOf(const QWidget* widget) {
  for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
    if (auto* host = dynamic_cast<const DialogHostWidget*>(w)) return host->Owner();
    if (auto* child = dynamic_cast<const ChildDialogWidget*>(w)) return child->Owner();
  }
  return nullptr;
}
