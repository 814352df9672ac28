/*
 * Edits the DNS servers and domain name that Write hands out when no relation list entry gives
 * them. The constructor fills the fields from the initial defaults, and Submit reads, checks and
 * applies them.
 */
#include "ui/write_options_dialog.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

#include "plan/name_service.h"

namespace tarnwick::ui {

WriteOptionsDialog::WriteOptionsDialog(const QString& title, const settings::WriteDefaults& initial, Apply apply,
                                       QWidget* parent)
    : EntryForm(QStringLiteral("writeOptionsDialog"), title, parent),
      nameService_(initial.dns, initial.domain, this),
      apply_(std::move(apply)) {
  auto* note = new QLabel(
      QStringLiteral("Write hands these to each device it writes whose relation list entry gives none.\n"
                     "Leave a field empty to send none."),
      this);
  note->setObjectName(QStringLiteral("note"));
  form().addRow(note);
  nameService_.AddRows(form());
  AddButtons();
  nameService_.dns()->setFocus();
  setMinimumWidth(420);
}

std::optional<std::string> WriteOptionsDialog::Submit() {
  wire::NameService chosen;
  // Each step's text returns at once. An unreadable field is returned before the pair is checked,
  // and apply_ runs only when both steps return nothing.
  if (auto unreadable = nameService_.Read(chosen)) return unreadable;
  if (auto wrong = plan::FindWrongNameService(chosen.servers, chosen.domain)) return wrong;
  return apply_(chosen);
}

}  // namespace tarnwick::ui
