#pragma once

#include <QAbstractTableModel>
#include <array>

#include "plan/relation_book.h"

namespace tarnwick::ui {

inline constexpr std::array<const char*, 8> kRelationColumns{"MAC Address", "IP Address", "Subnet Mask",
                                                             "Gateway",     "Name",       "State",
                                                             "DNS Servers", "Domain"};

// The relation list as the window's table sees it.
class RelationListModel final : public QAbstractTableModel, public bootp::RelationObserver {
  Q_OBJECT

 public:
  explicit RelationListModel(const bootp::RelationBook& book, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // bootp::RelationObserver
  void RelationsAboutToReset() override;
  void RelationsReset() override;
  void RelationStateChanged(std::size_t row) override;

 signals:
  // Rows came, went or changed: whatever shows the list's devices follows.
  void relationsChanged();

 private:
  const bootp::RelationBook& book_;
};

}  // namespace tarnwick::ui
