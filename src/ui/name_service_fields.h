#pragma once

#include <optional>
#include <string>

#include "wire/reply.h"

class QFormLayout;
class QLineEdit;
class QWidget;

namespace tarnwick::ui {

// The DNS servers and domain name fields of a form that hands them to
// devices (a relation list entry, the Write options).
class NameServiceFields {
 public:
  // Both fields over `parent`, holding the texts given.
  NameServiceFields(const std::string& dns, const std::string& domain, QWidget* parent);

  // The "DNS Servers:" and "Domain:" rows.
  void AddRows(QFormLayout& form) const;
  // Fills `typed` with the servers and the trimmed domain name; why the
  // servers can't be read, or nothing. The values themselves are not checked.
  std::optional<std::string> Read(wire::NameService& typed) const;

  QLineEdit* dns() const { return dns_; }
  QLineEdit* domain() const { return domain_; }

 private:
  QLineEdit* dns_;
  QLineEdit* domain_;
};

}  // namespace tarnwick::ui
