/*
 * Each call does its work on the QListWidget bound in m_hWnd through RunOnUiThread, filling a
 * local captured by reference that the method returns afterwards. When m_hWnd is not a
 * QListWidget, nothing changes and the defaults come back: -1, 0 or an empty string.
 */
#include "platform/ui/qt/ListBox.h"

#include <QListWidget>

#include "platform/ui/qt/UiThread.h"

int CListBox::AddString(const std::wstring& text) {
  int index = -1;
  RunOnUiThread([&] {
    auto* list = qobject_cast<QListWidget*>(m_hWnd.data());
    if (list == nullptr) return;
    auto* item = new QListWidgetItem(QString::fromStdWString(text));
    list->addItem(item);
    // The row Qt gives the item just appended, which is the count before the call.
    index = list->row(item);
  });
  return index;
}

void CListBox::ResetContent() {
  RunOnUiThread([&] {
    if (auto* list = qobject_cast<QListWidget*>(m_hWnd.data())) list->clear();
  });
}

int CListBox::GetCount() const {
  int count = 0;
  RunOnUiThread([&] {
    if (auto* list = qobject_cast<QListWidget*>(m_hWnd.data())) count = list->count();
  });
  return count;
}

std::wstring CListBox::GetText(int index) const {
  std::wstring text;
  RunOnUiThread([&] {
    auto* list = qobject_cast<QListWidget*>(m_hWnd.data());
    if (list != nullptr && index >= 0 && index < list->count()) text = list->item(index)->text().toStdWString();
  });
  return text;
}
