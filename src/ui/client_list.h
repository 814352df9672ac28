#pragma once

#include <QAbstractTableModel>
#include <QTableView>
#include <array>
#include <cstddef>
#include <functional>
#include <vector>

#include "server/client_table.h"

namespace tarnwick::ui {

// The client list's columns, in the order of bootp::ClientColumn.
struct ClientColumnInfo {
  const char* header;
  int width;  // pixels
};
inline constexpr std::array<ClientColumnInfo, 4> kClientColumns{{
    {"MAC Address", 120},
    {"IP Address", 100},
    {"Request Count", 100},
    {"Request Time", 150},
}};

// The client table as the list sees it: rows follow the table, each cell's
// text is made from the record when the list draws it.
class ClientListModel final : public QAbstractTableModel, public bootp::ClientTableObserver {
  Q_OBJECT

 public:
  explicit ClientListModel(const bootp::ClientTable& table, QObject* parent = nullptr);

  // Adds the four columns; until then the list has none.
  void InsertColumns();
  // A row's tool tip, from its MAC (the relation list's mark); empty: none.
  void SetToolTips(std::function<QString(const bootp::MacAddress&)> tipOf) { tipOf_ = std::move(tipOf); }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // bootp::ClientTableObserver
  void BeforeClientAppended(std::size_t row) override;
  void AfterClientAppended(std::size_t row) override;
  void ClientUpdated(std::size_t row) override;
  void BeforeClientsCleared() override;
  void AfterClientsCleared() override;

 signals:
  // A request was taken in: the whole list is to be drawn anew.
  void intake();

 private:
  const bootp::ClientTable& table_;
  int columns_ = 0;
  std::function<QString(const bootp::MacAddress&)> tipOf_;
};

// A list in report view: a header, whole rows or cells selectable, several
// at once, never sorted, selection shown only while the list has the focus.
class CListCtrl final : public QTableView {
  Q_OBJECT

 public:
  explicit CListCtrl(QWidget* parent = nullptr);

  // Selecting a cell selects its whole row.
  void SetFullRowSelect();
  // The selected rows, smallest first.
  std::vector<std::size_t> SelectedRows() const;
  // The uppermost selected row, or -1 when none is selected.
  int FirstSelectedRow() const;
  // Selects exactly these rows, in one step.
  void SelectRows(const std::vector<int>& rows);
  // Draws every visible cell anew.
  void InvalidateAll();
};

}  // namespace tarnwick::ui
