// What the dialog says when nothing shows up: why adapters are missing from
// its list, and who holds port 67 when it can't listen.
#include <QToolTip>

#include "dialog_test_support.h"

namespace tarnwick::ui::testing {
namespace {

constexpr const char* kAddressAdvice = "(give the PC an address in the devices' subnet)";

class AdapterHintTest : public DialogFixture {
 protected:
  // A veth without an address and one with only a link-local address, as the
  // Linux backend reports them (an aliased link is no longer "Virtual").
  static net::AdapterInfo Unaddressed() {
    AdapterFixture veth{"vw1", "Lab port", 7, {}, {}, std::nullopt};
    net::AdapterInfo info = veth.Info();
    info.firstUnicast.reset();
    return info;
  }
  static AdapterFixture LinkLocal() {
    return {"vw2", "Lab port", 8, {169, 254, 10, 10}, {255, 255, 0, 0}, std::nullopt};
  }
  static net::AdapterInfo Wsl() {
    net::AdapterInfo info = AdapterFixture{"vEthernet (WSL)", "Hyper-V Virtual Ethernet Adapter", 9,
                                           {172, 20, 0, 1}, {255, 255, 240, 0}, std::nullopt}
                                .Info();
    info.kind = "Hyper-V switch";
    return info;
  }
  static net::AdapterInfo Loopback() {
    net::AdapterInfo info = AdapterFixture{"lo", "Loopback", 1, {127, 0, 0, 1}, {255, 0, 0, 0}, std::nullopt}.Info();
    info.interfaceType = net::kInterfaceLoopback;
    return info;
  }

  std::string Expected() const {
    return std::string("2 adapters left out: vw1 has no IPv4 address ") + kAddressAdvice +
           "; vEthernet (WSL) is virtual (Hyper-V switch)\n"
           "vw2 has a link-local address, 169.254.10.10 " + kAddressAdvice;
  }
};

TEST_F(AdapterHintTest, ToolTipSaysWhichAdaptersWereLeftOutAndWhy) {
  host.adapters.push_back(Loopback());
  AddAdapter(host, AdapterA());
  host.adapters.push_back(Unaddressed());
  AddAdapter(host, LinkLocal());
  host.adapters.push_back(Wsl());
  Open();
  EXPECT_EQ(Combo()->count(), 2) << "A and the link-local one are listed";
  EXPECT_EQ(Combo()->hint().toStdString(), Expected());
  // Escaped, one part a line, as the tool tip of the box and of each item.
  const QString tip = Combo()->toolTip();
  EXPECT_TRUE(tip.startsWith(QStringLiteral("<qt>2 adapters left out: vw1 has no IPv4 address"))) << tip.toStdString();
  EXPECT_TRUE(tip.contains(QStringLiteral("(Hyper-V switch)<br>vw2 has a link-local address"))) << tip.toStdString();
  EXPECT_TRUE(tip.endsWith(QStringLiteral("</qt>"))) << tip.toStdString();
  for (int i = 0; i < Combo()->count(); ++i) EXPECT_EQ(Combo()->itemData(i, Qt::ToolTipRole).toString(), tip);

  // "R" after the operator fixed the adapters: nothing left to say.
  host.adapters.clear();
  host.addressTable.clear();
  AddAdapter(host, AdapterA());
  QTest::mouseClick(Control<QPushButton>(IDC_REFRESH), Qt::LeftButton);
  EXPECT_EQ(Combo()->hint(), QString());
  EXPECT_EQ(Combo()->toolTip(), QString());
  EXPECT_EQ(Combo()->itemData(0, Qt::ToolTipRole), QVariant());
}

TEST_F(AdapterHintTest, WithNoAdapterListedThePlaceholderCarriesTheHint) {
  host.adapters = {Loopback(), Unaddressed(), Wsl()};
  Open();
  EXPECT_EQ(Combo()->count(), 1);
  EXPECT_EQ(Combo()->currentText(), QStringLiteral("--------"));
  EXPECT_EQ(Combo()->hint().toStdString(), std::string("2 adapters left out: vw1 has no IPv4 address ") +
                                               kAddressAdvice + "; vEthernet (WSL) is virtual (Hyper-V switch)");
  EXPECT_FALSE(Combo()->itemData(0, Qt::ToolTipRole).toString().isEmpty());
}

// Opening the list shows the hint at once, without waiting for the pointer to rest.
TEST_F(AdapterHintTest, OpeningTheListShowsTheHint) {
  AddAdapter(host, AdapterA());
  host.adapters.push_back(Unaddressed());
  Open();
  ASSERT_FALSE(Combo()->hint().isEmpty());
  Combo()->showPopup();
  EXPECT_TRUE(WaitUntil([&] { return QToolTip::isVisible(); })) << "no tool tip when the list opened";
  EXPECT_EQ(QToolTip::text(), Combo()->toolTip());
  Combo()->hidePopup();
  QToolTip::hideText();
}

TEST_F(AdapterHintTest, NamesAreNeverReadAsMarkup) {
  net::AdapterInfo odd = Unaddressed();
  odd.friendlyName = "<b>lab</b> & co";
  host.adapters = {odd};
  Open();
  EXPECT_TRUE(Combo()->toolTip().contains(QStringLiteral("&lt;b&gt;lab&lt;/b&gt; &amp; co has no IPv4 address")))
      << Combo()->toolTip().toStdString();
}

// The box's first line stays as it is; the second names who holds port 67.
TEST_F(AdapterHintTest, PortHeldByAnotherServerIsNamedOnTheBoxsSecondLine) {
  AddAdapter(host, {"lan0", "Wired Adapter", 2, {192, 168, 77, 1}, {255, 255, 255, 0}, std::nullopt});
  host.Fail(FakeHostServices::Op::Bind, net::ErrorKind::kAddressInUse);
  host.portHolders = {{1234, "dnsmasq", {}}};
  Open();
  const auto box = RunClosingModal([&] { dialog->OnTimer(); });
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->text, QStringLiteral("Socket Error: Please check if other BOOTP Server is active\n"
                                      "Port 67 on 192.168.77.1 is held by dnsmasq (process 1234)"));
  ASSERT_EQ(host.portHolderQueries().size(), 1u);
  EXPECT_EQ(host.portHolderQueries()[0].address, (Ipv4Address{192, 168, 77, 1}));
}

// A name that looks like markup is shown as it is, never drawn as markup.
TEST_F(AdapterHintTest, TheBoxShowsAProgramsNameAsPlainText) {
  AddAdapter(host, {"lan0", "Wired Adapter", 2, {192, 168, 77, 1}, {255, 255, 255, 0}, std::nullopt});
  host.Fail(FakeHostServices::Op::Bind, net::ErrorKind::kAddressInUse);
  host.portHolders = {{99, "<img src=x>", {}}};
  Open();
  Qt::TextFormat format = Qt::AutoText;
  const auto box = RunClosingModal([&] { dialog->OnTimer(); },
                                   [&](QWidget* modal) { format = qobject_cast<QMessageBox*>(modal)->textFormat(); });
  ASSERT_TRUE(box.has_value());
  EXPECT_TRUE(box->text.endsWith(QStringLiteral("is held by <img src=x> (process 99)"))) << box->text.toStdString();
  EXPECT_EQ(format, Qt::PlainText);
}

}  // namespace
}  // namespace tarnwick::ui::testing
