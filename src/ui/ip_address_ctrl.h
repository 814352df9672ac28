#pragma once

#include <QWidget>
#include <array>
#include <cstdint>

#include "server/ip_address_control.h"

class QLineEdit;

namespace tarnwick::ui {

// An IPv4 address field: four numbers of 0 to 255 with dots between them.
// Typing "." or a third digit moves on to the next number, Backspace in an
// empty number moves back, and Tab leaves the control. A blank number reads
// as 0. The value is read and set as one 32-bit number in host order, first
// number in the most significant byte; setting it raises no addressEdited.
class CIPAddressCtrl final : public QWidget, public server::IpAddressControl {
  Q_OBJECT

 public:
  static constexpr int kFields = 4;

  explicit CIPAddressCtrl(QWidget* parent = nullptr);

  std::uint32_t GetAddress() const override;
  void SetAddress(std::uint32_t hostOrderValue) override;

  // The field's text as shown ("" when blank).
  QString FieldText(int field) const;
  QLineEdit* Field(int field) const { return fields_[static_cast<std::size_t>(field)]; }
  // Names the control and each of its numbers ("<name> 1" to "<name> 4") for screen readers.
  void SetAccessibleNames(const QString& name);

  QSize sizeHint() const override;

 signals:
  // The operator changed a number.
  void addressEdited();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  int IndexOf(const QObject* field) const;
  void MoveTo(int field, bool selectAll, bool caretAtEnd);
  void OnTextEdited(int field, const QString& text);
  QRect InnerRect() const;
  void LayoutFields();
  QRect DotRect(int gap) const;

  std::array<QLineEdit*, kFields> fields_{};
};

}  // namespace tarnwick::ui
