/*
 * CListCtrl drives a ListViewWidget whose top-level items are the rows and whose columns are the
 * sub-items, and turns its Qt signals into NMLISTVIEW and NMITEMACTIVATE records for the parent
 * CDialog's OnNotify. OnAttached connects itemChanged, selectionChanged and currentItemChanged and
 * installs the widget's click callback; Disconnect undoes them, and the destructor calls it.
 * Public methods work inside RunOnUiThread; the extended style and image list are dynamic
 * properties of the widget, and each row keeps its image index and last reported check state in
 * custom data roles. Changes the list makes itself run under Quiet, which the slots check so they
 * stay silent.
 */
#include "platform/ui/qt/ListCtrl.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <set>

#include "platform/ui/qt/Dialog.h"
#include "platform/ui/qt/HostWidgets.h"
#include "platform/ui/qt/UiThread.h"

namespace {
// Kept on the row so ShowImages can fetch the icon again when the image list changes, and
// GetItemImage can answer without one.
constexpr int kImageRole = Qt::UserRole + 1;        // the row's image index
// itemChanged carries no old value, so this shadow supplies it: 1 unchecked, 2 checked, matching
// the state image indexes.
constexpr int kCheckShadowRole = Qt::UserRole + 2;  // the check state last told (state image 1 or 2)
// Stored on the widget rather than in this object, so every CListCtrl bound to the same widget
// reads the same style and image list.
constexpr const char* kExStyleProperty = "nepListExStyle";
// The image list is kept as a pointer-sized integer; the widget holds no ownership of it.
constexpr const char* kImageListProperty = "nepListSmallImages";

Qt::Alignment AlignmentOf(int format) {
  // Only the low two bits choose the alignment; any other value, including LVCFMT_LEFT, falls to
  // left aligned and vertically centred.
  switch (format & 3) {
    case LVCFMT_RIGHT:
      return Qt::AlignRight | Qt::AlignVCenter;
    case LVCFMT_CENTER:
      return Qt::AlignHCenter | Qt::AlignVCenter;
    default:
      return Qt::AlignLeft | Qt::AlignVCenter;
  }
}

// Null when the widget has been deleted or is not a ListViewWidget; every caller treats that as no
// list.
ListViewWidget* TreeOf(const QPointer<QWidget>& widget) { return dynamic_cast<ListViewWidget*>(widget.data()); }

// Holds the quiet flag for the scope of a change the list makes on its own account.
class Quiet {
 public:
  // Saving the earlier value lets scopes nest: an inner Quiet restores true, so the outer scope
  // stays quiet until it ends and restores false.
  explicit Quiet(bool& flag) : m_Flag(flag), m_Before(flag) { m_Flag = true; }
  ~Quiet() { m_Flag = m_Before; }

 private:
  bool& m_Flag;
  bool m_Before;
};
}  // namespace

CListCtrl::~CListCtrl() { Disconnect(); }

void CListCtrl::Disconnect() {
  for (const QMetaObject::Connection& connection : m_Connections) QObject::disconnect(connection);
  m_Connections.clear();
  // The callback holds this object; another control bound to the widget since keeps its own.
  if (ListViewWidget* tree = TreeOf(m_ClickSource); tree != nullptr && tree->OnClickOwner == this) {
    tree->OnClick = nullptr;
    tree->OnClickOwner = nullptr;
  }
  m_ClickSource = nullptr;
}

