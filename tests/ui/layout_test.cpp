// The main dialog's window, its 21 controls and their Tab order.
#include <QAccessible>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "dialog_test_support.h"
#include "ui/dialog_template.h"
#include "ui/main_dialog_template.h"

namespace tarnwick::ui::testing {
namespace {

class LayoutTest : public DialogFixture {
 protected:
  // Two adapters are added before the dialog opens, so it starts with both in its adapter list.
  void SetUp() override {
    DialogFixture::SetUp();
    AddAdapter(host, AdapterA());
    AddAdapter(host, AdapterB());
    Open();
  }
};

// With an average width of 8 and a height of 16, X(n) = n*8/4 and Y(n) = n*16/8; Map scales x and
// cx by X and y and cy by Y: 14→28, 10→20, 48→96, 8→16.
TEST(DialogUnitsTest, ConvertsWithTheFontsAverageWidthAndHeight) {
  const DialogUnits du(8, 16);  // a font 8 wide on average and 16 high
  EXPECT_EQ(du.X(4), 8);
  EXPECT_EQ(du.Y(8), 16);
  EXPECT_EQ(du.Map(14, 10, 48, 8), QRect(28, 20, 96, 16));
  // 3*8/4 = 6 and 1*8/4 = 2 are exact, so no rounding happens in these two cases.
  EXPECT_EQ(du.X(3), 6);
  EXPECT_EQ(du.X(1), 2);
  EXPECT_EQ(DialogUnits(7, 16).X(1), 2);  // 1.75 rounds up
  EXPECT_EQ(DialogUnits(7, 15).Y(1), 2);  // 1.875
  EXPECT_EQ(DialogUnits(7, 12).Y(1), 2);  // 1.5 rounds away from zero
  EXPECT_EQ(DialogUnits(6, 11).Y(1), 1);  // 1.375
}

// The base width is the 52-letter advance divided by 26, plus 1, halved: an advance of 364 gives
// 14, then (14+1)/2 = 7; an advance of 390 gives 15, then 8, so an average of 7.5 rounds up.
TEST(DialogUnitsTest, BaseWidthIsTheRoundedAverageOfTheAlphabet) {
  const QFont font = DialogFont(9);
  const QFontMetrics metrics(font);
  const int alphabet = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  const DialogUnits du(font);
  EXPECT_EQ(du.baseX(), (alphabet / 26 + 1) / 2);
  EXPECT_EQ(du.baseY(), metrics.height());
  EXPECT_EQ(font.pointSize(), 9);
}

TEST_F(LayoutTest, WindowIsTheFixedTemplateSizeWithCaptionAndNoMinMaxBoxes) {
  const DialogUnits du(dialog->font());
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Tarnwick"));
  // A template of 311×342 dialog units is converted with the dialog's own font, so the pixel size
  // follows that font.
  EXPECT_EQ(dialog->size(), QSize(du.X(311), du.Y(342)));
  // Equal minimum and maximum sizes keep the window from being resized.
  EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
  const Qt::WindowFlags flags = dialog->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowTitleHint);
  EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowContextHelpButtonHint);
  EXPECT_EQ(dialog->font().pointSize(), 9);
}

TEST_F(LayoutTest, WindowOpensCentredOnTheScreen) {
  const QRect screen = dialog->screen()->availableGeometry();
  const QPoint offset = dialog->frameGeometry().center() - screen.center();
  // A tolerance of one pixel allows for halving an odd width or height when the centres are
  // compared.
  EXPECT_LE(std::abs(offset.x()), 1);
  EXPECT_LE(std::abs(offset.y()), 1);
}

