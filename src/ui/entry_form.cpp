/*
 * Base of the small modal entry forms. accept runs the subclass's Submit and closes the form only
 * when Submit reports no problem.
 */
#include "ui/entry_form.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QMessageBox>

namespace tarnwick::ui {

EntryForm::EntryForm(const QString& objectName, const QString& title, QWidget* parent)
    : QDialog(parent), form_(new QFormLayout(this)) {
  setObjectName(objectName);
  setWindowTitle(title);
}

void EntryForm::AddButtons() {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  form_->addRow(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &EntryForm::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &EntryForm::reject);
}

void EntryForm::accept() {
  const std::optional<std::string> problem = Submit();
  if (!problem) {
    QDialog::accept();
    return;
  }
  // A refusal leaves QDialog::accept uncalled, so the form stays open with its fields as typed.
  QMessageBox box(QMessageBox::Warning, windowTitle(), QString::fromStdString(*problem), QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("messageBox"));
  box.setTextFormat(Qt::PlainText);  // it quotes what was typed: never markup
  box.exec();
}

}  // namespace tarnwick::ui
