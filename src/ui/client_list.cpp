#include "ui/client_list.h"

#include <QHeaderView>
#include <QItemSelection>
#include <algorithm>
#include <set>

namespace tarnwick::ui {

ClientListModel::ClientListModel(const bootp::ClientTable& table, QObject* parent)
    : QAbstractTableModel(parent), table_(table) {}

void ClientListModel::InsertColumns() {
  if (columns_ != 0) return;
  beginInsertColumns(QModelIndex(), 0, static_cast<int>(kClientColumns.size()) - 1);
  columns_ = static_cast<int>(kClientColumns.size());
  endInsertColumns();
}

int ClientListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(table_.size());
}

int ClientListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns_; }

QVariant ClientListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= columns_) return {};
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromStdString(
          bootp::ClientCellText(table_.at(static_cast<std::size_t>(index.row())), index.column()));
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    case Qt::ToolTipRole: {
      if (!tipOf_) return {};
      const QString tip = tipOf_(table_.at(static_cast<std::size_t>(index.row())).message.hardwareAddress());
      return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    default:
      return {};
  }
}

QVariant ClientListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= columns_) return {};
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromUtf8(kClientColumns[static_cast<std::size_t>(section)].header);
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    default:
      return {};
  }
}

Qt::ItemFlags ClientListModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void ClientListModel::BeforeClientAppended(std::size_t row) {
  beginInsertRows(QModelIndex(), static_cast<int>(row), static_cast<int>(row));
}

void ClientListModel::AfterClientAppended(std::size_t /*row*/) {
  endInsertRows();
  emit intake();
}

void ClientListModel::ClientUpdated(std::size_t row) {
  if (columns_ > 0) emit dataChanged(index(static_cast<int>(row), 0), index(static_cast<int>(row), columns_ - 1));
  emit intake();
}

void ClientListModel::BeforeClientsCleared() { beginResetModel(); }

void ClientListModel::AfterClientsCleared() { endResetModel(); }

CListCtrl::CListCtrl(QWidget* parent) : QTableView(parent) {
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setSortingEnabled(false);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(false);
  setWordWrap(false);
  setTabKeyNavigation(false);
  setCornerButtonEnabled(false);
  verticalHeader()->hide();
  const int rowHeight = fontMetrics().height() + 4;
  verticalHeader()->setMinimumSectionSize(rowHeight);
  verticalHeader()->setDefaultSectionSize(rowHeight);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  horizontalHeader()->setStretchLastSection(false);
  horizontalHeader()->setSectionsClickable(false);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setSectionsMovable(false);

  // A report list shows its selection only while it has the focus.
  QPalette colours = palette();
  colours.setColor(QPalette::Inactive, QPalette::Highlight, colours.color(QPalette::Inactive, QPalette::Base));
  colours.setColor(QPalette::Inactive, QPalette::HighlightedText, colours.color(QPalette::Inactive, QPalette::Text));
  setPalette(colours);
}

void CListCtrl::SetFullRowSelect() { setSelectionBehavior(QAbstractItemView::SelectRows); }

std::vector<std::size_t> CListCtrl::SelectedRows() const {
  std::set<std::size_t> rows;
  if (selectionModel() == nullptr) return {};
  for (const QItemSelectionRange& range : selectionModel()->selection()) {
    for (int row = range.top(); row <= range.bottom(); ++row) rows.insert(static_cast<std::size_t>(row));
  }
  return {rows.begin(), rows.end()};
}

int CListCtrl::FirstSelectedRow() const {
  if (selectionModel() == nullptr) return -1;
  int first = -1;
  // The ranges come in no particular order.
  for (const QItemSelectionRange& range : selectionModel()->selection()) {
    if (first < 0 || range.top() < first) first = range.top();
  }
  return first;
}

void CListCtrl::SelectRows(const std::vector<int>& rows) {
  if (model() == nullptr || selectionModel() == nullptr) return;
  QItemSelection selection;
  const int last = std::max(0, model()->columnCount() - 1);
  for (int row : rows) selection.select(model()->index(row, 0), model()->index(row, last));
  selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void CListCtrl::InvalidateAll() { viewport()->update(); }

}  // namespace tarnwick::ui
