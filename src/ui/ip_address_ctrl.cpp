/*
 * Edits an IPv4 address in four borderless line edits drawn inside one sunken frame, with dots
 * painted between them. An event filter on the fields and OnTextEdited move the caret between
 * numbers. The three-digit auto-advance, the dot key, and Backspace, Left and Right at a field's
 * edge all cross to a neighbouring field. LayoutFields places the fields from the control's own
 * pixel size and runs again on resize, font change and style change. GetAddress and SetAddress
 * pack the four numbers into one 32-bit value, first field in the high byte.
 */
#include "ui/ip_address_ctrl.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QValidator>

namespace tarnwick::ui {

namespace {

// Nothing, or a number of 0 to 255 in at most three digits: anything else is
// refused as it is typed, so a value above 255 never stands.
class OctetValidator final : public QValidator {
 public:
  using QValidator::QValidator;

  State validate(QString& input, int& /*pos*/) const override {
    // An empty field is accepted, and GetAddress reads it as 0.
    if (input.isEmpty()) return Acceptable;
    if (input.size() > 3) return Invalid;
    for (const QChar c : input) {
      if (c < QLatin1Char('0') || c > QLatin1Char('9')) return Invalid;
    }
    // Leading zeros pass: "007" is read as 7. "256" is refused, so no keystroke can leave a value
    // over 255 standing.
    return input.toInt() <= 255 ? Acceptable : Invalid;
  }
};

}  // namespace

CIPAddressCtrl::CIPAddressCtrl(QWidget* parent) : QWidget(parent) {
  for (int i = 0; i < kFields; ++i) {
    auto* field = new QLineEdit(this);
    field->setFrame(false);
    field->setAlignment(Qt::AlignCenter);
    field->setMaxLength(3);
    field->setValidator(new OctetValidator(field));
    field->setContextMenuPolicy(Qt::NoContextMenu);
    // Only the first number is a Tab stop: Tab moves between controls, not numbers.
    field->setFocusPolicy(i == 0 ? Qt::StrongFocus : Qt::ClickFocus);
    // Key presses on each field go through eventFilter below first.
    field->installEventFilter(this);
    connect(field, &QLineEdit::textEdited, this, [this, i](const QString& text) { OnTextEdited(i, text); });
    fields_[static_cast<std::size_t>(i)] = field;
  }
  // Focus given to the control as a whole lands in the first field.
  setFocusProxy(fields_[0]);
  setAttribute(Qt::WA_InputMethodEnabled, false);
  LayoutFields();
}

std::uint32_t CIPAddressCtrl::GetAddress() const {
  std::uint32_t value = 0;
  // Each field shifts in as the next byte: "192", "168", "" and "5" give 0xC0A80005.
  for (const QLineEdit* field : fields_) value = (value << 8) | (field->text().toUInt() & 0xFFu);  // blank is 0
  return value;
}

void CIPAddressCtrl::SetAddress(std::uint32_t hostOrderValue) {
  // setText raises no textEdited, so the operator's signal stays quiet.
  for (int i = 0; i < kFields; ++i) {
    // Field i takes bits 31 - 8i down to 24 - 8i, so 0x0A000001 shows as 10, 0, 0 and 1.
    const unsigned octet = (hostOrderValue >> (24 - 8 * i)) & 0xFFu;
    fields_[static_cast<std::size_t>(i)]->setText(QString::number(octet));
  }
}

QString CIPAddressCtrl::FieldText(int field) const { return Field(field)->text(); }

void CIPAddressCtrl::SetAccessibleNames(const QString& name) {
  setAccessibleName(name);
  for (int i = 0; i < kFields; ++i) Field(i)->setAccessibleName(name + QLatin1Char(' ') + QString::number(i + 1));
}

QSize CIPAddressCtrl::sizeHint() const {
  const QFontMetrics fm(font());
  const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
  // Width fits four "000" fields with 6 px each to spare, plus three dots and a frame on both
  // sides.
  return QSize(kFields * (fm.horizontalAdvance(QStringLiteral("000")) + 6) +
                   (kFields - 1) * fm.horizontalAdvance(QLatin1Char('.')) + 2 * frame,
               fm.height() + 2 * frame + 4);
}

int CIPAddressCtrl::IndexOf(const QObject* field) const {
  for (int i = 0; i < kFields; ++i) {
    if (fields_[static_cast<std::size_t>(i)] == field) return i;
  }
  return -1;
}

void CIPAddressCtrl::MoveTo(int index, bool selectAll, bool caretAtEnd) {
  QLineEdit* field = Field(index);
  field->setFocus(Qt::OtherFocusReason);
  // Selecting all of the field makes the next digit typed replace its old value.
  if (selectAll) {
    field->selectAll();
  } else {
    field->deselect();
    field->setCursorPosition(caretAtEnd ? static_cast<int>(field->text().size()) : 0);
  }
}

void CIPAddressCtrl::OnTextEdited(int index, const QString& text) {
  emit addressEdited();
  // Advances only when the third digit leaves the caret at the end and the field is not the last
  // one. The next field is then fully selected.
  if (text.size() == 3 && Field(index)->cursorPosition() == 3 && index + 1 < kFields) MoveTo(index + 1, true, false);
}

bool CIPAddressCtrl::eventFilter(QObject* watched, QEvent* event) {
  const int index = IndexOf(watched);
  // Events on other objects, and anything but key presses, pass through untouched.
  if (index < 0 || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);

  const auto* key = static_cast<QKeyEvent*>(event);
  QLineEdit* field = Field(index);
  // A selection counts as neither start nor end, so the arrow keys and Backspace act on the
  // selection inside the field.
  const bool atStart = field->cursorPosition() == 0 && !field->hasSelectedText();
  const bool atEnd = field->cursorPosition() == field->text().size() && !field->hasSelectedText();

  if (key->text() == QLatin1String(".")) {
    // Only after digits typed here: right after a third digit moved the caret
    // on, the dot that would have followed them is not needed.
    if (!field->text().isEmpty() && atEnd && index + 1 < kFields) MoveTo(index + 1, true, false);
    return true;  // a dot is never part of a number
  }
  switch (key->key()) {
    case Qt::Key_Backspace:
      // At a field's start, Backspace moves to the end of the previous field and is consumed, so
      // it deletes nothing there.
      if (atStart && index > 0) {
        MoveTo(index - 1, false, true);
        return true;
      }
      break;
    case Qt::Key_Left:
      // Left with a modifier, such as Shift to extend a selection, stays within the field.
      if (atStart && index > 0 && key->modifiers() == Qt::NoModifier) {
        MoveTo(index - 1, false, true);
        return true;
      }
      break;
    case Qt::Key_Right:
      if (atEnd && index + 1 < kFields && key->modifiers() == Qt::NoModifier) {
        MoveTo(index + 1, false, false);
        return true;
      }
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

bool CIPAddressCtrl::focusNextPrevChild(bool next) {
  // Shift+Tab from a later number leaves the control too, as if from the first.
  if (!next) {
    const int index = IndexOf(focusWidget());
    // Focus moves back to the first field before the chain is walked, because that field is the
    // control's only Tab stop.
    if (index > 0) Field(0)->setFocus(Qt::OtherFocusReason);
  }
  return QWidget::focusNextPrevChild(next);
}

QRect CIPAddressCtrl::InnerRect() const {
  const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
  return rect().adjusted(frame, frame, -frame, -frame);
}

void CIPAddressCtrl::LayoutFields() {
  // Parts are placed inside the control's own pixel rectangle, so that no
  // rounding of dialog units can clip one of them.
  const QRect inner = InnerRect();
  const int dot = QFontMetrics(font()).horizontalAdvance(QLatin1Char('.')) + 2;
  // Each field gets an equal whole-pixel width, with the rounding remainder split on both sides.
  // For example, a 100 px interior with 5 px dots gives fields 21 px wide and 1 px spare.
  const int width = std::max(0, (inner.width() - (kFields - 1) * dot) / kFields);
  const int spare = inner.width() - (kFields * width + (kFields - 1) * dot);
  int x = inner.left() + spare / 2;
  for (QLineEdit* field : fields_) {
    field->setGeometry(x, inner.top(), width, inner.height());
    x += width + dot;
  }
}

QRect CIPAddressCtrl::DotRect(int gap) const {
  const QRect left = Field(gap)->geometry();
  const QRect right = Field(gap + 1)->geometry();
  // The pixel gap between field gap and field gap + 1, where paintEvent centres a dot.
  return QRect(left.right() + 1, left.top(), right.left() - left.right() - 1, left.height());
}

void CIPAddressCtrl::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  QStyleOptionFrame panel;
  panel.initFrom(this);
  panel.rect = rect();
  panel.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &panel, this);
  panel.midLineWidth = 0;
  panel.state |= QStyle::State_Sunken;
  // The line-edit panel covers the whole control, so the four frameless fields appear as one edit
  // box.
  style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);

  // Dots take the disabled text colour when the control is disabled.
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
  for (int gap = 0; gap + 1 < kFields; ++gap) painter.drawText(DotRect(gap), Qt::AlignCenter, QStringLiteral("."));
}

void CIPAddressCtrl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayoutFields();
}

void CIPAddressCtrl::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Field widths and dot spacing depend on the font and style metrics, so they are recomputed when
  // either changes.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) LayoutFields();
}

}  // namespace tarnwick::ui
