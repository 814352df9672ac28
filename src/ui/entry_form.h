#pragma once

#include <QDialog>
#include <optional>
#include <string>

class QFormLayout;

namespace tarnwick::ui {

// A small modal form: labelled rows over an OK and a Cancel button. OK asks
// Submit; when it refuses, a warning box says why and the form stays open.
class EntryForm : public QDialog {
  Q_OBJECT

 public:
  void accept() final;

 protected:
  EntryForm(const QString& objectName, const QString& title, QWidget* parent);

  QFormLayout& form() const { return *form_; }
  // Puts OK and Cancel below the rows added so far.
  void AddButtons();
  // Hands the fields on; why they can't be taken, or nothing when they were.
  virtual std::optional<std::string> Submit() = 0;

 private:
  QFormLayout* form_;
};

}  // namespace tarnwick::ui