void CListCtrl::OnAttached() {
  // Dropping earlier connections first keeps a rebind from connecting the slots twice and sending
  // each notification twice.
  Disconnect();
  ListViewWidget* tree = TreeOf(m_hWnd);
  if (tree == nullptr) return;

  m_Connections.push_back(
      QObject::connect(tree, &QTreeWidget::itemChanged, [this, tree](QTreeWidgetItem* item, int column) {
        if (m_bQuiet) return;
        const int row = tree->indexOfTopLevelItem(item);
        if (row < 0) return;
        // A check toggle is recognised by the check state differing from the shadow; e.g. a user
        // checking an unchecked row gives now 2, before 1.
        if (column == 0 && (item->flags() & Qt::ItemIsUserCheckable)) {
          const UINT now = item->checkState(0) == Qt::Checked ? 2 : 1;
          const UINT before = item->data(0, kCheckShadowRole).toUInt();
          if (now != before) {
            {
              // setData emits itemChanged again; without Quiet that second signal would find now
              // equal to the shadow and report a stray LVIF_TEXT change.
              Quiet quiet(m_bQuiet);
              item->setData(0, kCheckShadowRole, now);
            }
            // The row's other bits (selection, focus) are carried into both states, so old and new
            // differ only in the state image.
            const UINT others = StateOf(row) & ~LVIS_STATEIMAGEMASK;
            Notify(LVN_ITEMCHANGED, row, LVIF_STATE, others | INDEXTOSTATEIMAGEMASK(now),
                   others | INDEXTOSTATEIMAGEMASK(before));
            return;
          }
        }
        // Any other change of an item, such as SetItemText, is reported as a text change of its
        // column.
        Notify(LVN_ITEMCHANGED, row, LVIF_TEXT, 0, 0, column);
      }));

  m_Connections.push_back(QObject::connect(tree->selectionModel(), &QItemSelectionModel::selectionChanged,
                                           [this](const QItemSelection& selected, const QItemSelection& deselected) {
                                             if (m_bQuiet) return;
                                             // Sets because a selected row yields one index per
                                             // column; a three-column row becomes one
                                             // notification, not three.
                                             std::set<int> off, on;
                                             for (const QModelIndex& index : deselected.indexes())
                                               off.insert(index.row());
                                             for (const QModelIndex& index : selected.indexes()) on.insert(index.row());
                                             // Deselections go out before selections, so in single
                                             // selection the dialog sees the old row leave before
                                             // the new one arrives.
                                             for (int row : off) {
                                               const UINT now = StateOf(row);
                                               // StateOf reads the state after the change, so the
                                               // old state is rebuilt by adding back the selection
                                               // bit.
                                               Notify(LVN_ITEMCHANGED, row, LVIF_STATE, now, now | LVIS_SELECTED);
                                             }
                                             for (int row : on) {
                                               const UINT now = StateOf(row);
                                               Notify(LVN_ITEMCHANGED, row, LVIF_STATE, now, now & ~LVIS_SELECTED);
                                             }
                                           }));

  m_Connections.push_back(QObject::connect(tree, &QTreeWidget::currentItemChanged,
                                           [this, tree](QTreeWidgetItem* current, QTreeWidgetItem* previous) {
                                             if (m_bQuiet) return;
                                             // -1 when there is no item or it is not a top-level
                                             // row; such sides send nothing.
                                             const int lost = previous ? tree->indexOfTopLevelItem(previous) : -1;
                                             const int gained = current ? tree->indexOfTopLevelItem(current) : -1;
                                             if (lost >= 0) {
                                               const UINT now = StateOf(lost);
                                               Notify(LVN_ITEMCHANGED, lost, LVIF_STATE, now, now | LVIS_FOCUSED);
                                             }
                                             if (gained >= 0) {
                                               const UINT now = StateOf(gained);
                                               Notify(LVN_ITEMCHANGED, gained, LVIF_STATE, now, now & ~LVIS_FOCUSED);
                                             }
                                           }));

  // The widget calls this after Qt has handled the click; a click below the rows gives iItem -1
  // and iSubItem 0.
  tree->OnClick = [this, tree](const QPoint& position) {
    if (m_bQuiet) return;
    const QModelIndex index = tree->indexAt(position);
    NMITEMACTIVATE click;
    click.hdr.hwndFrom = this;
    click.hdr.idFrom = static_cast<UINT_PTR>(m_nID);
    click.hdr.code = NM_CLICK;
    click.iItem = index.isValid() ? index.row() : -1;
    click.iSubItem = index.isValid() ? index.column() : 0;
    LRESULT result = 0;
    // Only a parent that is a CDialog hears the click; the result it writes is not read.
    if (auto* dialog = dynamic_cast<CDialog*>(m_pParentWnd)) dialog->OnNotify(m_nID, &click.hdr, &result);
  };
  // Marks this object as the callback's owner, so Disconnect of another object bound to the widget
  // leaves the callback alone.
  tree->OnClickOwner = this;
  m_ClickSource = tree;
}