TEST_F(LayoutTest, EveryControlSitsWhereTheTemplatePutsIt) {
  const DialogUnits du(dialog->font());
  // The controls are the dialog's children that carry an identifier, in template order.
  std::vector<QWidget*> widgets;
  // The direct children are compared with the template row by row, so creation order must match
  // the template order.
  for (QWidget* child : dialog->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (child->property("controlId").isValid()) widgets.push_back(child);
  }
  ASSERT_EQ(widgets.size(), kMainDialogTemplate.controls.size());
  ASSERT_EQ(widgets.size(), 21u);
  for (std::size_t i = 0; i < widgets.size(); ++i) {
    const ControlTemplate& row = kMainDialogTemplate.controls[i];
    QWidget* widget = widgets[i];
    // The failure trace names the row by its text, or by its identifier name when the text is null
    // or empty.
    SCOPED_TRACE(row.text && *row.text ? row.text : row.idName);
    EXPECT_EQ(widget->property("controlId").toInt(), row.id);
    EXPECT_TRUE(widget->isVisible());
    const QRect expected = du.Map(row.x, row.y, row.cx, row.cy);
    if (row.kind == ControlKind::DropDownList) {
      // Closed, the combo box is one line high; the rest of its height is the dropped list.
      EXPECT_EQ(widget->geometry().topLeft(), expected.topLeft());
      EXPECT_EQ(widget->width(), expected.width());
      // Only the top-left corner and the width must match; the closed height must be no more than
      // 14 dialog units.
      EXPECT_LE(widget->height(), du.Y(14));
    } else if (row.kind == ControlKind::StaticText) {
      // A label is never narrower than its text.
      const int text = widget->fontMetrics().horizontalAdvance(QString::fromUtf8(row.text));
      // The width is the larger of the template width and the text's advance; the position and
      // height stay as the template gives them.
      EXPECT_EQ(widget->geometry(), QRect(expected.topLeft(), QSize(std::max(expected.width(), text), expected.height())));
    } else {
      EXPECT_EQ(widget->geometry(), expected);
    }
    // Only rows with non-empty text are checked; `shown` is filled only for labels, buttons and
    // group boxes, so text on any other kind of control would fail the comparison.
    if (row.text && *row.text) {
      QString shown;
      if (auto* label = qobject_cast<QLabel*>(widget)) shown = label->text();
      if (auto* button = qobject_cast<QPushButton*>(widget)) shown = button->text();
      if (auto* group = qobject_cast<QGroupBox*>(widget)) shown = group->title();
      EXPECT_EQ(shown, QString::fromUtf8(row.text));
    }
  }
}

TEST_F(LayoutTest, NoLabelRunsIntoAnotherControl) {
  const auto children = dialog->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  for (QWidget* label : children) {
    if (qobject_cast<QLabel*>(label) == nullptr) continue;
    for (QWidget* other : children) {
      // Group boxes are skipped because they enclose labels by design, and children without a
      // control identifier are not template controls.
      if (other == label || qobject_cast<QGroupBox*>(other) || !other->property("controlId").isValid()) continue;
      EXPECT_FALSE(label->geometry().intersects(other->geometry()))
          << qobject_cast<QLabel*>(label)->text().toStdString() << " and " << other->objectName().toStdString();
    }
  }
}

