/*
 * Builds the two line edits for DNS servers and domain name, adds them to a form as two rows, and
 * turns their text back into a wire::NameService. Callers construct it, call AddRows once on their
 * form, and call Read when the form is submitted.
 */
#include "ui/name_service_fields.h"

#include <QFormLayout>
#include <QLineEdit>

#include "plan/name_service.h"

namespace tarnwick::ui {

NameServiceFields::NameServiceFields(const std::string& dns, const std::string& domain, QWidget* parent)
    : dns_(new QLineEdit(QString::fromStdString(dns), parent)),
      domain_(new QLineEdit(QString::fromStdString(domain), parent)) {
  dns_->setObjectName(QStringLiteral("dns"));
  dns_->setPlaceholderText(QStringLiteral("none, or up to two: 192.168.77.2 192.168.77.3"));
  domain_->setObjectName(QStringLiteral("domain"));
  domain_->setPlaceholderText(QStringLiteral("none, or e.g. plant.example"));
}

void NameServiceFields::AddRows(QFormLayout& form) const {
  form.addRow(QStringLiteral("&DNS Servers:"), dns_);
  form.addRow(QStringLiteral("D&omain:"), domain_);
}

std::optional<std::string> NameServiceFields::Read(wire::NameService& typed) const {
  const std::string dnsText = dns_->text().toStdString();
  const auto servers = plan::ParseDnsServers(dnsText);
  // When the servers can't be parsed, the returned sentence gives the expected form for the typed
  // text, and `typed` is left untouched.
  if (!servers) return plan::DnsServersFormSentence(dnsText);
  typed = {*servers, domain_->text().trimmed().toStdString()};
  return std::nullopt;
}

}  // namespace tarnwick::ui
