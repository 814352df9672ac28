#pragma once

#include <QComboBox>
#include <string>
#include <vector>

namespace tarnwick::ui {

// A drop-down list that keeps its items in the order they were added. Only
// the operator's choices raise selectionChanged; selections the program makes
// raise nothing.
class CComboBox final : public QComboBox {
  Q_OBJECT

 public:
  explicit CComboBox(QWidget* parent = nullptr);

  // Replaces all items, selecting none.
  void ResetContent(const std::vector<std::string>& items);
  void SetCurSel(int index);
  int GetCurSel() const { return currentIndex(); }
  // Text of the selected item; empty text when none is selected.
  std::string SelectedText() const;
  // Selects the first item, from the top, whose text begins with `text`
  // (letter case ignored) and gives its index; -1 leaves the selection alone.
  int SelectString(const std::string& text);

  // A note on the list (why adapters are missing from it), as plain text:
  // the tool tip of the box and of every item, shown at once when the list
  // is opened. Empty text removes it.
  void SetHint(const QString& hint);
  const QString& hint() const { return hint_; }

  void showPopup() override;

 signals:
  // The operator chose an item, with the mouse or the keyboard.
  void selectionChanged();

 private:
  QString hint_;
};

}  // namespace tarnwick::ui
