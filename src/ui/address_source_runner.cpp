/*
 * Runs address-source jobs on an AddressKeeper and turns their outcomes into message boxes. Start
 * and OfferAfterWrite submit jobs tagged kSet or kOffer and note in parents_ which window each
 * result's box should go over. Poll, called from the dialog's tick, collects finished outcomes: it
 * records kSet results in the history and shows them, and it shows kOffer results as a question
 * whose Keep button submits a static job through Start. The boxes are opened without blocking the
 * caller.
 */
#include "ui/address_source_runner.h"

#include <QAbstractButton>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>

#include "ui/resource.h"

namespace tarnwick::ui {

namespace {

QString Text(const std::string& text) { return QString::fromStdString(text); }

// A box that shows at once and does not hold the caller: the dialog's tick goes on.
QMessageBox* OpenBox(QMessageBox::Icon icon, const QString& title, const QString& text, QWidget* parent,
                     const char* objectName) {
  auto* box = new QMessageBox(icon, title, text, QMessageBox::NoButton, parent);
  box->setObjectName(QString::fromLatin1(objectName));
  box->setTextFormat(Qt::PlainText);  // a device's name is never markup
  // The box deletes itself once closed, so the runner never deletes one; offer_ is a QPointer and
  // goes null when that happens.
  box->setAttribute(Qt::WA_DeleteOnClose);
  return box;
}

}  // namespace

QString AddressSourceBoxText(const server::KeepOutcome& outcome) {
  const enip::AddressSourceResult& result = outcome.result;
  const std::string device = net::Ipv4Text(outcome.job.ip);
  std::string text = device + ": " + (result.identity ? enip::IdentityLine(*result.identity) : std::string("no identity"));
  // The "was:" line appears only when a prior value was read and the job carried a wanted method.
  if (result.before && outcome.job.wanted) {
    text += "\nwas: " + enip::DescribeControl(*result.before) + " (configuration control " +
            enip::ControlHex(*result.before) + ")";
  }
  text += "\n" + server::KeepResultText(outcome);
  if (result.ok()) {
    // The value after the change wins, else the one read before, else 0, so a result with no new
    // value shows the value it found.
    const std::uint32_t shown = result.after.value_or(result.before.value_or(0));
    text += " (configuration control " + enip::ControlHex(shown) + ")";
  } else if (result.noDevice()) {
    text += "\nA device that does not speak EtherNet/IP keeps its address source in its maker's tool or web page.";
  }
  return Text(text);
}

AddressSourceRunner::AddressSourceRunner(Setup setup, QWidget* owner)
    : setup_(std::move(setup)),
      owner_(owner),
      keeper_(*setup_.host, setup_.times, setup_.executor, setup_.pacing) {}

AddressSourceRunner::~AddressSourceRunner() = default;

bool AddressSourceRunner::Start(QWidget* parent, const wire::MacAddress& mac, net::Ipv4Address ip,
                                enip::AddressMethod method) {
  // A direct request settles for 0 ms. A refused submit opens the busy note over `parent` and
  // records no parent, so the running job keeps the window its box will go over.
  if (!keeper_.Submit({mac, ip, method, kSet, std::chrono::milliseconds(0)})) {
    OpenBox(QMessageBox::Information, setup_.title,
            Text(net::Ipv4Text(ip) + ": its address source is being read or set already; its result comes shortly."),
            parent, "addressSourceBusy")
        ->open();
    return false;
  }
  // Keyed by address, so a later accepted request for the same address replaces this entry.
  parents_[ip] = parent;
  return true;
}

void AddressSourceRunner::OfferAfterWrite(const wire::MacAddress& mac, net::Ipv4Address ip) {
  // Offers always go over owner_; the entry is still recorded, and ShowOffer removes it.
  if (keeper_.Submit({mac, ip, std::nullopt, kOffer, server::kSettleAfterAssigning})) parents_[ip] = owner_;
}

void AddressSourceRunner::Poll() {
  for (const server::KeepOutcome& outcome : keeper_.Collect()) {
    // Offers are not written to the history; only kSet outcomes are recorded and shown as results.
    if (outcome.job.purpose == kOffer) {
      ShowOffer(outcome);
    } else {
      Record(outcome);
      ShowResult(outcome);
    }
  }
}

void AddressSourceRunner::ShowResult(const server::KeepOutcome& outcome) {
  // operator[] inserts a null entry when there is none, and the erase below removes it either way.
  // A null QPointer, from a missing entry or a destroyed window, sends the box to owner_.
  QPointer<QWidget> parent = parents_[outcome.job.ip];
  parents_.erase(outcome.job.ip);
  QMessageBox* box = OpenBox(outcome.result.ok() ? QMessageBox::Information : QMessageBox::Warning, setup_.title,
                             AddressSourceBoxText(outcome), parent ? parent.data() : owner_, "addressSourceBox");
  if (!outcome.result.detail.empty()) box->setDetailedText(Text(outcome.result.detail));
  box->open();
}

void AddressSourceRunner::ShowOffer(const server::KeepOutcome& outcome) {
  parents_.erase(outcome.job.ip);
  const enip::AddressSourceResult& result = outcome.result;
  // Only an EtherNet/IP device that would ask again at its next start-up.
  if (!result.ok() || !result.before || enip::MethodOf(*result.before) == enip::AddressMethod::kStatic) return;
  const std::string ip = net::Ipv4Text(outcome.job.ip);
  const std::string who = result.identity ? enip::IdentityLine(*result.identity) : "The device";
  const std::string method = enip::MethodOf(*result.before) ? std::string(enip::MethodName(*enip::MethodOf(*result.before)))
                                                           : enip::DescribeControl(*result.before);
  QMessageBox* box = OpenBox(QMessageBox::Question, setup_.title, Text("Keep " + ip + " on the device?"), owner_,
                             "keepOffer");
  box->setInformativeText(Text(who + " takes its address by " + method +
                               " at start-up: it asks again at its next power-up. Kept, it starts with " + ip +
                               "."));
  QPushButton* keep = box->addButton(QString::fromUtf8(kStrKeepOfferButton), QMessageBox::AcceptRole);
  keep->setObjectName(QStringLiteral("keep"));
  box->addButton(QStringLiteral("Not now"), QMessageBox::RejectRole)->setObjectName(QStringLiteral("notNow"));
  box->setDefaultButton(keep);
  const wire::MacAddress mac = outcome.job.mac;
  const net::Ipv4Address address = outcome.job.ip;
  // The lambda holds copies of mac and address because the outcome is gone by the time a button is
  // clicked. With `this` as the context, the connection ends if the runner goes first. Keep goes
  // through Start with owner_, so it can meet the busy note too.
  connect(box, &QMessageBox::buttonClicked, this, [this, keep, mac, address](QAbstractButton* clicked) {
    if (clicked == keep) Start(owner_, mac, address, enip::AddressMethod::kStatic);
  });
  // Only the latest offer is tracked; an earlier one still open stays open, but offer() no longer
  // returns it.
  offer_ = box;
  box->open();
}

void AddressSourceRunner::Record(const server::KeepOutcome& outcome) {
  if (setup_.history == nullptr) return;
  std::string mask;
  std::string gateway;
  if (setup_.relations != nullptr) {
    // Mask and gateway are filled only when the book lists this MAC at the address that was worked
    // on; otherwise both stay empty, and the gateway also stays empty when the entry has none.
    if (const auto row = setup_.relations->Find(outcome.job.mac);
        row && setup_.relations->entries()[*row].ip == outcome.job.ip) {
      const plan::PlanEntry& entry = setup_.relations->entries()[*row];
      mask = net::Ipv4Text(entry.mask);
      if (entry.gateway) gateway = net::Ipv4Text(*entry.gateway);
    }
  }
  const plan::DeviceNames names = setup_.namesOf ? setup_.namesOf(outcome.job.mac) : plan::DeviceNames{};
  // A missing timestamp or namesOf leaves those fields empty. A failed append reaches only
  // standard error, as one line, and is never shown in a box.
  const auto failure =
      setup_.history->Append({setup_.timestamp ? setup_.timestamp() : std::string(), "keep",
                              wire::FormatMac(outcome.job.mac), net::Ipv4Text(outcome.job.ip), mask, gateway,
                              server::KeepResultText(outcome), names.maker, names.hostName, names.vendorClass});
  if (failure) std::fprintf(stderr, "Tarnwick: %s\n", failure->c_str());
}

std::vector<QAction*> AddAddressSourceEntries(QMenu& menu, const std::function<void(enip::AddressMethod)>& chosen) {
  std::vector<QAction*> entries;
  // The entries are added in this order: keep static, BOOTP, DHCP.
  for (const auto& [text, method] : {std::pair{kStrKeepAddress, enip::AddressMethod::kStatic},
                                     std::pair{kStrTakeByBootp, enip::AddressMethod::kBootp},
                                     std::pair{kStrTakeByDhcp, enip::AddressMethod::kDhcp}}) {
    QAction* entry = menu.addAction(QString::fromUtf8(text));
    // The init-capture copies the binding, because a lambda cannot capture a structured binding by
    // name before C++20. With the menu as the context, the connections end when the menu is
    // destroyed.
    QObject::connect(entry, &QAction::triggered, &menu, [chosen, method = method] { chosen(method); });
    entries.push_back(entry);
  }
  return entries;
}

}  // namespace tarnwick::ui
