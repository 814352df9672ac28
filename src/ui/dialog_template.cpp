/*
 * Builds a dialog's window and its controls from a static template whose positions and sizes are
 * in dialog units. CreateDialogFromTemplate first sets the dialog's font, then measures it with
 * DialogUnits to get the pixel scale. Each template row goes through CreateControl: a per-kind
 * factory makes and places the widget, then ApplySharedStyle tags it with its id, names it, and
 * sets its focus and enabled state. FindControl later finds a widget again through the id property
 * stored on it.
 */
#include "ui/dialog_template.h"

#include <QApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QVariant>
#include <algorithm>

#include "ui/client_list.h"
#include "ui/combo_box.h"
#include "ui/ip_address_ctrl.h"

namespace tarnwick::ui {

namespace {

// Dynamic property name that carries a row's id on its widget; FindControl reads it back.
constexpr const char* kControlIdProperty = "controlId";

// a * b / c rounded half away from zero, as the window system's MulDiv.
int MulDiv(int a, int b, int c) {
  // Multiplied in 64 bits so the product cannot overflow an int before the division.
  const long long product = static_cast<long long>(a) * b;
  const long long half = c / 2;
  // Worked values: MulDiv(10, 7, 4) is (70 + 2) / 4 = 18, since 17.5 rounds up. MulDiv(-5, 7, 4)
  // is (-35 - 2) / 4 = -9, since -8.75 rounds away from zero.
  return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

QString WithoutMnemonic(const char* text) {
  QString plain = QString::fromUtf8(text);
  // Removes every ampersand not followed by another, so "Save && &Quit" becomes "Save & Quit": the
  // first of a doubled pair stays.
  plain.remove(QRegularExpression(QStringLiteral("&(?!&)")));
  return plain.trimmed();
}

// --- one factory per control kind: the widget, its kind's options and its place

// What every factory is given: the row and its rectangle in pixels.
struct ControlPlace {
  // A reference into the template row, so a ControlPlace is used only while its row exists.
  const ControlTemplate& row;
  QString text;
  QRect geometry;
};

QWidget* CreateStaticText(QDialog& dialog, const ControlPlace& at) {
  auto* label = new QLabel(at.text, &dialog);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The system's UI font may be wider than the one the template was drawn
  // for: a label grows to its text rather than clip it.
  const int needed = label->fontMetrics().horizontalAdvance(at.text);
  // The label can only widen; the template's width remains the minimum.
  label->setGeometry(at.geometry.x(), at.geometry.y(), std::max(at.geometry.width(), needed), at.geometry.height());
  return label;
}

QWidget* CreateGroupBox(QDialog& dialog, const ControlPlace& at) {
  auto* group = new QGroupBox(at.text, &dialog);
  group->setGeometry(at.geometry);
  return group;
}

QWidget* CreatePushButton(QDialog& dialog, const ControlPlace& at) {
  auto* button = new QPushButton(at.text, &dialog);
  button->setAutoDefault((at.row.style & kDefPushButton) != 0);
  button->setGeometry(at.geometry);
  return button;
}

QWidget* CreateDropDownList(QDialog& dialog, const ControlPlace& at, const DialogUnits& du) {
  auto* combo = new CComboBox(&dialog);
  // The template's height includes the dropped-down list.
  const int closed = std::clamp(combo->sizeHint().height(), du.Y(12), du.Y(14));
  const int item = std::max(1, combo->fontMetrics().height() + 2);
  // For example, a 60 px tall row, a 24 px closed box and 18 px items give (60 - 24) / 18 = 2
  // visible items. A row no taller than the box still shows one item.
  combo->setMaxVisibleItems(std::max(1, (at.geometry.height() - closed) / item));
  combo->setGeometry(at.geometry.x(), at.geometry.y(), at.geometry.width(), closed);
  return combo;
}

QWidget* CreateIpAddress(QDialog& dialog, const ControlPlace& at) {
  auto* ip = new CIPAddressCtrl(&dialog);
  ip->setGeometry(at.geometry);
  return ip;
}

QWidget* CreateReportList(QDialog& dialog, const ControlPlace& at) {
  auto* list = new CListCtrl(&dialog);
  // A report list keeps its frame only when the row asks for kBorder.
  if ((at.row.style & kBorder) == 0) list->setFrameShape(QFrame::NoFrame);
  list->setGeometry(at.geometry);
  return list;
}

QWidget* CreateEdit(QDialog& dialog, const ControlPlace& at) {
  auto* edit = new QLineEdit(at.text, &dialog);
  edit->setReadOnly((at.row.style & kReadOnly) != 0);
  edit->setFrame((at.row.style & kBorder) != 0);
  edit->setGeometry(at.geometry);
  return edit;
}

QWidget* CreateMultiLineEdit(QDialog& dialog, const ControlPlace& at) {
  const unsigned style = at.row.style;
  auto* edit = new QPlainTextEdit(at.text, &dialog);
  edit->setReadOnly((style & kReadOnly) != 0);
  // kAutoHScroll turns off wrapping, yet the horizontal scroll bar stays hidden whatever the
  // style.
  edit->setLineWrapMode((style & kAutoHScroll) != 0 ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
  edit->setVerticalScrollBarPolicy((style & kVScroll) != 0 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // In a dialog, Tab moves on to the next control.
  edit->setTabChangesFocus(true);
  if ((style & kBorder) == 0) edit->setFrameShape(QFrame::NoFrame);
  edit->setGeometry(at.geometry);
  return edit;
}

QWidget* CreateStaticIcon(QDialog& dialog, const ControlPlace& at) {
  auto* label = new QLabel(&dialog);
  // The control takes the icon's own size.
  const int size = QApplication::style()->pixelMetric(QStyle::PM_LargeIconSize);
  // Ignores the template's width and height; only its top-left corner is used.
  label->setPixmap(QApplication::windowIcon().pixmap(size, size));
  label->setFixedSize(size, size);
  label->move(at.geometry.topLeft());
  return label;
}

QWidget* CreateWidgetOfKind(QDialog& dialog, const ControlPlace& at, const DialogUnits& du) {
  switch (at.row.kind) {
    case ControlKind::StaticText: return CreateStaticText(dialog, at);
    case ControlKind::GroupBox: return CreateGroupBox(dialog, at);
    case ControlKind::PushButton: return CreatePushButton(dialog, at);
    case ControlKind::DropDownList: return CreateDropDownList(dialog, at, du);
    case ControlKind::IpAddress: return CreateIpAddress(dialog, at);
    case ControlKind::ReportList: return CreateReportList(dialog, at);
    case ControlKind::Edit: return CreateEdit(dialog, at);
    case ControlKind::MultiLineEdit: return CreateMultiLineEdit(dialog, at);
    case ControlKind::StaticIcon: return CreateStaticIcon(dialog, at);
  }
  // Reached only for a kind value outside the listed cases.
  return nullptr;
}

// --- what every control shares: its id, names, focus, state and visibility

bool TakesFocus(ControlKind kind) {
  return kind != ControlKind::StaticText && kind != ControlKind::GroupBox && kind != ControlKind::StaticIcon;
}

void ApplySharedStyle(QWidget& widget, const ControlTemplate& row) {
  widget.setProperty(kControlIdProperty, row.id);
  if (row.idName != nullptr) widget.setObjectName(QString::fromUtf8(row.idName));

  // An explicit accessible name wins; otherwise the row's text with its mnemonic removed is used,
  // or empty text when the row has none.
  const QString name = row.accessibleName ? QString::fromUtf8(row.accessibleName) : WithoutMnemonic(row.text ? row.text : "");
  if (auto* ip = qobject_cast<CIPAddressCtrl*>(&widget)) {
    // The address control also names each of its four fields from this name.
    ip->SetAccessibleNames(name);
  } else {
    widget.setAccessibleName(name);
  }

  // Without the tab-stop style, Tab passes the control by; the address
  // control sets its fields' focus itself.
  if (TakesFocus(row.kind) && (row.style & kTabStop) == 0 && row.kind != ControlKind::IpAddress) {
    // Such a control still takes focus when clicked.
    widget.setFocusPolicy(Qt::ClickFocus);
  }
  if ((row.style & kDisabled) != 0) widget.setEnabled(false);
  // Shown explicitly, so a control made while the dialog is already visible also appears.
  widget.show();
}

QWidget* CreateControl(QDialog& dialog, const ControlTemplate& row, const DialogUnits& du) {
  // The rectangle is converted from dialog units to pixels here, once per row.
  const ControlPlace at{row, QString::fromUtf8(row.text ? row.text : ""), du.Map(row.x, row.y, row.cx, row.cy)};
  QWidget* widget = CreateWidgetOfKind(dialog, at, du);
  ApplySharedStyle(*widget, row);
  return widget;
}

}  // namespace

QFont DialogFont(int pointSize) {
  // The platform's general UI font, with weight and italics reset so that only the size comes from
  // the template.
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPointSize(pointSize);
  font.setWeight(QFont::Normal);
  font.setItalic(false);
  return font;
}

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  // The combined advance of the 52 ASCII letters, used to get an average character width.
  const int width = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // The average width is rounded half up: a 364 px advance gives 364 / 26 = 14, then (14 + 1) / 2
  // = 7 px.
  baseX_ = (width / 26 + 1) / 2;
  baseY_ = metrics.height();
}

// A quarter of the base width per unit: with a base of 7, 10 units are 18 px.
int DialogUnits::X(int du) const { return MulDiv(du, baseX_, 4); }

// An eighth of the font height per unit: with a 16 px font, 12 units are exactly 24 px.
int DialogUnits::Y(int du) const { return MulDiv(du, baseY_, 8); }

QRect DialogUnits::Map(int x, int y, int cx, int cy) const { return QRect(X(x), Y(y), X(cx), Y(cy)); }

std::vector<QWidget*> CreateDialogFromTemplate(QDialog& dialog, const DialogTemplate& tmpl) {
  dialog.setWindowTitle(QString::fromUtf8(tmpl.caption));
  // Must come before the DialogUnits below, which measure the dialog's font.
  dialog.setFont(DialogFont(tmpl.pointSize));
  // A fixed frame with a caption, a window menu and a close box; no minimise or maximise box.
  dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                        Qt::WindowCloseButtonHint);
  const DialogUnits du(dialog.font());
  // The template's size becomes a fixed client size, so the user cannot resize the dialog.
  dialog.setFixedSize(du.X(tmpl.cx), du.Y(tmpl.cy));
  dialog.setSizeGripEnabled(false);

  std::vector<QWidget*> controls;
  controls.reserve(tmpl.controls.size());
  // Creation follows template order, which is also the Tab order of the created children.
  for (const ControlTemplate& row : tmpl.controls) controls.push_back(CreateControl(dialog, row, du));

  // With defaultId 0 no lookup is made; otherwise a matching push button becomes the dialog's
  // default, in addition to any kDefPushButton styles.
  if (tmpl.defaultId != 0) {
    if (auto* button = qobject_cast<QPushButton*>(FindControl(controls, tmpl.defaultId))) button->setDefault(true);
  }
  return controls;
}

QWidget* FindControl(std::span<QWidget* const> controls, int id) {
  for (QWidget* control : controls) {
    // A linear search in which the first widget with a matching id wins when ids repeat.
    if (control->property(kControlIdProperty).toInt() == id) return control;
  }
  return nullptr;
}

}  // namespace tarnwick::ui
