/*
 * Builds the add/edit form for one relation-list device on top of EntryForm and turns its fields
 * back into a plan::PlanEntry. Small helpers in the anonymous namespace each make one field,
 * preset from the initial entry. The constructor adds them as rows, then adds EntryForm's buttons.
 * Submit checks the MAC first, gathers the other fields, reads the name-service pair and hands the
 * finished entry to apply_; a returned sentence is the reason the entry was not taken.
 */
#include "ui/relation_edit_dialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>

#include "plan/name_service.h"
#include "ui/ip_address_ctrl.h"
#include "ui/relation_list_model.h"

namespace tarnwick::ui {

namespace {

// An all-zero MAC means no device is known yet, so the field starts empty and shows the
// placeholder. A length of 17 fits exactly six hex pairs with five separators.
QLineEdit* MacField(const wire::MacAddress& value, QWidget* parent) {
  auto* field =
      new QLineEdit(value != wire::MacAddress{} ? QString::fromStdString(wire::FormatMac(value)) : QString(), parent);
  field->setObjectName(QStringLiteral("mac"));
  field->setPlaceholderText(QStringLiteral("aa:bb:cc:dd:ee:ff"));
  field->setMaxLength(17);
  return field;
}

// The outer widget and its four numbers all get the accessible name; presetting with SetAddress
// does not count as an operator edit.
CIPAddressCtrl* AddressField(const char* objectName, const QString& accessibleName, net::Ipv4Address value,
                             QWidget* parent) {
  auto* field = new CIPAddressCtrl(parent);
  field->setObjectName(QString::fromLatin1(objectName));
  field->SetAccessibleNames(accessibleName);
  field->SetAddress(value.HostOrder());
  return field;
}

QLineEdit* NameField(const std::string& value, QWidget* parent) {
  auto* field = new QLineEdit(QString::fromStdString(value), parent);
  field->setObjectName(QStringLiteral("name"));
  return field;
}

// Row 0, "nothing", carries no data, so currentData() on it is invalid and Submit then leaves
// entry.source unset; the other rows carry the method as an int.
QComboBox* AfterAssigningField(const std::optional<enip::AddressMethod>& value, QWidget* parent) {
  auto* field = new QComboBox(parent);
  field->setObjectName(QStringLiteral("afterAssigning"));
  field->addItem(QStringLiteral("nothing"));
  for (const enip::AddressMethod method :
       {enip::AddressMethod::kStatic, enip::AddressMethod::kBootp, enip::AddressMethod::kDhcp}) {
    field->addItem(AfterAssigningText(method), static_cast<int>(method));
  }
  // An initial kBootp selects the row whose data equals that int; with no initial source, row 0 is
  // selected.
  field->setCurrentIndex(value ? field->findData(static_cast<int>(*value)) : 0);
  field->setToolTip(QStringLiteral(
      "Set on an EtherNet/IP device once the automatic answers assigned it: keep static keeps the address at its "
      "next start-up"));
  return field;
}

}  // namespace

// The fields are made in the order of the rows, which is also the Tab order.
RelationEditDialog::RelationEditDialog(const QString& title, const plan::PlanEntry& initial, Apply apply,
                                       QWidget* parent)
    : EntryForm(QStringLiteral("relationEditDialog"), title, parent),
      mac_(MacField(initial.mac, this)),
      ip_(AddressField("ip", QStringLiteral("IP Address:"), initial.ip, this)),
      mask_(AddressField("mask", QStringLiteral("Subnet Mask:"), initial.mask, this)),
      gateway_(AddressField("gateway", QStringLiteral("Gateway Address:"),
                            initial.gateway.value_or(net::Ipv4Address()), this)),
      name_(NameField(initial.name, this)),
      afterAssigning_(AfterAssigningField(initial.source, this)),
      nameService_(plan::DnsServersText(initial.dns), initial.domain, this),
      apply_(std::move(apply)) {
  form().addRow(QStringLiteral("&MAC Address:"), mac_);
  form().addRow(QStringLiteral("&IP Address:"), ip_);
  form().addRow(QStringLiteral("&Subnet Mask:"), mask_);
  form().addRow(QStringLiteral("&Gateway Address:"), gateway_);
  form().addRow(QStringLiteral("&Name:"), name_);
  form().addRow(QStringLiteral("After &assigning:"), afterAssigning_);
  nameService_.AddRows(form());
  AddButtons();
  (initial.mac != wire::MacAddress{} ? static_cast<QWidget*>(ip_) : mac_)->setFocus();
}

// Nothing is handed on unless every step passes: a bad MAC or an unreadable DNS list returns
// before apply_ is called.
std::optional<std::string> RelationEditDialog::Submit() {
  const auto mac = plan::ParsePlanMac(mac_->text().trimmed().toStdString());
  // The message quotes the text as typed, before trimming.
  if (!mac) {
    return "The MAC address '" + mac_->text().toStdString() +
           "' is not valid: six pairs of hex digits joined by ':' or '-', such as 00:1b:1c:0a:00:01.";
  }
  plan::PlanEntry entry;
  entry.mac = *mac;
  entry.ip = server::GetIpValue(*ip_);
  entry.mask = server::GetIpValue(*mask_);
  const net::Ipv4Address gateway = server::GetIpValue(*gateway_);
  if (!gateway.IsZero()) entry.gateway = gateway;  // 0.0.0.0: no router, as for Write
  entry.name = name_->text().trimmed().toStdString();
  if (const QVariant method = afterAssigning_->currentData(); method.isValid()) {
    entry.source = static_cast<enip::AddressMethod>(method.toInt());
  }
  wire::NameService nameService;
  // The DNS list is only read once the MAC is valid, so a bad MAC is always the first thing
  // reported.
  if (auto unreadable = nameService_.Read(nameService)) return unreadable;
  entry.dns = nameService.servers;
  entry.domain = nameService.domain;
  // apply_'s answer is returned as is: nullopt when the entry was taken, otherwise the reason it
  // was not.
  return apply_(entry);
}

}  // namespace tarnwick::ui