// Builds the state from the widget each time: a selected row adds LVIS_SELECTED, the current index
// LVIS_FOCUSED, and a checkable row its state image, e.g. a checked row gives
// INDEXTOSTATEIMAGEMASK(2) = 2 << 12. Out-of-range rows give 0.
UINT CListCtrl::StateOf(int item) const {
  ListViewWidget* tree = TreeOf(m_hWnd);
  if (tree == nullptr || item < 0 || item >= tree->topLevelItemCount()) return 0;
  UINT state = 0;
  if (tree->selectionModel()->isRowSelected(item, QModelIndex())) state |= LVIS_SELECTED;
  // Focus here means the view's current index, not keyboard focus of the widget.
  if (tree->currentIndex().isValid() && tree->currentIndex().row() == item) state |= LVIS_FOCUSED;
  QTreeWidgetItem* row = tree->topLevelItem(item);
  if (row->flags() & Qt::ItemIsUserCheckable) state |= INDEXTOSTATEIMAGEMASK(row->checkState(0) == Qt::Checked ? 2 : 1);
  return state;
}

void CListCtrl::Notify(UINT code, int item, UINT changed, UINT newState, UINT oldState, int subItem) {
  NMLISTVIEW change;
  change.hdr.hwndFrom = this;
  change.hdr.idFrom = static_cast<UINT_PTR>(m_nID);
  change.hdr.code = code;
  change.iItem = item;
  change.iSubItem = subItem;
  change.uChanged = changed;
  change.uNewState = newState;
  change.uOldState = oldState;
  LRESULT result = 0;
  // Delivered only to a parent that is a CDialog; the result is discarded.
  if (auto* dialog = dynamic_cast<CDialog*>(m_pParentWnd)) dialog->OnNotify(m_nID, &change.hdr, &result);
}

int CListCtrl::InsertColumn(int col, const std::wstring& heading, int format, int width) {
  int position = -1;
  RunOnUiThread([&] {
    ListViewWidget* tree = TreeOf(m_hWnd);
    if (tree == nullptr || col < 0) return;
    Quiet quiet(m_bQuiet);
    const int count = tree->columnCount();
    // A position past the end appends: with 2 columns, col 5 gives position 2.
    position = col > count ? count : col;
    tree->setColumnCount(count + 1);
    QTreeWidgetItem* header = tree->headerItem();
    // The columns from the position on move one place to the right, with their rows' texts.
    for (int c = count; c > position; --c) {
      header->setText(c, header->text(c - 1));
      header->setTextAlignment(c, Qt::Alignment::fromInt(header->textAlignment(c - 1)));
      tree->setColumnWidth(c, tree->columnWidth(c - 1));
      for (int r = 0; r < tree->topLevelItemCount(); ++r) {
        QTreeWidgetItem* row = tree->topLevelItem(r);
        row->setText(c, row->text(c - 1));
        row->setTextAlignment(c, Qt::Alignment::fromInt(row->textAlignment(c - 1)));
      }
    }
    header->setText(position, QString::fromStdWString(heading));
    header->setTextAlignment(position, AlignmentOf(format));
    // The default width of -1 gives a zero-width column.
    tree->setColumnWidth(position, width >= 0 ? width : 0);
    for (int r = 0; r < tree->topLevelItemCount(); ++r) {
      QTreeWidgetItem* row = tree->topLevelItem(r);
      // Existing rows get an empty cell in the new column with its alignment.
      row->setText(position, QString());
      row->setTextAlignment(position, AlignmentOf(format));
    }
  });
  return position;
}

int CListCtrl::GetColumnCount() const {
  int count = 0;
  RunOnUiThread([&] {
    if (ListViewWidget* tree = TreeOf(m_hWnd)) count = tree->columnCount();
  });
  return count;
}

std::wstring CListCtrl::GetColumnHeading(int col) const {
  std::wstring heading;
  RunOnUiThread([&] {
    ListViewWidget* tree = TreeOf(m_hWnd);
    if (tree != nullptr && col >= 0 && col < tree->columnCount())
      heading = tree->headerItem()->text(col).toStdWString();
  });
  return heading;
}

int CListCtrl::GetColumnWidth(int col) const {
  int width = 0;
  RunOnUiThread([&] {
    ListViewWidget* tree = TreeOf(m_hWnd);
    if (tree != nullptr && col >= 0 && col < tree->columnCount()) width = tree->columnWidth(col);
  });
  return width;
}

