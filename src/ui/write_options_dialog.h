#pragma once

#include <functional>
#include <optional>
#include <string>

#include "settings/settings.h"
#include "ui/entry_form.h"
#include "ui/name_service_fields.h"
#include "wire/reply.h"

class QLineEdit;

namespace tarnwick::ui {

// The Write options: the DNS servers and domain name Write hands a device
// whose relation list entry gives none. OK checks them as a relation list
// entry's are and hands them to `apply`, which keeps them or says why it
// could not; the dialog then stays open.
class WriteOptionsDialog final : public EntryForm {
  Q_OBJECT

 public:
  using Apply = std::function<std::optional<std::string>(const wire::NameService&)>;

  // `initial`: the texts as the settings file holds them, checked or not.
  WriteOptionsDialog(const QString& title, const settings::WriteDefaults& initial, Apply apply,
                     QWidget* parent = nullptr);

  QLineEdit* dns() const { return nameService_.dns(); }
  QLineEdit* domain() const { return nameService_.domain(); }

 private:
  std::optional<std::string> Submit() override;

  NameServiceFields nameService_;
  Apply apply_;
};

}  // namespace tarnwick::ui
