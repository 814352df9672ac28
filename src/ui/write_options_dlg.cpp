/*
 * Builds the Write options dialog: two line edits for the DNS servers and the domain, plus OK and
 * Cancel. On OK, accept() parses the server text and checks the pair, and only then calls apply_.
 * Any sentence returned along the way is shown in a warning and keeps the dialog open; no sentence
 * closes it as accepted.
 */
#include "ui/write_options_dlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

#include "plan/name_service.h"

namespace tarnwick::ui {

CWriteOptionsDlg::CWriteOptionsDlg(const QString& title, const settings::WriteDefaults& initial, Apply apply,
                                   QWidget* parent)
    : QDialog(parent), apply_(std::move(apply)) {
  setObjectName(QStringLiteral("writeOptionsDialog"));
  setWindowTitle(title);
  auto* note = new QLabel(
      QStringLiteral("Write hands these to each device it writes whose relation list entry gives none.\n"
                     "Leave a field empty to send none."),
      this);
  note->setObjectName(QStringLiteral("note"));
  // The fields start from the stored texts unchecked, so a bad stored value only surfaces when OK
  // is pressed.
  dns_ = new QLineEdit(QString::fromStdString(initial.dns), this);
  dns_->setObjectName(QStringLiteral("dns"));
  dns_->setPlaceholderText(QStringLiteral("none, or up to two: 192.168.77.2 192.168.77.3"));
  domain_ = new QLineEdit(QString::fromStdString(initial.domain), this);
  domain_->setObjectName(QStringLiteral("domain"));
  domain_->setPlaceholderText(QStringLiteral("none, or e.g. plant.example"));

  auto* form = new QFormLayout(this);
  form->addRow(note);
  form->addRow(QStringLiteral("&DNS Servers:"), dns_);
  form->addRow(QStringLiteral("D&omain:"), domain_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  form->addRow(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &CWriteOptionsDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CWriteOptionsDlg::reject);
  dns_->setFocus();
  setMinimumWidth(420);
}

void CWriteOptionsDlg::accept() {
  std::optional<std::string> problem;
  const std::string dnsText = dns_->text().toStdString();
  // Unparsable server text gets its form sentence instead. apply_ runs only after both checks
  // pass.
  if (const auto servers = plan::ParseDnsServers(dnsText)) {
    // Only the domain is trimmed; the server text goes to the parser as typed.
    const wire::NameService chosen{*servers, domain_->text().trimmed().toStdString()};
    problem = plan::FindWrongNameService(chosen.servers, chosen.domain);
    if (!problem) problem = apply_(chosen);
  } else {
    problem = plan::DnsServersFormSentence(dnsText);
  }
  if (!problem) {
    QDialog::accept();
    return;
  }
  QMessageBox box(QMessageBox::Warning, windowTitle(), QString::fromStdString(*problem), QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("messageBox"));
  // Plain text, so angle brackets or ampersands in a sentence show literally.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

}  // namespace tarnwick::ui
