#include "ui/combo_box.h"

#include <QSignalBlocker>
#include <QToolTip>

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

void CComboBox::SetHint(const QString& hint) {
  hint_ = hint;
  // Names in the note are anyone's text: escaped, so a tool tip never reads
  // them as markup; wrapped as rich text, so long lines fold.
  QString tip;
  if (!hint.isEmpty()) {
    tip = QStringLiteral("<qt>") + hint.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")) +
          QStringLiteral("</qt>");
  }
  setToolTip(tip);
  for (int i = 0; i < count(); ++i) setItemData(i, tip.isEmpty() ? QVariant() : QVariant(tip), Qt::ToolTipRole);
}

void CComboBox::showPopup() {
  QComboBox::showPopup();
  // Beside the open list, so it covers no item.
  if (!hint_.isEmpty()) QToolTip::showText(mapToGlobal(QPoint(width(), 0)), toolTip(), this);
}

}  // namespace tarnwick::ui