BOOL CListCtrl::SetColumnWidth(int col, int width) {
  BOOL done = FALSE;
  RunOnUiThread([&] {
    ListViewWidget* tree = TreeOf(m_hWnd);
    // LVSCW_AUTOSIZE is the only negative width accepted.
    if (tree == nullptr || col < 0 || col >= tree->columnCount() || (width < 0 && width != LVSCW_AUTOSIZE)) return;
    // The delegate's measure of each row's cell: the text in the list's font with the margins the
    // style draws around it (and the check box and icon in column 0).
    tree->setColumnWidth(col, width == LVSCW_AUTOSIZE ? tree->ColumnContentWidth(col) : width);
    done = TRUE;
  });
  return done;
}

int CListCtrl::InsertItem(int item, const std::wstring& text, int image) {
  int position = -1;
  RunOnUiThread([&] {
    ListViewWidget* tree = TreeOf(m_hWnd);
    if (tree == nullptr || item < 0) return;
    Quiet quiet(m_bQuiet);
    const int count = tree->topLevelItemCount();
    position = item > count ? count : item;
    auto* row = new QTreeWidgetItem();
    // Rows can be selected but not edited in place.
    row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    // New rows take each column's alignment from its header.
    for (int c = 0; c < tree->columnCount(); ++c)
      row->setTextAlignment(c, Qt::Alignment::fromInt(tree->headerItem()->textAlignment(c)));
    row->setText(0, QString::fromStdWString(text));
    row->setData(0, kImageRole, image);
    if (GetExtendedStyle() & LVS_EX_CHECKBOXES) {
      row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
      row->setCheckState(0, Qt::Unchecked);
      // Rows start unchecked with the shadow at 1, so the first check reports a move from image 1
      // to 2.
      row->setData(0, kCheckShadowRole, 1u);
    }
    CImageList* images = GetImageList(LVSIL_SMALL);
    // An icon is set only when an image list is present; ShowImages fills it in later from the
    // stored index.
    if (images != nullptr && image >= 0) row->setIcon(0, images->Icon(image));
    // Done under Quiet, so inserting a row sends no notification.
    tree->insertTopLevelItem(position, row);
  });
  return position;
}

BOOL CListCtrl::SetItemText(int item, int subItem, const std::wstring& text) {
  BOOL done = FALSE;
  RunOnUiThread([&] {
    ListViewWidget* tree = TreeOf(m_hWnd);
    if (tree == nullptr || item < 0 || item >= tree->topLevelItemCount() || subItem < 0 ||
        subItem >= tree->columnCount())
      return;
    // Not under Quiet: the itemChanged this causes reports LVIF_TEXT for the column.
    tree->topLevelItem(item)->setText(subItem, QString::fromStdWString(text));
    done = TRUE;
  });
  return done;
}

std::wstring CListCtrl::GetItemText(int item, int subItem) const {
  std::wstring text;
  RunOnUiThread([&] {
    ListViewWidget* tree = TreeOf(m_hWnd);
    if (tree != nullptr && item >= 0 && item < tree->topLevelItemCount() && subItem >= 0)
      text = tree->topLevelItem(item)->text(subItem).toStdWString();
  });
  return text;
}

int CListCtrl::GetItemImage(int item) const {
  int image = -1;
  RunOnUiThread([&] {
    ListViewWidget* tree = TreeOf(m_hWnd);
    if (tree != nullptr && item >= 0 && item < tree->topLevelItemCount())
      image = tree->topLevelItem(item)->data(0, kImageRole).toInt();
  });
  return image;
}

BOOL CListCtrl::DeleteAllItems() {
  BOOL done = FALSE;
  RunOnUiThread([&] {
    ListViewWidget* tree = TreeOf(m_hWnd);
    if (tree == nullptr) return;
    Quiet quiet(m_bQuiet);
    // Under Quiet, so clearing the rows and their selection sends no notifications.
    tree->clear();
    done = TRUE;
  });
  return done;
}

int CListCtrl::GetItemCount() const {
  int count = 0;
  RunOnUiThread([&] {
    if (ListViewWidget* tree = TreeOf(m_hWnd)) count = tree->topLevelItemCount();
  });
  return count;
}

