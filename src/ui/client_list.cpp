/*
 * Shows a server::ClientTable in Qt through three pieces: a table model, a sort/filter proxy above
 * it and a table view styled as a report list. The model keeps no rows of its own. It reads the
 * table by index and learns of changes through the Before/After hooks, which must come in pairs
 * around each append or clear so that Qt's insert and reset notifications bracket the change.
 * Appends and updates also emit intake. Maker names are looked up on first use and cached per row.
 * The proxy sorts on kClientSortRole, which gives numeric keys for address, count and time.
 */
#include "ui/client_list.h"

#include <QHeaderView>
#include <QItemSelection>
#include <QMenu>
#include <algorithm>
#include <set>

#include "maker/maker.h"
#include "net/display_text.h"

namespace tarnwick::ui {

ClientListModel::ClientListModel(const server::ClientTable& table, MakerLookup makerOf, QObject* parent)
    : QAbstractTableModel(parent), table_(table), makerOf_(std::move(makerOf)) {
  // Without a lookup of its own, the model uses the maker registry.
  if (!makerOf_) makerOf_ = [](const wire::MacAddress& mac) { return maker::MakerOf(mac); };
}

void ClientListModel::InsertColumns() {
  // Columns start at zero and appear in one insert-columns notification on the first call; later
  // calls change nothing. Until then data and headerData return nothing.
  if (columns_ != 0) return;
  beginInsertColumns(QModelIndex(), 0, static_cast<int>(kClientColumns.size()) - 1);
  columns_ = static_cast<int>(kClientColumns.size());
  endInsertColumns();
}

int ClientListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(table_.size());
}

int ClientListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns_; }

QString ClientListModel::MakerText(std::size_t row) const {
  if (row >= table_.size()) return {};
  // The cache grows to the table's size on demand. Rows appended since the last call get empty
  // slots, and AfterClientsCleared empties it.
  if (makers_.size() < table_.size()) makers_.resize(table_.size());
  std::optional<QString>& maker = makers_[row];
  if (!maker) {
    // The registry's name is outside text too: shown through the one escaper.
    const auto name = makerOf_(table_.at(row).message.hardwareAddress());
    // An empty QString is cached for a device the registry does not know, so the lookup runs once
    // per row until the next clear.
    maker = name ? QString::fromStdString(net::DisplayText(*name)) : QString();
  }
  return *maker;
}

QString ClientListModel::ToolTip(std::size_t row) const {
  const server::ClientRecord& record = table_.at(row);
  QString tip = QString::fromStdString(wire::SummaryLines(record.summary()));
  // The maker after the kind: the first line of the summary.
  const QString maker = MakerText(row);
  if (!maker.isEmpty()) {
    // With a newline, the maker goes right after the first line: "kind\nrest" becomes
    // "kind\nMaker: name\nrest". Without one, it is appended at the end.
    const qsizetype firstLineEnd = tip.indexOf(QLatin1Char('\n'));
    tip.insert(firstLineEnd < 0 ? tip.size() : firstLineEnd, QStringLiteral("\nMaker: ") + maker);
  }
  // The caller's note goes last, and only when it is non-empty.
  if (tipOf_) {
    const QString note = tipOf_(record.message.hardwareAddress());
    if (!note.isEmpty()) tip += QLatin1Char('\n') + note;
  }
  return tip;
}

QVariant ClientListModel::SortKey(std::size_t row, int column) const {
  const server::ClientRecord& record = table_.at(row);
  switch (column) {
    case server::kColumnIp:
      // "N/A" before every address.
      return record.listedAddress.IsZero() ? qint64{-1} : qint64{record.listedAddress.HostOrder()};
    case server::kColumnCount:
      return qint64{record.requestCount};
    case server::kColumnTime:
      // The key is seconds since midnight, so 13:05:09 gives 46800 + 300 + 9 = 47109. It holds no
      // date, so rows sort by time of day only.
      return qint64{record.requestHour} * 3600 + qint64{record.requestMinute} * 60 + qint64{record.requestSecond};
    case server::kColumnMaker:
      return MakerText(row);
    default:
      // Every other column sorts by its shown text, which the proxy compares without regard to
      // case.
      return QString::fromStdString(server::ClientCellText(record, column));
  }
}

QVariant ClientListModel::data(const QModelIndex& index, int role) const {
  // The column check also hides every cell until InsertColumns has run.
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= columns_) return {};
  const auto row = static_cast<std::size_t>(index.row());
  switch (role) {
    case Qt::DisplayRole:
      if (index.column() == server::kColumnMaker) return MakerText(row);
      return QString::fromStdString(server::ClientCellText(table_.at(row), index.column()));
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    case Qt::ToolTipRole:
      return ToolTip(row);
    case kClientSortRole:
      return SortKey(row, index.column());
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
    case Qt::InitialSortOrderRole:
      return QVariant::fromValue(Qt::AscendingOrder);  // the first click sorts up
    default:
      return {};
  }
}

