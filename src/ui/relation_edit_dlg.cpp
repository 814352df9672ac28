/*
 * A QDialog that has the same fields, rows and checks as RelationEditDialog, but builds them
 * inline instead of through the helpers and NameServiceFields. The constructor makes each field
 * from the initial entry, lays the fields out with OK and Cancel in one QFormLayout, and puts
 * focus on the first field likely to need typing. accept() is overridden: it parses the MAC, then
 * the DNS list, then asks apply_. Only when all three succeed does it close through
 * QDialog::accept; otherwise it shows the reason in a warning box and the dialog stays open.
 */
#include "ui/relation_edit_dlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>

#include "plan/name_service.h"
#include "ui/ip_address_ctrl.h"
#include "ui/relation_list_model.h"

namespace tarnwick::ui {

namespace {

CIPAddressCtrl* AddressField(const char* objectName, const QString& accessibleName, net::Ipv4Address value,
                             QWidget* parent) {
  auto* field = new CIPAddressCtrl(parent);
  field->setObjectName(QString::fromLatin1(objectName));
  field->SetAccessibleNames(accessibleName);
  field->SetAddress(value.HostOrder());
  return field;
}

}  // namespace

CRelationEditDlg::CRelationEditDlg(const QString& title, const plan::PlanEntry& initial, Apply apply, QWidget* parent)
    : QDialog(parent), apply_(std::move(apply)) {
  setObjectName(QStringLiteral("relationEditDialog"));
  setWindowTitle(title);
  // An all-zero MAC marks a new device: its field starts blank and gets focus. Otherwise the MAC
  // is already known and focus goes to the IP address.
  const bool hasMac = initial.mac != wire::MacAddress{};
  mac_ = new QLineEdit(hasMac ? QString::fromStdString(wire::FormatMac(initial.mac)) : QString(), this);
  mac_->setObjectName(QStringLiteral("mac"));
  mac_->setPlaceholderText(QStringLiteral("aa:bb:cc:dd:ee:ff"));
  mac_->setMaxLength(17);
  ip_ = AddressField("ip", QStringLiteral("IP Address:"), initial.ip, this);
  mask_ = AddressField("mask", QStringLiteral("Subnet Mask:"), initial.mask, this);
  gateway_ = AddressField("gateway", QStringLiteral("Gateway Address:"), initial.gateway.value_or(net::Ipv4Address()),
                          this);
  name_ = new QLineEdit(QString::fromStdString(initial.name), this);
  name_->setObjectName(QStringLiteral("name"));
  afterAssigning_ = new QComboBox(this);
  afterAssigning_->setObjectName(QStringLiteral("afterAssigning"));
  afterAssigning_->addItem(QStringLiteral("nothing"));
  for (const enip::AddressMethod method :
       {enip::AddressMethod::kStatic, enip::AddressMethod::kBootp, enip::AddressMethod::kDhcp}) {
    afterAssigning_->addItem(AfterAssigningText(method), static_cast<int>(method));
  }
  // Row 0 ("nothing") has no data, so an entry without a source selects it, and accept() later
  // leaves the source unset.
  afterAssigning_->setCurrentIndex(initial.source ? afterAssigning_->findData(static_cast<int>(*initial.source)) : 0);
  afterAssigning_->setToolTip(QStringLiteral(
      "Set on an EtherNet/IP device once the automatic answers assigned it: keep static keeps the address at its "
      "next start-up"));
  dns_ = new QLineEdit(QString::fromStdString(plan::DnsServersText(initial.dns)), this);
  dns_->setObjectName(QStringLiteral("dns"));
  dns_->setPlaceholderText(QStringLiteral("none, or up to two: 192.168.77.2 192.168.77.3"));
  domain_ = new QLineEdit(QString::fromStdString(initial.domain), this);
  domain_->setObjectName(QStringLiteral("domain"));
  domain_->setPlaceholderText(QStringLiteral("none, or e.g. plant.example"));

  // Passing `this` makes the form the dialog's own layout.
  auto* form = new QFormLayout(this);
  form->addRow(QStringLiteral("&MAC Address:"), mac_);
  form->addRow(QStringLiteral("&IP Address:"), ip_);
  form->addRow(QStringLiteral("&Subnet Mask:"), mask_);
  form->addRow(QStringLiteral("&Gateway Address:"), gateway_);
  form->addRow(QStringLiteral("&Name:"), name_);
  form->addRow(QStringLiteral("After &assigning:"), afterAssigning_);
  form->addRow(QStringLiteral("&DNS Servers:"), dns_);
  form->addRow(QStringLiteral("D&omain:"), domain_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  form->addRow(buttons);
  // OK reaches the overridden accept() below, so every check runs before the dialog can close;
  // Cancel closes without any checks.
  connect(buttons, &QDialogButtonBox::accepted, this, &CRelationEditDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CRelationEditDlg::reject);
  (hasMac ? static_cast<QWidget*>(ip_) : mac_)->setFocus();
}

void CRelationEditDlg::accept() {
  // An empty `problem` after all the steps means success. Each failing step fills it and skips the
  // steps after it.
  std::string problem;
  plan::PlanEntry entry;
  const auto mac = plan::ParsePlanMac(mac_->text().trimmed().toStdString());
  if (!mac) {
    problem = "The MAC address '" + mac_->text().toStdString() +
              "' is not valid: six pairs of hex digits joined by ':' or '-', such as 00:1b:1c:0a:00:01.";
  } else {
    entry.mac = *mac;
    entry.ip = server::GetIpValue(*ip_);
    entry.mask = server::GetIpValue(*mask_);
    const net::Ipv4Address gateway = server::GetIpValue(*gateway_);
    if (!gateway.IsZero()) entry.gateway = gateway;  // 0.0.0.0: no router, as for Write
    entry.name = name_->text().trimmed().toStdString();
    if (const QVariant method = afterAssigning_->currentData(); method.isValid()) {
      entry.source = static_cast<enip::AddressMethod>(method.toInt());
    }
    const std::string dnsText = dns_->text().toStdString();
    if (const auto servers = plan::ParseDnsServers(dnsText)) {
      entry.dns = *servers;
      entry.domain = domain_->text().trimmed().toStdString();
      // Reached only with a valid MAC and DNS list. apply_ returns nullopt to take the entry, or
      // the reason it refuses it.
      if (const auto refused = apply_(entry)) problem = *refused;
    } else {
      // The domain is not read when the server list fails. The sentence gives the expected DNS
      // form for the text typed.
      problem = plan::DnsServersFormSentence(dnsText);
    }
  }
  // Only a run with no problem closes the dialog as Accepted.
  if (problem.empty()) {
    QDialog::accept();
    return;
  }
  // A modal warning over the dialog. After it, accept() returns without closing, and the fields
  // keep what was typed so it can be corrected.
  QMessageBox box(QMessageBox::Warning, windowTitle(), QString::fromStdString(problem), QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("messageBox"));
  box.setTextFormat(Qt::PlainText);  // it quotes what was typed: never markup
  box.exec();
}

}  // namespace tarnwick::ui