int CListCtrl::GetNextItem(int start, UINT flags) const {
  int found = -1;
  RunOnUiThread([&] {
    ListViewWidget* tree = TreeOf(m_hWnd);
    if (tree == nullptr) return;
    // Start -1 searches from row 0, any other start from the row after it; e.g. with row 2
    // selected, (-1, LVNI_SELECTED) gives 2 and (2, LVNI_SELECTED) looks from row 3. Flags 0 match
    // the first row searched.
    for (int row = start < 0 ? 0 : start + 1; row < tree->topLevelItemCount(); ++row) {
      const UINT state = StateOf(row);
      if ((flags & LVNI_SELECTED) && !(state & LVIS_SELECTED)) continue;
      if ((flags & LVNI_FOCUSED) && !(state & LVIS_FOCUSED)) continue;
      found = row;
      return;
    }
  });
  return found;
}

BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask) {
  BOOL done = FALSE;
  RunOnUiThread([&] {
    ListViewWidget* tree = TreeOf(m_hWnd);
    if (tree == nullptr || item < 0 || item >= tree->topLevelItemCount()) return;
    const QModelIndex index = tree->model()->index(item, 0);
    if (mask & LVIS_SELECTED) {
      QItemSelectionModel::SelectionFlags how = QItemSelectionModel::Rows;
      if (state & LVIS_SELECTED) {
        // In single selection ClearAndSelect deselects the earlier row; Rows selects every column
        // of the row.
        how |= tree->selectionMode() == QAbstractItemView::SingleSelection ? QItemSelectionModel::ClearAndSelect
                                                                           : QItemSelectionModel::Select;
      } else {
        how |= QItemSelectionModel::Deselect;
      }
      tree->selectionModel()->select(index, how);
    }
    // Focus can only be given: a mask with LVIS_FOCUSED and a state without it changes nothing.
    // NoUpdate moves the current index without touching the selection.
    if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED))
      tree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    done = TRUE;
  });
  return done;
}

UINT CListCtrl::GetItemState(int item, UINT mask) const {
  UINT state = 0;
  // StateOf gives 0 for a missing row, so every bit of the mask reads clear.
  RunOnUiThread([&] { state = StateOf(item) & mask; });
  return state;
}

BOOL CListCtrl::GetCheck(int item) const {
  BOOL checked = FALSE;
  RunOnUiThread([&] {
    ListViewWidget* tree = TreeOf(m_hWnd);
    if (tree != nullptr && item >= 0 && item < tree->topLevelItemCount())
      checked = tree->topLevelItem(item)->checkState(0) == Qt::Checked ? TRUE : FALSE;
  });
  return checked;
}

BOOL CListCtrl::SetCheck(int item, BOOL check) {
  BOOL done = FALSE;
  RunOnUiThread([&] {
    ListViewWidget* tree = TreeOf(m_hWnd);
    if (tree == nullptr || item < 0 || item >= tree->topLevelItemCount()) return;
    QTreeWidgetItem* row = tree->topLevelItem(item);
    // Rows without a check box refuse; for others the change emits itemChanged, which notifies the
    // state image change.
    if (!(row->flags() & Qt::ItemIsUserCheckable)) return;
    row->setCheckState(0, check ? Qt::Checked : Qt::Unchecked);
    done = TRUE;
  });
  return done;
}

DWORD CListCtrl::GetExtendedStyle() const {
  DWORD style = 0;
  RunOnUiThread([&] {
    if (ListViewWidget* tree = TreeOf(m_hWnd)) style = tree->property(kExStyleProperty).toUInt();
  });
  return style;
}

DWORD CListCtrl::SetExtendedStyle(DWORD style) {
  DWORD previous = 0;
  RunOnUiThread([&] {
    ListViewWidget* tree = TreeOf(m_hWnd);
    if (tree == nullptr) return;
    previous = tree->property(kExStyleProperty).toUInt();
    tree->setProperty(kExStyleProperty, style);
    // Rows are rebuilt only when the check-box bit differs between old and new style; other bits
    // are just stored.
    if ((previous ^ style) & LVS_EX_CHECKBOXES) ShowCheckBoxes();
  });
  return previous;
}

