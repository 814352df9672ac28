#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "net/host_files.h"
#include "plan/relation_book.h"
#include "plan/relation_history.h"
#include "plan/server_export.h"
#include "ui/relation_list_model.h"

class QCheckBox;
class QDialog;
class QLabel;
class QMenu;
class QPushButton;
class QTableWidget;

namespace tarnwick::ui {

class CListCtrl;

// An adapter a server's configuration can be written for.
struct ExportAdapter {
  QString text;                 // as the dialog lists it
  plan::ServerAdapter server;  // its interface and subnet
};

struct ExportAdapters {
  std::vector<ExportAdapter> adapters;
  int selected = 0;  // the dialog's selected adapter
  // The host's interfaces and addresses, for a name typed in place of one of
  // the adapters (a bridge, a VLAN, an interface of the server's machine).
  std::vector<net::AdapterInfo> hostAdapters;
  std::vector<net::AddressRow> addressTable;
};

struct RelationWindowOptions {
  QString title;  // the application's, for the window and its boxes
  // Asked for a file to read or to write; an empty answer cancels.
  std::function<QString(QWidget* parent, const QString& caption, const QString& filter)> chooseOpenFile;
  std::function<QString(QWidget* parent, const QString& caption, const QString& suggested, const QString& filter)>
      chooseSaveFile;
  // The adapters an export for a server may serve on, asked at each export.
  std::function<ExportAdapters()> exportAdapters;
  // Asked which adapter the server serves on: one of `adapters` (`current`
  // offered) or any interface name typed in; none cancels.
  std::function<std::optional<QString>(QWidget* parent, const QString& caption, const QStringList& adapters,
                                       int current)>
      chooseAdapter;
  // Files the operator names: imports read (a plan's size at the most),
  // exports replaced at once.
  net::HostFiles files;
  bool autoAnswer = false;
  std::function<void(bool on)> autoAnswerChanged;
  // The row menu's address-source entries: `method` on the device at its
  // listed address (the result's box goes over `parent`); unset: no entries.
  std::function<void(QWidget* parent, const plan::PlanEntry& device, enip::AddressMethod method)> setAddressSource;
  // Whether one runs for that address already (the entries are then disabled).
  std::function<bool(net::Ipv4Address ip)> addressSourceBusy;
};

// The relation list window (not modal): the table of devices and their
// states, add, edit, delete, import and export, the history, and the choice
// to answer listed devices automatically.
class RelationListWindow final : public QWidget {
  Q_OBJECT

 public:
  RelationListWindow(plan::RelationBook& book, const plan::History& history, RelationWindowOptions options,
                     QWidget* parent = nullptr);
  ~RelationListWindow() override;
  RelationListWindow(const RelationListWindow&) = delete;
  RelationListWindow& operator=(const RelationListWindow&) = delete;

  void AddNew();
  void EditSelected();
  void DeleteSelected();
  void ImportPlan();
  void ExportPlan();
  void ExportForServer(plan::ServerFormat format);
  void ShowHistory();
  // The edit box for a device, filled in: its row when it is listed, else a new one.
  void AddDevice(const plan::PlanEntry& suggestion);

  CListCtrl* table() const { return table_; }
  // The table's row menu: the address-source entries.
  QMenu* rowMenu() const { return rowMenu_; }
  // `method` on the device of the first selected row.
  void SetAddressSource(enip::AddressMethod method);
  QCheckBox* autoAnswer() const { return autoAnswer_; }
  QLabel* status() const { return status_; }
  QDialog* historyDialog() const { return historyDialog_; }
  RelationListModel& model() { return model_; }

 signals:
  // Rows came, went or changed.
  void relationsChanged();

 private:
  void OpenEditor(const QString& title, const plan::PlanEntry& initial, const std::function<std::optional<std::string>(
                                                                              const plan::PlanEntry&)>& apply);
  void SaveText(const QString& caption, const QString& suggested, const QString& filter, const std::string& text);
  void ShowNotice(const QString& text);
  void ShowProblem(const QString& text);
  void FillHistory();

  plan::RelationBook& book_;
  const plan::History& history_;
  RelationWindowOptions options_;
  RelationListModel model_;
  QCheckBox* autoAnswer_;
  CListCtrl* table_;
  QLabel* status_;
  QDialog* historyDialog_ = nullptr;
  QTableWidget* historyTable_ = nullptr;
  QMenu* rowMenu_ = nullptr;
};

}  // namespace tarnwick::ui
