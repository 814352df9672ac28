#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <array>
#include <optional>

#include "plan/relation_book.h"

namespace tarnwick::ui {

inline constexpr std::array<const char*, 9> kRelationColumns{
    "MAC Address", "IP Address",      "Subnet Mask", "Gateway", "Name",
    "State",       "After assigning", "DNS Servers", "Domain"};
inline constexpr int kRelationStateColumn = 5;

// The "After assigning" choice: what is set on the device once it is
// assigned. Empty text for nothing.
QString AfterAssigningText(const std::optional<enip::AddressMethod>& source);

// The relation list as the window's table sees it.
class RelationListModel final : public QAbstractTableModel, public plan::RelationObserver {
  Q_OBJECT

 public:
  explicit RelationListModel(const plan::RelationBook& book, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // plan::RelationObserver
  void RelationsAboutToReset() override;
  void RelationsReset() override;
  void RelationStateChanged(std::size_t row) override;

 signals:
  // Rows came, went or changed: whatever shows the list's devices follows.
  void relationsChanged();

 private:
  const plan::RelationBook& book_;
};

}  // namespace tarnwick::ui