Qt::ItemFlags ClientListModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// `row` must be where the table will hold the new record, and the table must not change until
// AfterClientAppended; Qt's insert notifications need both.
void ClientListModel::BeforeClientAppended(std::size_t row) {
  beginInsertRows(QModelIndex(), static_cast<int>(row), static_cast<int>(row));
}

void ClientListModel::AfterClientAppended(std::size_t /*row*/) {
  endInsertRows();
  emit intake();
}

void ClientListModel::ClientUpdated(std::size_t row) {
  // dataChanged goes out only once columns exist, because a row with no columns has no valid index
  // range. intake goes out either way.
  if (columns_ > 0) emit dataChanged(index(static_cast<int>(row), 0), index(static_cast<int>(row), columns_ - 1));
  emit intake();
}

void ClientListModel::BeforeClientsCleared() { beginResetModel(); }

void ClientListModel::AfterClientsCleared() {
  // The cache is emptied before endResetModel, so the reset view never reads makers of the old
  // rows.
  makers_.clear();
  endResetModel();
}

ClientListOrder::ClientListOrder(QObject* parent) : QSortFilterProxyModel(parent) {
  setSortRole(kClientSortRole);
  setSortCaseSensitivity(Qt::CaseInsensitive);
  setFilterCaseSensitivity(Qt::CaseInsensitive);
  // -1 makes the filter look at every column of a row.
  setFilterKeyColumn(-1);  // every column
  // The proxy sorts and filters again whenever data changes.
  setDynamicSortFilter(true);  // a row whose count grows moves with it
}

int ClientListOrder::TableRow(int listRow) const {
  const QModelIndex shown = index(listRow, 0);
  // Maps a row of the sorted list to its row in the table; a list row out of range gives -1.
  return shown.isValid() ? mapToSource(shown).row() : -1;
}

CListCtrl::CListCtrl(QWidget* parent) : QTableView(parent) {
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Cells are selected one at a time until SetFullRowSelect switches to whole rows.
  setSelectionBehavior(QAbstractItemView::SelectItems);
  // Sorting stays off until EnableHeaderSort.
  setSortingEnabled(false);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(false);
  setWordWrap(false);
  setTabKeyNavigation(false);
  setCornerButtonEnabled(false);
  verticalHeader()->hide();
  // Every row has the same fixed height: the font's height plus 4 pixels.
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
  // Setting the inactive highlight to the base colour and the highlighted text to the normal text
  // colour makes the selection vanish when the list loses focus.
  colours.setColor(QPalette::Inactive, QPalette::Highlight, colours.color(QPalette::Inactive, QPalette::Base));
  colours.setColor(QPalette::Inactive, QPalette::HighlightedText, colours.color(QPalette::Inactive, QPalette::Text));
  setPalette(colours);
}

void CListCtrl::SetFullRowSelect() { setSelectionBehavior(QAbstractItemView::SelectRows); }

void CListCtrl::EnableHeaderSort() {
  // No column at first: the model's order, as the list has always shown it.
  horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  horizontalHeader()->setSortIndicatorClearable(true);
  horizontalHeader()->setSectionsClickable(true);
  setSortingEnabled(true);
}

std::vector<std::size_t> CListCtrl::SelectedRows() const {
  // The set merges rows that several ranges or cells share and returns them in ascending order.
  // The numbers are rows of the view's model; under ClientListOrder, TableRow maps them to table
  // rows.
  std::set<std::size_t> rows;
  if (selectionModel() == nullptr) return {};
  for (const QItemSelectionRange& range : selectionModel()->selection()) {
    for (int row = range.top(); row <= range.bottom(); ++row) rows.insert(static_cast<std::size_t>(row));
  }
  return {rows.begin(), rows.end()};
}

int CListCtrl::FirstSelectedRow() const {
  if (selectionModel() == nullptr) return -1;
  // Stays -1 when nothing is selected.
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
  // Each row is selected from the first to the last column; std::max keeps column 0 when there are
  // no columns.
  const int last = std::max(0, model()->columnCount() - 1);
  for (int row : rows) selection.select(model()->index(row, 0), model()->index(row, last));
  // ClearAndSelect replaces whatever was selected before.
  selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void CListCtrl::SetRowMenu(QMenu* menu) {
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, menu, [this, menu](const QPoint& pos) {
    const QModelIndex at = indexAt(pos);
    // A right-click on an unselected row selects only that row. A click on a selected row keeps
    // the whole selection, so the menu acts on all of it. A click on empty space leaves the
    // selection as it is.
    if (at.isValid() && !selectionModel()->isRowSelected(at.row(), QModelIndex())) SelectRows({at.row()});
    menu->exec(viewport()->mapToGlobal(pos));
  });
}

// Only repaints the visible cells; no model notification is sent, so sort order and filter stay as
// they were.
void CListCtrl::InvalidateAll() { viewport()->update(); }

}  // namespace tarnwick::ui
