/*
 * Presents the relation book as a nine-column table for Qt views and follows the book's change
 * notices. data() reads each row straight from book_.entries() and book_.state(), so the model
 * holds no copy of its own. The book must outlive the model and announce each change through the
 * observer calls, which this class maps to Qt's reset and dataChanged notifications.
 */
#include "ui/relation_list_model.h"

#include "plan/name_service.h"

namespace tarnwick::ui {

// The switch covers the three methods the editors offer; any other value falls through to the
// empty text after it.
QString AfterAssigningText(const std::optional<enip::AddressMethod>& source) {
  if (!source) return {};
  switch (*source) {
    case enip::AddressMethod::kStatic: return QStringLiteral("keep static");
    case enip::AddressMethod::kBootp: return QStringLiteral("BOOTP");
    case enip::AddressMethod::kDhcp: return QStringLiteral("DHCP");
  }
  return {};
}

RelationListModel::RelationListModel(const plan::RelationBook& book, QObject* parent)
    : QAbstractTableModel(parent), book_(book) {}

// A flat table: child indices have no rows or columns.
int RelationListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(book_.entries().size());
}

int RelationListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(kRelationColumns.size());
}

QVariant RelationListModel::data(const QModelIndex& index, int role) const {
  // Rows out of range give an empty QVariant instead of indexing past entries().
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const auto row = static_cast<std::size_t>(index.row());
  const plan::PlanEntry& entry = book_.entries()[row];
  // Every cell, including empty ones, is left-aligned and vertically centred.
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
  // Tool tips repeat the display text, so a long value can still be read in a narrow column.
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  switch (index.column()) {
    case 0:
      return QString::fromStdString(wire::FormatMac(entry.mac));
    case 1:
      return QString::fromStdString(net::Ipv4Text(entry.ip));
    case 2:
      return QString::fromStdString(net::Ipv4Text(entry.mask));
    case 3:
      return entry.gateway ? QString::fromStdString(net::Ipv4Text(*entry.gateway)) : QString();
    case 4:
      return QString::fromStdString(entry.name);
    case 5:
      return QString::fromStdString(plan::StateText(book_.state(row)));
    case 6:
      return AfterAssigningText(entry.source);
    case 7:
      return QString::fromStdString(plan::DnsServersText(entry.dns));
    case 8:
      return QString::fromStdString(entry.domain);
    default:
      return {};
  }
}

QVariant RelationListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
  if (role == Qt::DisplayRole) return QString::fromUtf8(kRelationColumns[static_cast<std::size_t>(section)]);
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
  return {};
}

void RelationListModel::RelationsAboutToReset() { beginResetModel(); }

// Views re-read every row at endResetModel; relationsChanged then tells the window's other
// followers.
void RelationListModel::RelationsReset() {
  endResetModel();
  emit relationsChanged();
}

// Only that row's State cell is announced as changed; the other cells are not re-read.
void RelationListModel::RelationStateChanged(std::size_t row) {
  const int r = static_cast<int>(row);
  emit dataChanged(index(r, kRelationStateColumn), index(r, kRelationStateColumn));
}

}  // namespace tarnwick::ui