void CListCtrl::ShowCheckBoxes() {
  ListViewWidget* tree = TreeOf(m_hWnd);
  if (tree == nullptr) return;
  Quiet quiet(m_bQuiet);
  // Turning boxes on resets every row to unchecked with its shadow at 1; turning them off removes
  // the check-state data.
  const bool on = (tree->property(kExStyleProperty).toUInt() & LVS_EX_CHECKBOXES) != 0;
  for (int r = 0; r < tree->topLevelItemCount(); ++r) {
    QTreeWidgetItem* row = tree->topLevelItem(r);
    if (on) {
      row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
      row->setCheckState(0, Qt::Unchecked);
      row->setData(0, kCheckShadowRole, 1u);
    } else {
      row->setFlags(row->flags() & ~Qt::ItemIsUserCheckable);
      // An empty value removes the role, so the row draws no box at all rather than an unchecked
      // one.
      row->setData(0, Qt::CheckStateRole, QVariant());
    }
  }
}

CImageList* CListCtrl::GetImageList(int type) const {
  CImageList* images = nullptr;
  RunOnUiThread([&] {
    ListViewWidget* tree = TreeOf(m_hWnd);
    // Only the small-icon list is kept; any other type gives null.
    if (tree != nullptr && type == LVSIL_SMALL)
      images = reinterpret_cast<CImageList*>(tree->property(kImageListProperty).value<quintptr>());
  });
  return images;
}

CImageList* CListCtrl::SetImageList(CImageList* imageList, int type) {
  CImageList* previous = nullptr;
  if (type != LVSIL_SMALL) return nullptr;
  RunOnUiThread([&] {
    ListViewWidget* tree = TreeOf(m_hWnd);
    if (tree == nullptr) return;
    previous = reinterpret_cast<CImageList*>(tree->property(kImageListProperty).value<quintptr>());
    tree->setProperty(kImageListProperty, QVariant::fromValue(reinterpret_cast<quintptr>(imageList)));
    // Icons of existing rows are swapped for those of the new list, or cleared when it is null.
    ShowImages();
  });
  return previous;
}

void CListCtrl::ShowImages() {
  ListViewWidget* tree = TreeOf(m_hWnd);
  if (tree == nullptr) return;
  Quiet quiet(m_bQuiet);
  CImageList* images = reinterpret_cast<CImageList*>(tree->property(kImageListProperty).value<quintptr>());
  // Rows are as tall as the list's icons; without an image list they take the text's height.
  tree->setIconSize(images != nullptr && images->GetSafeHandle() ? images->ImageSize() : QSize(0, 0));
  for (int r = 0; r < tree->topLevelItemCount(); ++r) {
    QTreeWidgetItem* row = tree->topLevelItem(r);
    const int image = row->data(0, kImageRole).toInt();
    // Indexes the new list lacks give a null icon through CImageList::Icon.
    row->setIcon(0, images != nullptr && image >= 0 ? images->Icon(image) : QIcon());
  }
}

BOOL CListCtrl::IsLeftButtonDown() const {
  BOOL down = FALSE;
  RunOnUiThread([&] {
    ListViewWidget* tree = TreeOf(m_hWnd);
    // The widget's own mouse handlers set and clear this flag.
    down = tree != nullptr && tree->LeftButtonDown ? TRUE : FALSE;
  });
  return down;
}

int CListCtrl::GetRowHeight() const {
  int height = -1;
  RunOnUiThread([&] {
    ListViewWidget* tree = TreeOf(m_hWnd);
    // Measured on row 0, so without rows there is nothing to measure and -1 stays.
    if (tree != nullptr && tree->topLevelItemCount() > 0) height = tree->visualItemRect(tree->topLevelItem(0)).height();
  });
  return height;
}

BOOL CListCtrl::GetItemRect(int item, CRect* rect) const {
  BOOL done = FALSE;
  RunOnUiThread([&] {
    ListViewWidget* tree = TreeOf(m_hWnd);
    if (tree == nullptr || item < 0 || item >= tree->topLevelItemCount()) return;
    // The row's rectangle in the viewport, moved into the list's own coordinates.
    const QRect r = tree->visualItemRect(tree->topLevelItem(item));
    // The viewport's offset within the list, e.g. the header's height above it.
    const QPoint offset = tree->viewport()->mapTo(tree, QPoint(0, 0));
    *rect = CRect{r.left() + offset.x(), r.top() + offset.y(), r.right() + 1 + offset.x(), r.bottom() + 1 + offset.y()};
    done = TRUE;
  });
  return done;
}
