#pragma once

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "server/client_table.h"

class QMenu;

namespace tarnwick::ui {

// The client list's columns, in the order of server::ClientColumn: the four
// of the table, then what the device tells of itself.
struct ClientColumnInfo {
  const char* header;
  int width;  // pixels
};
inline constexpr std::array<ClientColumnInfo, server::kClientColumnCount> kClientColumns{{
    {"MAC Address", 120},
    {"IP Address", 100},
    {"Request Count", 100},
    {"Request Time", 150},
    {"Maker", 170},
    {"Kind", 50},
    {"Host Name", 110},
    {"Vendor Class", 130},
}};

// What a column sorts by: the address, the count and the time as numbers,
// every other column as its text.
inline constexpr int kClientSortRole = Qt::UserRole;

// The maker the registry names for a MAC (maker::MakerOf), or nothing.
using MakerLookup = std::function<std::optional<std::string>(const wire::MacAddress&)>;

// The client table as the list sees it: rows follow the table, each cell's
// text is made from the record when the list draws it. A row's maker is
// looked up the first time the row is drawn (or sorted or filtered by) and
// kept with the row: the registry's pages are touched only for rows shown.
class ClientListModel final : public QAbstractTableModel, public server::ClientTableObserver {
  Q_OBJECT

 public:
  // Unset `makerOf`: the IEEE registry compiled in.
  explicit ClientListModel(const server::ClientTable& table, MakerLookup makerOf = {}, QObject* parent = nullptr);

  // Adds the columns; until then the list has none.
  void InsertColumns();
  // A row's note after its request summary in the tool tip, from its MAC
  // (the relation list's mark); empty: none.
  void SetToolTips(std::function<QString(const wire::MacAddress&)> tipOf) { tipOf_ = std::move(tipOf); }
  // The maker shown in a row: the registry's name, escaped, or empty.
  QString MakerText(std::size_t row) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // server::ClientTableObserver
  void BeforeClientAppended(std::size_t row) override;
  void AfterClientAppended(std::size_t row) override;
  void ClientUpdated(std::size_t row) override;
  void BeforeClientsCleared() override;
  void AfterClientsCleared() override;

 signals:
  // A request was taken in: the whole list is to be drawn anew.
  void intake();

 private:
  QString ToolTip(std::size_t row) const;
  QVariant SortKey(std::size_t row, int column) const;

  const server::ClientTable& table_;
  MakerLookup makerOf_;
  int columns_ = 0;
  std::function<QString(const wire::MacAddress&)> tipOf_;
  mutable std::vector<std::optional<QString>> makers_;  // by row, once looked up
};

// The order and the filter the list shows the table in: arrival order until
// a header is clicked; a filter text keeps the rows that hold it in any
// column (letter case ignored).
class ClientListOrder final : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  explicit ClientListOrder(QObject* parent = nullptr);

  // The table's row of a row of the list, or -1.
  int TableRow(int listRow) const;
};

// A list in report view: a header, whole rows or cells selectable, several
// at once, unsorted unless asked, selection shown only while the list has
// the focus.
class CListCtrl final : public QTableView {
  Q_OBJECT

 public:
  explicit CListCtrl(QWidget* parent = nullptr);

  // Selecting a cell selects its whole row.
  void SetFullRowSelect();
  // A click on a header sorts by its column, the next reverses, the third
  // goes back to the model's own order, where the list starts.
  void EnableHeaderSort();
  // The selected rows, smallest first.
  std::vector<std::size_t> SelectedRows() const;
  // The uppermost selected row, or -1 when none is selected.
  int FirstSelectedRow() const;
  // Selects exactly these rows, in one step.
  void SelectRows(const std::vector<int>& rows);
  // Opens `menu` at a right click; a click on a row not selected selects it
  // first, as a report list does.
  void SetRowMenu(QMenu* menu);
  // Draws every visible cell anew.
  void InvalidateAll();
};

}  // namespace tarnwick::ui
