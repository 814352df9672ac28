// Takes docs/screenshot.png: the real main dialog over the fake host
// services, with a few clients and one address written; and, when a second
// file is named, its relation list window (docs/relations.png).
//   tarnwick_screenshot OUTPUT.png [RELATIONS.png]
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "app/tarnwick_app.h"
#include "dialog_test_support.h"

using namespace tarnwick;

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s OUTPUT.png [RELATIONS.png]\n", argv[0]);
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  app::CTarnwickApp application(argc, argv);

  tarnwick::testing::FakeHostServices host;
  ui::testing::AddAdapter(host, {"enp3s0", "Intel Ethernet I219-LM", 2, {192, 168, 0, 10}, {255, 255, 255, 0},
                                 net::Ipv4Address{192, 168, 0, 1}});
  ui::testing::AddAdapter(host, {"enp4s0", "Realtek RTL8111", 3, {10, 0, 0, 5}, {255, 0, 0, 0}, std::nullopt});
  host.arpTable.push_back({{0x00, 0x0e, 0x8c, 0x12, 0x34, 0x56}, 6, {192, 168, 0, 77}});

  QTemporaryDir dir;
  ui::DialogOptions options;
  options.executablePath = std::filesystem::path(dir.path().toStdString()) / "tarnwick";
  options.dataDirectory = std::filesystem::path(dir.path().toStdString()) / "data";
  options.clock = [] { return plan::TimeOfDay{9, 41, 7}; };
  options.runAddressSource = [](std::function<void()>) {};  // the picture shows no EtherNet/IP device
  ui::CTarnwickDlg dialog(host, std::move(options));
  dialog.show();
  if (!QTest::qWaitForWindowExposed(&dialog)) return 1;

  dialog.OnTimer();  // binds the listener's socket
  const std::vector<wire::MacAddress> clients{{0x00, 0x0e, 0x8c, 0x12, 0x34, 0x56},
                                               {0x00, 0x1d, 0x9c, 0xc7, 0xb0, 0x21},
                                               {0x00, 0x30, 0xde, 0x40, 0x0a, 0x3b},
                                               {0x02, 0x42, 0xac, 0x11, 0x00, 0x05}};
  // A BOOTP device that says nothing of itself, one that names itself in its
  // vendor area (the one written below: a BOOTP reply needs no exchange), and
  // DHCP devices.
  const auto named = [](const wire::MacAddress& mac, bool dhcp, const std::string& host, const std::string& vendor) {
    std::vector<std::uint8_t> options;
    if (dhcp) options.insert(options.end(), {53, 1, 1, 55, 4, 1, 3, 6, 15});
    options.insert(options.end(), {12, static_cast<std::uint8_t>(host.size())});
    options.insert(options.end(), host.begin(), host.end());
    options.insert(options.end(), {60, static_cast<std::uint8_t>(vendor.size())});
    options.insert(options.end(), vendor.begin(), vendor.end());
    options.push_back(255);
    return tarnwick::testing::BootpFrame{.chaddr = mac, .options = options}.Bytes();
  };
  host.Deliver(ui::testing::RequestFrom(clients[0]));
  host.Deliver(named(clients[1], false, "hmi-line4", "panel-hmi"));
  host.Deliver(named(clients[2], true, "press-7", "acme-plc"));
  host.Deliver(named(clients[3], true, "camera-gate", "dhcpcd-9.4.1:Linux"));
  host.Deliver(named(clients[1], false, "hmi-line4", "panel-hmi"));
  host.Deliver(named(clients[1], false, "hmi-line4", "panel-hmi"));
  dialog.OnTimer();

  auto* list = qobject_cast<ui::CListCtrl*>(dialog.GetDlgItem(ui::IDC_CLIENT_LIST));
  list->setFocus();
  list->SelectRows({1});
  // The list scrolled to what the devices tell of themselves; "Selected MAC:" names the selected one.
  list->scrollTo(list->model()->index(1, server::kColumnVendorClass));
  list->scrollTo(list->model()->index(1, server::kColumnMaker));
  server::SetIpText(dialog.clientIp(), "192.168.0.50");
  host.arpScript.push_back(tarnwick::testing::FakeHostServices::ArpScript::Answer(clients[1]));
  dialog.OnBnClickedWrite();
  QTest::qWait(100);

  if (!dialog.grab().save(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "could not write %s\n", argv[1]);
    return 1;
  }
  if (argc == 3) {
    // Beside the device just written: a planned one still waiting (with its
    // start-up source, DNS servers and domain) and one whose address another holds.
    auto& relations = dialog.relations();
    relations.Add({{0x00, 0x0e, 0x8c, 0x12, 0x34, 0x56}, {192, 168, 0, 51}, {255, 255, 255, 0},
                   net::Ipv4Address{192, 168, 0, 1}, "Press 1, line 4", enip::AddressMethod::kStatic,
                   {{192, 168, 0, 2}, {10, 0, 0, 53}}, "line4.plant.example"});
    relations.Add({{0x00, 0x30, 0xde, 0x40, 0x0a, 0x3b}, {192, 168, 0, 52}, {255, 255, 255, 0}, std::nullopt,
                   "Pump 3, hall B"});
    relations.SetState({0x00, 0x30, 0xde, 0x40, 0x0a, 0x3b},
                       {plan::RelationState::Kind::kFailed, {},
                        plan::AssignFailure::Held(wire::MacAddress{0x00, 0x1d, 0x9c, 0xc7, 0xb0, 0x99})});
    dialog.ShowRelationList();
    ui::RelationListWindow* window = dialog.relationWindow();
    window->resize(1200, 260);
    if (!QTest::qWaitForWindowExposed(window)) return 1;
    QTest::qWait(100);
    if (!window->grab().save(QString::fromLocal8Bit(argv[2]))) {
      std::fprintf(stderr, "could not write %s\n", argv[2]);
      return 1;
    }
  }
  dialog.reject();
  return 0;
}
