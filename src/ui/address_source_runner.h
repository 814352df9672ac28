#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "enip/configuration_control.h"
#include "net/host_services.h"
#include "plan/relation_book.h"
#include "plan/relation_history.h"
#include "server/address_keeper.h"

class QAction;
class QMenu;
class QWidget;

namespace tarnwick::ui {

// The dialog's address-source operations ("Keep this address on the
// device", "Take the address by BOOTP/DHCP at start-up", and the offer after
// a Write): they run on the keeper's threads, so the dialog keeps answering
// and its list keeps updating; the tick's Poll shows each result in a box
// (identity and result) and writes it to the history.
class AddressSourceRunner final : public QObject {
  Q_OBJECT

 public:
  struct Setup {
    net::HostServices* host = nullptr;
    enip::AddressSourceTimes times;
    server::ProbeExecutor executor;  // empty: threads of its own
    server::KeepPacing pacing;
    plan::History* history = nullptr;
    const plan::RelationBook* relations = nullptr;  // mask and gateway for the history, when it lists the device
    std::function<std::string()> timestamp;          // the history's time
    std::function<plan::DeviceNames(const wire::MacAddress&)> namesOf;  // the device's, for the history
    QString title;                                   // of the boxes
  };

  // Its boxes go over `owner` unless a request names another window.
  AddressSourceRunner(Setup setup, QWidget* owner);
  ~AddressSourceRunner() override;

  // Sets where the device at `ip` takes its address at start-up; its box
  // goes over `parent`. False (and a note in a box) while one runs for that address.
  bool Start(QWidget* parent, const wire::MacAddress& mac, net::Ipv4Address ip, enip::AddressMethod method);
  // After "New IP Assigned": reads the device's source; an EtherNet/IP
  // device that would ask again at start-up is offered to keep the address.
  void OfferAfterWrite(const wire::MacAddress& mac, net::Ipv4Address ip);
  bool Busy(net::Ipv4Address ip) const { return keeper_.Busy(ip); }
  // Shows and records what has finished.
  void Poll();

  // The offer shown last, while it is open; else null.
  QMessageBox* offer() const { return offer_; }

 private:
  enum Purpose : int { kSet = 1, kOffer = 2 };

  void ShowResult(const server::KeepOutcome& outcome);
  void ShowOffer(const server::KeepOutcome& outcome);
  void Record(const server::KeepOutcome& outcome);

  Setup setup_;
  QWidget* owner_;
  server::AddressKeeper keeper_;
  std::map<net::Ipv4Address, QPointer<QWidget>> parents_;  // where each result's box goes
  QPointer<QMessageBox> offer_;
};

// The box's text for an outcome: the device and its identity, then what was
// done ("kept: static, confirmed (configuration control 0x00000000)") or why not.
QString AddressSourceBoxText(const server::KeepOutcome& outcome);

// A row menu's entries for the operations, keep static, BOOTP, DHCP, each
// handing its method to `chosen`.
std::vector<QAction*> AddAddressSourceEntries(QMenu& menu, const std::function<void(enip::AddressMethod)>& chosen);

}  // namespace tarnwick::ui