TEST_F(LayoutTest, ControlsHaveTheirKindsAndProperties) {
  EXPECT_FALSE(Ip(IDC_SERVER_IP)->isEnabled());
  EXPECT_TRUE(Ip(IDC_CLIENT_IP)->isEnabled());
  auto* mac = Control<QLineEdit>(IDC_SELECTED_MAC);
  ASSERT_NE(mac, nullptr);
  EXPECT_TRUE(mac->isReadOnly());
  EXPECT_TRUE(mac->hasFrame());

  auto* message = Control<QPlainTextEdit>(IDC_MESSAGE);
  ASSERT_NE(message, nullptr);
  EXPECT_FALSE(message->isReadOnly());
  EXPECT_EQ(message->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_EQ(message->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(message->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

  EXPECT_FALSE(Combo()->isEditable());

  // An auto-default button becomes the default while it has the focus, so Enter presses the
  // focused button; the Enter test below depends on this.
  for (int id : {IDOK, IDC_WRITE, IDC_CLEAR_LIST, IDC_CLEAR_MESSAGE, IDC_REFRESH}) {
    EXPECT_TRUE(Control<QPushButton>(id)->autoDefault()) << id;
  }
  EXPECT_EQ(Control<QPushButton>(IDOK)->text(), QStringLiteral("&Close"));
  EXPECT_EQ(Control<QPushButton>(IDC_CLEAR_LIST)->text(), QStringLiteral("&Clear"));
  EXPECT_EQ(Control<QPushButton>(IDC_CLEAR_MESSAGE)->text(), QStringLiteral("C&lear"));
  EXPECT_EQ(Control<QPushButton>(IDC_WRITE)->text(), QStringLiteral("&Write"));
  EXPECT_EQ(Control<QPushButton>(IDC_REFRESH)->text(), QStringLiteral("R"));
}

// QLineEdit centres a line as high as the larger of the font's height and the
// bounding box of its text; when that is higher than the field, the line (text
// and caret) is placed above the field and nothing of it is drawn.
TEST_F(LayoutTest, TheTextLineOfEveryEditLiesInsideIt) {
  // 0xFFFFFFFF puts "255" in every number, the widest text an address field can show.
  for (int id : {IDC_SERVER_IP, IDC_CLIENT_IP, IDC_SUBNET_MASK, IDC_GATEWAY}) Ip(id)->SetAddress(0xFFFFFFFFu);
  auto* mac = Control<QLineEdit>(IDC_SELECTED_MAC);
  mac->setText(QStringLiteral("02:1b:1c:0b:00:01"));
  std::vector<QLineEdit*> edits{mac};
  for (int id : {IDC_SERVER_IP, IDC_CLIENT_IP, IDC_SUBNET_MASK, IDC_GATEWAY}) {
    for (int i = 0; i < CIPAddressCtrl::kFields; ++i) edits.push_back(Ip(id)->Field(i));
  }
  for (QLineEdit* edit : edits) {
    SCOPED_TRACE(edit->accessibleName().toStdString());
    const QFontMetrics metrics = edit->fontMetrics();
    const int line = std::max(metrics.height(), metrics.boundingRect(edit->text()).height());
    EXPECT_LE(line, edit->height());
    edit->grab();  // the line's place is worked out as the edit paints
    // The caret rectangle is in the edit's own coordinates; a top of at least 0 and a bottom
    // within the height show that the line was placed inside the field.
    const QRect caret = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    EXPECT_GE(caret.top(), 0);
    EXPECT_LE(caret.bottom(), edit->height());
  }
}

TEST_F(LayoutTest, EnterPressesOnlyAFocusedButton) {
  // One client is delivered first, so the list has a row that Enter could act on; a refresh would
  // open a second socket.
  Deliver({RequestFrom({2, 0, 0, 0, 0, 1})});
  dialog->SetMessageText("kept");
  // Each of these four controls, none of them a button, gets both the main Return key and the
  // keypad Enter.
  for (int id : {IDC_CLIENT_IP, IDC_SELECTED_MAC, IDC_CLIENT_LIST, IDC_ADAPTER}) {
    dialog->GetDlgItem(id)->setFocus();
    Key(Qt::Key_Return);
    Key(Qt::Key_Enter, Qt::KeypadModifier);
  }
  // The dialog is still open, so no Enter pressed Close as a default button.
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(List()->model()->rowCount(), 1);
  EXPECT_EQ(host.sockets().size(), 1u);  // no refresh restarted the listener
  EXPECT_EQ(Message(), QStringLiteral("kept"));

  // With a button focused, Return presses it and clears the message.
  Control<QPushButton>(IDC_CLEAR_MESSAGE)->setFocus();
  Key(Qt::Key_Return);
  EXPECT_EQ(Message(), QString());
}

// The four columns of the template, then what the device tells of itself.
TEST_F(LayoutTest, ClientListIsAReportOfTheFourFixedColumnsThenTheDevicesOwn) {
  CListCtrl* list = List();
  ASSERT_EQ(list->model()->columnCount(), 8);
  const QStringList headers{"MAC Address", "IP Address", "Request Count", "Request Time",
                            "Maker",       "Kind",       "Host Name",     "Vendor Class"};
  const int widths[] = {120, 100, 100, 150, 170, 50, 110, 130};
  // Widths as given, widened only where the font's widest text would not fit.
  const QStringList widest{"00:1a:2b:3c:4d:5e", "255.255.255.255", "", "", "", "", "", ""};
  int fourColumns = 0;
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(list->model()->headerData(i, Qt::Horizontal).toString(), headers[i]);
    EXPECT_GE(list->columnWidth(i), widths[i]);
    EXPECT_GT(list->columnWidth(i), list->fontMetrics().horizontalAdvance(widest[i])) << i;
    if (list->columnWidth(i) > widths[i]) {
      EXPECT_LE(list->columnWidth(i), list->fontMetrics().horizontalAdvance(widest[i]) * 5 / 4) << i;
    }
    if (i < 4) fourColumns += list->columnWidth(i);
  }
  // The widths of the first four columns, added up, must fit within the list's visible area.
  EXPECT_LE(fourColumns, list->viewport()->width());  // the first four show without sideways scrolling
  EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
  // Sorted by a header click only: it starts in arrival order.
  EXPECT_TRUE(list->isSortingEnabled());
  // -1 means no column has a sort indicator, so rows stay in the order they arrived.
  EXPECT_EQ(list->horizontalHeader()->sortIndicatorSection(), -1);
  EXPECT_FALSE(list->horizontalHeader()->stretchLastSection());
  EXPECT_FALSE(list->verticalHeader()->isVisible());
  EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
}

// The filter fits on the line of "Clear", inside the group, touching no
// control of the template, and is no Tab stop (the Tab order stays the template's).
TEST_F(LayoutTest, FilterBoxFitsBesideTheTemplatesControlsWithoutTouchingThem) {
  QLineEdit* filter = dialog->clientFilter();
  ASSERT_NE(filter, nullptr) << "no room for the filter box";
  EXPECT_TRUE(filter->isVisible());
  const DialogUnits du(dialog->font());
  const QRect box = filter->geometry();
  // The box takes the row at 50 dialog units and is 12 units high, on the line of the "Clear"
  // button.
  EXPECT_EQ(box.top(), du.Y(50));
  EXPECT_EQ(box.height(), du.Y(12));
  EXPECT_GE(box.width(), du.X(40));
  // The box must end strictly left of the "Clear" button and strictly above the list.
  EXPECT_LT(box.right(), Control<QPushButton>(IDC_CLEAR_LIST)->geometry().left());
  EXPECT_LT(box.bottom(), List()->geometry().top());
  for (QWidget* child : dialog->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (child == filter || !child->property("controlId").isValid()) continue;
    if (auto* group = qobject_cast<QGroupBox*>(child)) {
      // Only the group titled " Clients ", spaces included, must contain the box; every group box
      // is exempt from the overlap checks that follow.
      if (group->title() == QStringLiteral(" Clients ")) {
        EXPECT_TRUE(group->geometry().contains(box));
      }
      continue;
    }
    EXPECT_FALSE(child->geometry().intersects(box)) << child->objectName().toStdString();
    if (auto* label = qobject_cast<QLabel*>(child)) {
      // A label's text may run past its template width: the box starts after the text.
      const QRect text(label->geometry().topLeft(),
                       QSize(label->fontMetrics().horizontalAdvance(label->text()), label->height()));
      EXPECT_FALSE(text.intersects(box)) << label->text().toStdString();
    }
  }
  // Click focus only means the mouse can focus the box but Tab never stops on it.
  EXPECT_EQ(filter->focusPolicy(), Qt::ClickFocus);
  EXPECT_EQ(filter->placeholderText(), QStringLiteral("Filter"));
}

TEST_F(LayoutTest, TabVisitsTheTabStopsInTemplateOrder) {
  // The list ends with IDC_ADAPTER again: twelve Tabs must wrap round to the start. The disabled
  // server address and the labels are not Tab stops.
  const QStringList expected{"IDC_ADAPTER",   "IDC_REFRESH",     "IDC_CLEAR_LIST", "IDC_CLIENT_LIST",
                             "IDC_SELECTED_MAC", "IDC_WRITE",     "IDC_CLIENT_IP",  "IDC_SUBNET_MASK",
                             "IDC_GATEWAY",   "IDC_MESSAGE",     "IDOK",           "IDC_CLEAR_MESSAGE",
                             "IDC_ADAPTER"};
  // The control that owns a widget with the focus (an address field's number belongs to its control).
  auto focused = [this] {
    for (QWidget* w = QApplication::focusWidget(); w != nullptr; w = w->parentWidget()) {
      // Climbs from the focused widget to the dialog's direct child and returns that child's
      // object name; when the focus is outside the dialog the result is empty.
      if (w->parentWidget() == dialog.get()) return w->objectName();
    }
    return QString();
  };
  EXPECT_EQ(focused(), expected.front());  // the first Tab stop has the focus at start
  QStringList visited{focused()};
  for (int i = 1; i < expected.size(); ++i) {
    Key(Qt::Key_Tab);
    visited << focused();
  }
  EXPECT_EQ(visited, expected);

  QStringList backwards{focused()};
  for (int i = 1; i < expected.size(); ++i) {
    Key(Qt::Key_Backtab);
    backwards << focused();
  }
  // The reversed list also starts and ends with IDC_ADAPTER, so twelve Backtabs must retrace the
  // same stops exactly, wrapping once.
  QStringList reversed(expected.rbegin(), expected.rend());
  EXPECT_EQ(backwards, reversed);
}

TEST_F(LayoutTest, TabLeavesAnAddressControlFromAnyOfItsNumbers) {
  CIPAddressCtrl* mask = Ip(IDC_SUBNET_MASK);
  // Tab from the third number leaves the control at once and lands on the gateway's first number.
  mask->Field(2)->setFocus();
  Key(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), Ip(IDC_GATEWAY)->Field(0));

  mask->Field(2)->setFocus();
  // Going backwards also lands on the first number of the previous control, the client IP, not its
  // last.
  Key(Qt::Key_Backtab);
  EXPECT_EQ(QApplication::focusWidget(), Ip(IDC_CLIENT_IP)->Field(0));
}

TEST_F(LayoutTest, EveryControlHasAnAccessibleName) {
  for (QWidget* child : dialog->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (!child->property("controlId").isValid()) continue;
    EXPECT_FALSE(child->accessibleName().isEmpty()) << child->metaObject()->className();
    // Both the widget's own accessible name and the name reported through the accessibility
    // interface must be non-empty.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(child);
    ASSERT_NE(accessible, nullptr);
    EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty()) << child->metaObject()->className();
  }
  EXPECT_EQ(List()->accessibleName(), QStringLiteral("Clients"));
  EXPECT_EQ(Control<QPlainTextEdit>(IDC_MESSAGE)->accessibleName(), QStringLiteral("Message"));
  EXPECT_EQ(Ip(IDC_CLIENT_IP)->accessibleName(), QStringLiteral("IP Address:"));
  // Each number's accessible name is the control's name followed by its position, counted from 1.
  EXPECT_EQ(Ip(IDC_CLIENT_IP)->Field(3)->accessibleName(), QStringLiteral("IP Address: 4"));
  EXPECT_EQ(Ip(IDC_SUBNET_MASK)->accessibleName(), QStringLiteral("Subnet Mask:"));
  EXPECT_EQ(Ip(IDC_GATEWAY)->accessibleName(), QStringLiteral("Gateway Address:"));
  EXPECT_EQ(Control<QLineEdit>(IDC_SELECTED_MAC)->accessibleName(), QStringLiteral("Selected MAC:"));
  EXPECT_EQ(Control<QPushButton>(IDC_WRITE)->accessibleName(), QStringLiteral("Write"));
  EXPECT_EQ(Control<QPushButton>(IDC_CLEAR_MESSAGE)->accessibleName(), QStringLiteral("Clear"));
}

}  // namespace
}  // namespace tarnwick::ui::testing
