#pragma once

#include <QDialog>
#include <functional>
#include <optional>
#include <string>

#include "settings/settings.h"
#include "wire/reply.h"

class QLineEdit;

namespace tarnwick::ui {

// The Write options: the DNS servers and domain name Write hands a device
// whose relation list entry gives none. OK checks them as a relation list
// entry's are and hands them to `apply`, which keeps them or says why it
// could not; the dialog then stays open.
class CWriteOptionsDlg final : public QDialog {
  Q_OBJECT

 public:
  using Apply = std::function<std::optional<std::string>(const wire::NameService&)>;

  // `initial`: the texts as the settings file holds them, checked or not.
  CWriteOptionsDlg(const QString& title, const settings::WriteDefaults& initial, Apply apply,
                   QWidget* parent = nullptr);

  QLineEdit* dns() const { return dns_; }
  QLineEdit* domain() const { return domain_; }

  void accept() override;

 private:
  QLineEdit* dns_;
  QLineEdit* domain_;
  Apply apply_;
};

}  // namespace tarnwick::ui
