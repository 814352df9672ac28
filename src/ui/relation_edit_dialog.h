#pragma once

#include <functional>
#include <optional>
#include <string>

#include "plan/plan.h"
#include "ui/entry_form.h"
#include "ui/name_service_fields.h"

class QComboBox;
class QLineEdit;

namespace tarnwick::ui {

class CIPAddressCtrl;

// One device of the relation list, added or edited: MAC, the same address
// fields as the main dialog's, a name, what is set on the device once the
// automatic answers assigned it, and the DNS servers and domain name the
// device is handed. OK hands the entry to `apply`, which says why it can't be
// taken; the dialog then stays open.
class RelationEditDialog final : public EntryForm {
  Q_OBJECT

 public:
  using Apply = std::function<std::optional<std::string>(const plan::PlanEntry&)>;

  RelationEditDialog(const QString& title, const plan::PlanEntry& initial, Apply apply, QWidget* parent = nullptr);

  QLineEdit* mac() const { return mac_; }
  CIPAddressCtrl* ip() const { return ip_; }
  CIPAddressCtrl* mask() const { return mask_; }
  CIPAddressCtrl* gateway() const { return gateway_; }
  QLineEdit* name() const { return name_; }
  // After assigning: nothing, keep static, BOOTP, DHCP.
  QComboBox* afterAssigning() const { return afterAssigning_; }
  QLineEdit* dns() const { return nameService_.dns(); }
  QLineEdit* domain() const { return nameService_.domain(); }

 private:
  std::optional<std::string> Submit() override;

  QLineEdit* mac_;
  CIPAddressCtrl* ip_;
  CIPAddressCtrl* mask_;
  CIPAddressCtrl* gateway_;
  QLineEdit* name_;
  QComboBox* afterAssigning_;
  NameServiceFields nameService_;
  Apply apply_;
};

}  // namespace tarnwick::ui
