#include "ui/combo_box.h"

#include <QSignalBlocker>

namespace tarnwick::ui {

CComboBox::CComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(false);
  setInsertPolicy(QComboBox::NoInsert);
  // activated comes only from the operator; currentIndexChanged would also
  // report the program's own selections.
  connect(this, &QComboBox::activated, this, &CComboBox::selectionChanged);
}

void CComboBox::ResetContent(const std::vector<std::string>& items) {
  const QSignalBlocker quiet(this);
  clear();
  for (const std::string& item : items) addItem(QString::fromStdString(item));
  setCurrentIndex(-1);
}

void CComboBox::SetCurSel(int index) {
  const QSignalBlocker quiet(this);
  setCurrentIndex(index);
}

std::string CComboBox::SelectedText() const {
  return currentIndex() < 0 ? std::string() : currentText().toStdString();
}

int CComboBox::SelectString(const std::string& text) {
  const QString prefix = QString::fromStdString(text);
  for (int i = 0; i < count(); ++i) {
    if (itemText(i).startsWith(prefix, Qt::CaseInsensitive)) {
      SetCurSel(i);
      return i;
    }
  }
  return -1;
}

}  // namespace tarnwick::ui
