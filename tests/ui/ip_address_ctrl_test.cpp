// The IP address control: typing, moving between numbers, blanks, limits, events.
#include <QDialog>
#include <QSignalSpy>

#include "dialog_test_support.h"

namespace tarnwick::ui::testing {
namespace {

// The line edit after the control is the place Tab must leave to. The window is shown and made
// active because the key helpers send each stroke to whichever widget has the focus.
class IpAddressCtrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(300, 60);
    control = new CIPAddressCtrl(&window);
    control->setGeometry(10, 10, 180, 26);
    after = new QLineEdit(&window);
    after->setGeometry(200, 10, 80, 26);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Typing then starts in whichever number the control focuses when it is entered by Tab.
    control->setFocus(Qt::TabFocusReason);
  }

  // Reads each number as shown, with a blank as an empty string, unlike GetIpText, which reads a
  // blank as 0.
  QStringList Numbers() const {
    QStringList numbers;
    for (int i = 0; i < CIPAddressCtrl::kFields; ++i) numbers << control->FieldText(i);
    return numbers;
  }
  // Returns -1 when the focus is on none of the four numbers, for example on `after`.
  int FocusedField() const {
    for (int i = 0; i < CIPAddressCtrl::kFields; ++i) {
      if (QApplication::focusWidget() == control->Field(i)) return i;
    }
    return -1;
  }

  QDialog window;
  CIPAddressCtrl* control = nullptr;
  QLineEdit* after = nullptr;
};

struct TypingCase {
  const char* keys;
  QStringList numbers;  // as shown
  const char* text;     // as read
};

void PrintTo(const TypingCase& c, std::ostream* os) { *os << '"' << c.keys << '"'; }

class TypingTest : public IpAddressCtrlTest, public ::testing::WithParamInterface<TypingCase> {};

TEST_P(TypingTest, TypedKeysGiveTheseNumbers) {
  const TypingCase& c = GetParam();
  Type(QString::fromLatin1(c.keys));  // to whichever number has the focus
  EXPECT_EQ(Numbers(), c.numbers);
  EXPECT_EQ(server::GetIpText(*control), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TypingTest,
    ::testing::Values(
        TypingCase{"192.168.0.10", {"192", "168", "0", "10"}, "192.168.0.10"},
        TypingCase{"1.2.3.4", {"1", "2", "3", "4"}, "1.2.3.4"},
        // A third digit moves on by itself; a dot right after it is then not needed.
        TypingCase{"1921681", {"192", "168", "1", ""}, "192.168.1.0"},
        TypingCase{"10", {"10", "", "", ""}, "10.0.0.0"},  // blanks read as 0
        TypingCase{"256", {"25", "", "", ""}, "25.0.0.0"},  // 256 can't stand
        TypingCase{"300.1", {"30", "1", "", ""}, "30.1.0.0"},
        TypingCase{"255.255.255.255", {"255", "255", "255", "255"}, "255.255.255.255"},
        TypingCase{".1", {"1", "", "", ""}, "1.0.0.0"},  // a dot in an empty number stays put
        TypingCase{"1..2", {"1", "2", "", ""}, "1.2.0.0"},
        TypingCase{"12a-3", {"123", "", "", ""}, "123.0.0.0"},  // only digits are taken
        TypingCase{"1.2.3.4.5", {"1", "2", "3", "45"}, "1.2.3.45"}));

TEST_F(IpAddressCtrlTest, BackspaceInAnEmptyNumberMovesBack) {
  Type(QStringLiteral("1.2"));
  ASSERT_EQ(FocusedField(), 1);
  Key(Qt::Key_Backspace);  // deletes the 2
  EXPECT_EQ(FocusedField(), 1);
  Key(Qt::Key_Backspace);  // empty: back to the first number, at its end
  EXPECT_EQ(FocusedField(), 0);
  // This Backspace deletes the "1", so the typed 7 stands alone in the first number and the other
  // three stay blank.
  Key(Qt::Key_Backspace);
  Type(QStringLiteral("7"));
  EXPECT_EQ(Numbers(), (QStringList{"7", "", "", ""}));
}

TEST_F(IpAddressCtrlTest, ArrowsCrossBetweenNumbersAtTheirEdges) {
  server::SetIpText(*control, "10.20.30.40");
  // The cursor is placed after both digits of "10", at the right edge, so the next Right arrow
  // crosses into the second number.
  control->Field(0)->setCursorPosition(2);
  control->Field(0)->setFocus();
  Key(Qt::Key_Right);
  EXPECT_EQ(FocusedField(), 1);
  // Crossing to the right lands at the start of the next number; crossing back lands at the end of
  // the previous one, position 2 after "10".
  EXPECT_EQ(control->Field(1)->cursorPosition(), 0);
  Key(Qt::Key_Left);
  EXPECT_EQ(FocusedField(), 0);
  EXPECT_EQ(control->Field(0)->cursorPosition(), 2);
}

TEST_F(IpAddressCtrlTest, TabLeavesTheControl) {
  Type(QStringLiteral("10.1"));
  Key(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), after);
}

TEST_F(IpAddressCtrlTest, ValueIsHostOrderWithTheFirstNumberMostSignificant) {
  // 0x0A000001 is 10<<24 | 1, so the most significant byte shows as the first number.
  control->SetAddress(0x0A000001u);
  EXPECT_EQ(Numbers(), (QStringList{"10", "0", "0", "1"}));
  EXPECT_EQ(server::GetIpText(*control), "10.0.0.1");
  EXPECT_EQ(server::GetIpValue(*control).octets(), (std::array<std::uint8_t, 4>{10, 0, 0, 1}));

  server::SetIpText(*control, "192.168.0.10");
  // 0xC0A8000A splits into C0=192, A8=168, 00=0, 0A=10.
  EXPECT_EQ(control->GetAddress(), 0xC0A8000Au);
  for (const char* bad : {"", "abc", "256.1.1.1"}) {
    server::SetIpText(*control, bad);
    EXPECT_EQ(server::GetIpText(*control), "0.0.0.0") << bad;
  }
  for (int i = 0; i < CIPAddressCtrl::kFields; ++i) control->Field(i)->clear();
  EXPECT_EQ(control->GetAddress(), 0u);  // all blank
}

TEST_F(IpAddressCtrlTest, OnlyTheOperatorsChangesRaiseAnEvent) {
  QSignalSpy edited(control, &CIPAddressCtrl::addressEdited);
  // Setting the address through code, by either setter, raises no addressEdited.
  control->SetAddress(0x01020304u);
  server::SetIpText(*control, "10.0.0.1");
  EXPECT_EQ(edited.count(), 0);
  // A single typed digit gives exactly one event.
  Type(QStringLiteral("9"));
  EXPECT_EQ(edited.count(), 1);
}

TEST_F(IpAddressCtrlTest, NumbersSitSideBySideInsideTheFrame) {
  for (int i = 0; i < CIPAddressCtrl::kFields; ++i) {
    const QRect field = control->Field(i)->geometry();
    EXPECT_TRUE(control->rect().contains(field)) << i;
    // Each number must be wider than "255" in its own font, so no three-digit value is clipped.
    EXPECT_GT(field.width(), control->Field(i)->fontMetrics().horizontalAdvance(QStringLiteral("255"))) << i;
    if (i > 0) {
      // Each number starts to the right of the previous one's right edge, so they never overlap
      // and run left to right.
      EXPECT_GT(field.left(), control->Field(i - 1)->geometry().right()) << i;
    }
  }
}

}  // namespace
}  // namespace tarnwick::ui::testing
