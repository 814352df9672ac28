// The two small entry forms, a relation list entry and the Write options:
// what each shows row by row, the order Tab walks their fields in, and where
// the focus starts.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "plan/plan.h"
#include "settings/settings.h"
#include "ui/relation_edit_dialog.h"
#include "ui/write_options_dialog.h"

namespace tarnwick::ui::testing {
namespace {

// The child of `form` that holds `widget` (a field's own parts belong to the field).
QWidget* FieldOf(QWidget* widget, const QWidget& form) {
  while (widget != nullptr && widget->parentWidget() != &form) widget = widget->parentWidget();
  // Climbs the parent chain until the parent is `form` itself, so a line edit inside a composite
  // field reports the field; a widget outside `form`, or null, gives nullptr.
  return widget;
}

// The object name is preferred and the class name is the fallback, which is why the button box
// shows as "QDialogButtonBox"; null gives "(none)", so a missing field still yields a comparable
// row.
QString NameOf(const QWidget* field) {
  if (field == nullptr) return QStringLiteral("(none)");
  return field->objectName().isEmpty() ? QString::fromLatin1(field->metaObject()->className()) : field->objectName();
}

// Each row as "label | field", a line edit's hint after it in brackets.
std::vector<std::string> Rows(const QDialog& form) {
  const auto* layout = qobject_cast<const QFormLayout*>(form.layout());
  // A dialog without a form layout yields a single marker row, so the comparison with the expected
  // rows fails visibly instead of passing on an empty list.
  if (layout == nullptr) return {"(no form layout)"};
  std::vector<std::string> rows;
  for (int row = 0; row < layout->rowCount(); ++row) {
    const QLayoutItem* label = layout->itemAt(row, QFormLayout::LabelRole);
    const QLayoutItem* field = layout->itemAt(row, QFormLayout::FieldRole);
    // A widget added as a whole row, spanning both columns, is stored in the spanning role rather
    // than the field role; with no label this gives rows such as " | QDialogButtonBox".
    if (field == nullptr) field = layout->itemAt(row, QFormLayout::SpanningRole);
    const auto* labelText = label != nullptr ? qobject_cast<const QLabel*>(label->widget()) : nullptr;
    QString text = (labelText != nullptr ? labelText->text() : QString()) + QStringLiteral(" | ") +
                   NameOf(field != nullptr ? field->widget() : nullptr);
    // The bracketed hint is added only for line edits with a non-empty placeholder, so fields
    // without one print as "label | name".
    if (const auto* edit = field != nullptr ? qobject_cast<const QLineEdit*>(field->widget()) : nullptr;
        edit != nullptr && !edit->placeholderText().isEmpty()) {
      text += QStringLiteral(" [") + edit->placeholderText() + QStringLiteral("]");
    }
    rows.push_back(text.toStdString());
  }
  return rows;
}

// The fields Tab visits, from the first, each named once.
std::vector<std::string> TabOrder(QDialog& form) {
  std::vector<std::string> order;
  // Goes once round the focus chain, starting after the form and stopping on its return to the
  // form.
  for (QWidget* widget = form.nextInFocusChain(); widget != &form; widget = widget->nextInFocusChain()) {
    // Skips widgets outside the form and widgets that take focus only by click, as Tab passes over
    // them.
    if (!form.isAncestorOf(widget) || (widget->focusPolicy() & Qt::TabFocus) == 0) continue;
    const std::string name = NameOf(FieldOf(widget, form)).toStdString();
    // Only adjacent repeats are merged, so the several buttons of the button box count once; a
    // field that Tab reaches twice with another field between would still appear twice.
    if (order.empty() || order.back() != name) order.push_back(name);
  }
  return order;
}

// Only the MAC, address and mask are set; every other field keeps its default, so the gateway,
// name, DNS and domain fields start as the form shows them for an unset value.
plan::PlanEntry Entry(const wire::MacAddress& mac) {
  plan::PlanEntry entry;
  entry.mac = mac;
  entry.ip = net::Ipv4Address(192, 168, 0, 50);
  entry.mask = net::Ipv4Address(255, 255, 255, 0);
  return entry;
}

// The labels keep their '&' mnemonic markers, because the row text is read from QLabel::text() as
// stored.
const std::vector<std::string> kRelationRows{
    "&MAC Address: | mac [aa:bb:cc:dd:ee:ff]",
    "&IP Address: | ip",
    "&Subnet Mask: | mask",
    "&Gateway Address: | gateway",
    "&Name: | name",
    "After &assigning: | afterAssigning",
    "&DNS Servers: | dns [none, or up to two: 192.168.77.2 192.168.77.3]",
    "D&omain: | domain [none, or e.g. plant.example]",
    " | QDialogButtonBox",
};
const std::vector<std::string> kRelationTabOrder{
    "mac", "ip", "mask", "gateway", "name", "afterAssigning", "dns", "domain", "QDialogButtonBox"};

struct FormCase {
  const char* name;
  std::function<std::unique_ptr<QDialog>()> make;
  std::vector<std::string> rows;
  std::vector<std::string> tabOrder;
  std::string firstFocus;
};

// Lets GoogleTest print a case by its name in failure messages instead of dumping its bytes.
void PrintTo(const FormCase& form, std::ostream* os) { *os << form.name; }

class EntryFormTest : public ::testing::TestWithParam<FormCase> {};

TEST_P(EntryFormTest, ShowsItsRowsInOrderAndTabWalksThemSo) {
  // Each run builds a new form that is never shown; `focusWidget()` still gives the child the
  // form's constructor gave focus to.
  const std::unique_ptr<QDialog> form = GetParam().make();
  EXPECT_EQ(Rows(*form), GetParam().rows);
  EXPECT_EQ(TabOrder(*form), GetParam().tabOrder);
  EXPECT_EQ(NameOf(FieldOf(form->focusWidget(), *form)).toStdString(), GetParam().firstFocus);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, EntryFormTest,
    ::testing::Values(
        FormCase{"NewRelationEntry",
                 [] {
                   // With an empty MAC the focus starts on the MAC field; the check callback
                   // returns std::nullopt for every entry.
                   return std::make_unique<RelationEditDialog>(QStringLiteral("Add device"), Entry({}),
                                                               [](const plan::PlanEntry&) { return std::nullopt; });
                 },
                 kRelationRows, kRelationTabOrder, "mac"},
        FormCase{"ListedRelationEntry",
                 [] {
                   // With a MAC already filled in, the focus starts one field later, on the IP
                   // address.
                   return std::make_unique<RelationEditDialog>(QStringLiteral("Edit device"),
                                                               Entry({0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}),
                                                               [](const plan::PlanEntry&) { return std::nullopt; });
                 },
                 kRelationRows, kRelationTabOrder, "ip"},
        FormCase{"WriteOptions",
                 [] {
                   return std::make_unique<WriteOptionsDialog>(QStringLiteral("Write options"),
                                                               settings::WriteDefaults{},
                                                               [](const wire::NameService&) { return std::nullopt; });
                 },
                 {" | note", "&DNS Servers: | dns [none, or up to two: 192.168.77.2 192.168.77.3]",
                  "D&omain: | domain [none, or e.g. plant.example]", " | QDialogButtonBox"},
                 {"dns", "domain", "QDialogButtonBox"},
                 "dns"}),
    [](const ::testing::TestParamInfo<FormCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwick::ui::testing
