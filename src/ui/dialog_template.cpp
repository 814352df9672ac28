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

constexpr const char* kControlIdProperty = "controlId";

// a * b / c rounded half away from zero, as the window system's MulDiv.
int MulDiv(int a, int b, int c) {
  const long long product = static_cast<long long>(a) * b;
  const long long half = c / 2;
  return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

QString WithoutMnemonic(const char* text) {
  QString plain = QString::fromUtf8(text);
  plain.remove(QRegularExpression(QStringLiteral("&(?!&)")));
  return plain.trimmed();
}

QWidget* CreateControl(QDialog& dialog, const ControlTemplate& row, const DialogUnits& du) {
  const QString text = QString::fromUtf8(row.text ? row.text : "");
  const QRect geometry = du.Map(row.x, row.y, row.cx, row.cy);
  QWidget* widget = nullptr;

  switch (row.kind) {
    case ControlKind::StaticText: {
      auto* label = new QLabel(text, &dialog);
      label->setTextFormat(Qt::PlainText);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      widget = label;
      break;
    }
    case ControlKind::GroupBox:
      widget = new QGroupBox(text, &dialog);
      break;
    case ControlKind::PushButton: {
      auto* button = new QPushButton(text, &dialog);
      button->setAutoDefault((row.style & kDefPushButton) != 0);
      widget = button;
      break;
    }
    case ControlKind::DropDownList: {
      auto* combo = new CComboBox(&dialog);
      // The template's height includes the dropped-down list.
      const int closed = std::clamp(combo->sizeHint().height(), du.Y(12), du.Y(14));
      const int item = std::max(1, combo->fontMetrics().height() + 2);
      combo->setMaxVisibleItems(std::max(1, (geometry.height() - closed) / item));
      widget = combo;
      widget->setGeometry(geometry.x(), geometry.y(), geometry.width(), closed);
      break;
    }
    case ControlKind::IpAddress:
      widget = new CIPAddressCtrl(&dialog);
      break;
    case ControlKind::ReportList: {
      auto* list = new CListCtrl(&dialog);
      if ((row.style & kBorder) == 0) list->setFrameShape(QFrame::NoFrame);
      widget = list;
      break;
    }
    case ControlKind::Edit: {
      auto* edit = new QLineEdit(text, &dialog);
      edit->setReadOnly((row.style & kReadOnly) != 0);
      edit->setFrame((row.style & kBorder) != 0);
      widget = edit;
      break;
    }
    case ControlKind::MultiLineEdit: {
      auto* edit = new QPlainTextEdit(text, &dialog);
      edit->setReadOnly((row.style & kReadOnly) != 0);
      edit->setLineWrapMode((row.style & kAutoHScroll) != 0 ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
      edit->setVerticalScrollBarPolicy((row.style & kVScroll) != 0 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
      edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      // In a dialog, Tab moves on to the next control.
      edit->setTabChangesFocus(true);
      if ((row.style & kBorder) == 0) edit->setFrameShape(QFrame::NoFrame);
      widget = edit;
      break;
    }
    case ControlKind::StaticIcon: {
      auto* label = new QLabel(&dialog);
      // The control takes the icon's own size.
      const int size = QApplication::style()->pixelMetric(QStyle::PM_LargeIconSize);
      label->setPixmap(QApplication::windowIcon().pixmap(size, size));
      label->setFixedSize(size, size);
      label->move(geometry.topLeft());
      widget = label;
      break;
    }
  }

  if (row.kind == ControlKind::StaticText) {
    // The system's UI font may be wider than the one the template was drawn
    // for: a label grows to its text rather than clip it.
    const int needed = widget->fontMetrics().horizontalAdvance(text);
    widget->setGeometry(geometry.x(), geometry.y(), std::max(geometry.width(), needed), geometry.height());
  } else if (row.kind != ControlKind::DropDownList && row.kind != ControlKind::StaticIcon) {
    widget->setGeometry(geometry);
  }
  widget->setProperty(kControlIdProperty, row.id);
  if (row.idName != nullptr) widget->setObjectName(QString::fromUtf8(row.idName));

  const QString name = row.accessibleName ? QString::fromUtf8(row.accessibleName) : WithoutMnemonic(row.text ? row.text : "");
  if (auto* ip = qobject_cast<CIPAddressCtrl*>(widget)) {
    ip->SetAccessibleNames(name);
  } else {
    widget->setAccessibleName(name);
  }

  const bool focusable = row.kind != ControlKind::StaticText && row.kind != ControlKind::GroupBox &&
                         row.kind != ControlKind::StaticIcon;
  if (focusable && (row.style & kTabStop) == 0 && row.kind != ControlKind::IpAddress) {
    widget->setFocusPolicy(Qt::ClickFocus);
  }
  if ((row.style & kDisabled) != 0) widget->setEnabled(false);
  widget->show();
  return widget;
}

}  // namespace

QFont DialogFont(int pointSize) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPointSize(pointSize);
  font.setWeight(QFont::Normal);
  font.setItalic(false);
  return font;
}

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  const int width = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  baseX_ = (width / 26 + 1) / 2;
  baseY_ = metrics.height();
}

int DialogUnits::X(int du) const { return MulDiv(du, baseX_, 4); }

int DialogUnits::Y(int du) const { return MulDiv(du, baseY_, 8); }

QRect DialogUnits::Map(int x, int y, int cx, int cy) const { return QRect(X(x), Y(y), X(cx), Y(cy)); }

std::vector<QWidget*> CreateDialogFromTemplate(QDialog& dialog, const DialogTemplate& tmpl) {
  dialog.setWindowTitle(QString::fromUtf8(tmpl.caption));
  dialog.setFont(DialogFont(tmpl.pointSize));
  // A fixed frame with a caption, a window menu and a close box; no minimise or maximise box.
  dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                        Qt::WindowCloseButtonHint);
  const DialogUnits du(dialog.font());
  dialog.setFixedSize(du.X(tmpl.cx), du.Y(tmpl.cy));
  dialog.setSizeGripEnabled(false);

  std::vector<QWidget*> controls;
  controls.reserve(tmpl.controls.size());
  for (const ControlTemplate& row : tmpl.controls) controls.push_back(CreateControl(dialog, row, du));

  if (tmpl.defaultId != 0) {
    if (auto* button = qobject_cast<QPushButton*>(FindControl(controls, tmpl.defaultId))) button->setDefault(true);
  }
  return controls;
}

QWidget* FindControl(std::span<QWidget* const> controls, int id) {
  for (QWidget* control : controls) {
    if (control->property(kControlIdProperty).toInt() == id) return control;
  }
  return nullptr;
}

}  // namespace tarnwick::ui
