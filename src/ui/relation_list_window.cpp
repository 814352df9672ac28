/*
 * Runs the relation-list window: a table over the book through RelationListModel, buttons to add,
 * edit, delete, import and export entries, exports of server configurations for three DHCP server
 * formats, and a history viewer. The constructor registers the model as the book's observer and
 * the destructor removes it, so the book never notifies a destroyed model. File choices, adapter
 * choices and file operations all go through options_, with standard dialogs filled in wherever
 * the caller gave none. Outcomes go to the status label; problems also raise a warning box.
 */
#include "ui/relation_list_window.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "plan/text_encoding.h"
#include "ui/address_source_runner.h"
#include "ui/client_list.h"
#include "ui/relation_edit_dialog.h"

namespace tarnwick::ui {

namespace {

// autoDefault is turned off so that no button becomes the default one just by having focus.
QPushButton* Button(const QString& text, const char* objectName, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::fromLatin1(objectName));
  button->setAutoDefault(false);
  return button;
}

// Shared by plan import, plan export and history export.
const QString kCsvFilter = QStringLiteral("CSV files (*.csv);;All files (*)");

// A chosen file's path: from UTF-16, so that a Korean folder name is kept on
// Windows too (a narrow string would go through the ANSI code page there).
std::filesystem::path FilePath(const QString& path) { return std::filesystem::path(path.toStdU16String()); }

}  // namespace

RelationListWindow::RelationListWindow(plan::RelationBook& book, const plan::History& history,
                                       RelationWindowOptions options, QWidget* parent)
    : QWidget(parent, Qt::Window), book_(book), history_(history), options_(std::move(options)), model_(book) {
  setObjectName(QStringLiteral("relationListWindow"));
  setWindowTitle(options_.title + QStringLiteral(" - Relation list"));
  // Defaults are filled in once here; later code calls the three choosers without checking that
  // they are set.
  if (!options_.chooseOpenFile) {
    options_.chooseOpenFile = [](QWidget* p, const QString& caption, const QString& filter) {
      return QFileDialog::getOpenFileName(p, caption, QString(), filter);
    };
  }
  if (!options_.chooseSaveFile) {
    options_.chooseSaveFile = [](QWidget* p, const QString& caption, const QString& suggested, const QString& filter) {
      return QFileDialog::getSaveFileName(p, caption, suggested, filter);
    };
  }

  if (!options_.chooseAdapter) {
    options_.chooseAdapter = [](QWidget* p, const QString& caption, const QStringList& adapters,
                                int current) -> std::optional<QString> {
      bool ok = false;
      // Editable: the server's interface may be a bridge, a VLAN or one of another machine.
      const QString chosen = QInputDialog::getItem(
          p, caption, QStringLiteral("The adapter or interface name the server serves on:"), adapters, current, true,
          &ok);
      if (!ok) return std::nullopt;
      return chosen;
    };
  }

  autoAnswer_ = new QCheckBox(QStringLiteral("&Answer listed devices automatically"), this);
  autoAnswer_->setObjectName(QStringLiteral("autoAnswer"));
  autoAnswer_->setChecked(options_.autoAnswer);
  // The toggle is only passed on; the window keeps no state of its own for it.
  connect(autoAnswer_, &QCheckBox::toggled, this, [this](bool on) {
    if (options_.autoAnswerChanged) options_.autoAnswerChanged(on);
  });

  table_ = new CListCtrl(this);
  table_->setObjectName(QStringLiteral("relationTable"));
  table_->setModel(&model_);
  table_->SetFullRowSelect();
  // Nine widths for the nine columns of kRelationColumns. The last column then stretches to the
  // window's edge.
  const int widths[] = {120, 100, 100, 100, 140, 160, 100, 190, 120};
  for (int column = 0; column < static_cast<int>(std::size(widths)); ++column) {
    table_->setColumnWidth(column, widths[column]);
  }
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setAccessibleName(QStringLiteral("Relation list"));
  // A double-click edits the first selected row, the same as the Edit button.
  connect(table_, &QAbstractItemView::doubleClicked, this, [this] { EditSelected(); });
  // The row menu exists only when the caller can set an address source.
  if (options_.setAddressSource) {
    rowMenu_ = new QMenu(this);
    rowMenu_->setObjectName(QStringLiteral("rowMenu"));
    const std::vector<QAction*> actions =
        AddAddressSourceEntries(*rowMenu_, [this](enip::AddressMethod method) { SetAddressSource(method); });
    // The enabled state is worked out again each time the menu opens. The actions are off when no
    // listed row is selected, or while the selected device's IP is reported busy.
    connect(rowMenu_, &QMenu::aboutToShow, this, [this, actions] {
      const int row = table_->FirstSelectedRow();
      const bool listed = row >= 0 && static_cast<std::size_t>(row) < book_.entries().size();
      const bool busy = listed && options_.addressSourceBusy &&
                        options_.addressSourceBusy(book_.entries()[static_cast<std::size_t>(row)].ip);
      for (QAction* action : actions) action->setEnabled(listed && !busy);
    });
    table_->SetRowMenu(rowMenu_);
  }
  // From here on the book's changes reach model_; the destructor clears this again before model_
  // is destroyed.
  book_.SetObserver(&model_);
  // Signal to signal: relationsChanged is passed on to whatever watches the window.
  connect(&model_, &RelationListModel::relationsChanged, this, &RelationListWindow::relationsChanged);

  auto* add = Button(QStringLiteral("A&dd..."), "add", this);
  auto* edit = Button(QStringLiteral("&Edit..."), "edit", this);
  auto* remove = Button(QStringLiteral("De&lete"), "delete", this);
  auto* import = Button(QStringLiteral("&Import..."), "import", this);
  auto* exportPlan = Button(QStringLiteral("E&xport..."), "export", this);
  auto* exportFor = Button(QStringLiteral("Export &for"), "exportFor", this);
  auto* showHistory = Button(QStringLiteral("&History..."), "history", this);
  auto* close = Button(QStringLiteral("&Close"), "close", this);
  auto* formats = new QMenu(exportFor);
  formats->setObjectName(QStringLiteral("exportFormats"));
  const std::pair<QString, plan::ServerFormat> servers[] = {
      {QStringLiteral("&dnsmasq..."), plan::ServerFormat::kDnsmasq},
      {QStringLiteral("&ISC dhcpd..."), plan::ServerFormat::kIscDhcpd},
      {QStringLiteral("&Kea..."), plan::ServerFormat::kKea},
  };
  for (const auto& [text, format] : servers) {
    // The init-capture copies format, because structured bindings can't be captured by name before
    // C++20.
    connect(formats->addAction(text), &QAction::triggered, this, [this, format = format] { ExportForServer(format); });
  }
  exportFor->setMenu(formats);
  connect(add, &QPushButton::clicked, this, &RelationListWindow::AddNew);
  connect(edit, &QPushButton::clicked, this, &RelationListWindow::EditSelected);
  connect(remove, &QPushButton::clicked, this, &RelationListWindow::DeleteSelected);
  connect(import, &QPushButton::clicked, this, &RelationListWindow::ImportPlan);
  connect(exportPlan, &QPushButton::clicked, this, &RelationListWindow::ExportPlan);
  connect(showHistory, &QPushButton::clicked, this, &RelationListWindow::ShowHistory);
  connect(close, &QPushButton::clicked, this, &QWidget::close);

  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("status"));
  status_->setWordWrap(true);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {add, edit, remove, import, exportPlan, exportFor, showHistory}) buttons->addWidget(b);
  buttons->addStretch();
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(autoAnswer_);
  layout->addWidget(table_, 1);
  layout->addLayout(buttons);
  layout->addWidget(status_);
  resize(1060, 360);

  // A book that failed to load still opens the window, and the reason shows in the status line
  // without a box.
  if (const auto& failure = book_.loadFailure()) ShowNotice(QString::fromStdString(*failure));
}

RelationListWindow::~RelationListWindow() { book_.SetObserver(nullptr); }

void RelationListWindow::OpenEditor(const QString& title, const plan::PlanEntry& initial,
                                    const std::function<std::optional<std::string>(const plan::PlanEntry&)>& apply) {
  // Modal: the editor's apply runs against book_ while the window waits.
  RelationEditDialog editor(options_.title + QStringLiteral(" - ") + title, initial, apply, this);
  editor.exec();
}

void RelationListWindow::AddNew() {
  plan::PlanEntry blank;
  blank.mask = net::Ipv4Address(255, 255, 255, 0);
  AddDevice(blank);
}

// The window is shown and raised first, so the editor opens over a visible list.
void RelationListWindow::AddDevice(const plan::PlanEntry& suggestion) {
  show();
  raise();
  activateWindow();
  // A suggestion whose nonzero MAC is already listed edits that row instead of adding a duplicate.
  // An all-zero MAC always opens Add.
  if (const auto row = book_.Find(suggestion.mac); row && suggestion.mac != wire::MacAddress{}) {
    table_->SelectRows({static_cast<int>(*row)});
    OpenEditor(QStringLiteral("Edit device"), book_.entries()[*row],
               [this, row = *row](const plan::PlanEntry& e) { return book_.Replace(row, e); });
    return;
  }
  OpenEditor(QStringLiteral("Add device"), suggestion, [this](const plan::PlanEntry& e) { return book_.Add(e); });
}

void RelationListWindow::EditSelected() {
  const int row = table_->FirstSelectedRow();
  // A negative or past-the-end row is refused with a hint in the status line.
  if (row < 0 || static_cast<std::size_t>(row) >= book_.entries().size()) {
    ShowNotice(QStringLiteral("Select the device to edit."));
    return;
  }
  OpenEditor(QStringLiteral("Edit device"), book_.entries()[static_cast<std::size_t>(row)],
             [this, row](const plan::PlanEntry& e) { return book_.Replace(static_cast<std::size_t>(row), e); });
}

void RelationListWindow::SetAddressSource(enip::AddressMethod method) {
  const int row = table_->FirstSelectedRow();
  // Nothing happens without a valid selection; the menu already disables its actions in that case.
  if (row < 0 || static_cast<std::size_t>(row) >= book_.entries().size() || !options_.setAddressSource) return;
  options_.setAddressSource(this, book_.entries()[static_cast<std::size_t>(row)], method);
}

void RelationListWindow::DeleteSelected() {
  std::vector<std::size_t> rows = table_->SelectedRows();
  if (rows.empty()) {
    ShowNotice(QStringLiteral("Select the devices to delete."));
    return;
  }
  // From the bottom up, so the rows still to go keep their numbers.
  std::sort(rows.rbegin(), rows.rend());
  // This stops at the first refusal: rows already removed stay removed, and the count notice is
  // not shown.
  for (std::size_t row : rows) {
    if (const auto refused = book_.Remove(row)) {
      ShowProblem(QString::fromStdString(*refused));
      return;
    }
  }
  // Reached only when every selected row was removed, so %1 is the number deleted.
  ShowNotice(QStringLiteral("Deleted %1 device(s).").arg(rows.size()));
}

void RelationListWindow::ImportPlan() {
  const QString path = options_.chooseOpenFile(this, QStringLiteral("Import a plan"), kCsvFilter);
  if (path.isEmpty()) return;
  // The read is capped at plan::kMaxPlanBytes, so an oversized file fails here, before any
  // parsing.
  const net::FileContents contents = options_.files.read(FilePath(path), plan::kMaxPlanBytes);
  if (contents.failure != net::ReadFailure::kNone) {
    ShowProblem(QStringLiteral("%1 can't be read: %2")
                    .arg(path, QString::fromStdString(net::DescribeReadFailure(contents.failure, plan::kMaxPlanBytes))));
    return;
  }
  bool recoded = false;
  // On a refusal the list is unchanged, as the message tells the operator. recoded is set when
  // Import had to re-encode the text.
  if (const auto refused = book_.Import(contents.bytes, &recoded)) {
    ShowProblem(QStringLiteral("%1 was not imported, the list is unchanged.\n%2")
                    .arg(QFileInfo(path).fileName(), QString::fromStdString(*refused)));
    return;
  }
  // The count is the size of the whole list after the import.
  QString notice = QStringLiteral("Imported %1 device(s) from %2.").arg(book_.entries().size()).arg(path);
  if (recoded) {
    // The shared notice has its first letter capitalised so that it reads as a sentence of its own
    // here.
    QString said = QString::fromUtf8(plan::kWindows1252Notice.data(), static_cast<qsizetype>(plan::kWindows1252Notice.size()));
    said[0] = said[0].toUpper();
    notice += QStringLiteral(" ") + said + QStringLiteral(".");
  }
  ShowNotice(notice);
}

void RelationListWindow::SaveText(const QString& caption, const QString& suggested, const QString& filter,
                                  const std::string& text) {
  const QString path = options_.chooseSaveFile(this, caption, suggested, filter);
  // An empty path means the chooser was cancelled; nothing is written or reported.
  if (path.isEmpty()) return;
  // A non-empty error_code means the write failed, and its message is shown together with the
  // path.
  if (const std::error_code ec = options_.files.replace(FilePath(path), text)) {
    ShowProblem(QStringLiteral("%1 could not be written: %2").arg(path, QString::fromStdString(ec.message())));
    return;
  }
  ShowNotice(QStringLiteral("Written to %1.").arg(path));
}

void RelationListWindow::ExportPlan() {
  // For a spreadsheet (Windows reads the mark as "UTF-8"); Import takes it back.
  SaveText(QStringLiteral("Export the plan"), QStringLiteral("plan.csv"), kCsvFilter,
           plan::CsvForSpreadsheet(book_.Export()));
}

void RelationListWindow::ExportForServer(plan::ServerFormat format) {
  struct Target {
    const char* caption;
    const char* suggested;
  };
  // Each format has its own caption and suggested file name; any format other than dnsmasq or ISC
  // dhcpd gets the Kea ones.
  const Target target = format == plan::ServerFormat::kDnsmasq    ? Target{"Export for dnsmasq", "tarnwick-dnsmasq.conf"}
                        : format == plan::ServerFormat::kIscDhcpd ? Target{"Export for ISC dhcpd", "tarnwick-dhcpd.conf"}
                                                                   : Target{"Export for Kea", "tarnwick-kea-dhcp4.conf"};
  const QString caption = QString::fromLatin1(target.caption);
  // Without an exportAdapters callback the list is empty and the chooser offers no items, so only
  // typed text can be used.
  const ExportAdapters choice = options_.exportAdapters ? options_.exportAdapters() : ExportAdapters{};
  QStringList items;
  for (const ExportAdapter& adapter : choice.adapters) items << adapter.text;
  // A selected index outside the list, such as -1, falls back to item 0.
  const int current = choice.selected >= 0 && choice.selected < items.size() ? choice.selected : 0;
  const std::optional<QString> chosen = options_.chooseAdapter(this, caption, items, current);
  // Cancel or blank input ends the export without a message.
  if (!chosen || chosen->trimmed().isEmpty()) return;
  // A listed adapter stands for its interface; any other text is an interface name.
  const auto listed = std::find_if(choice.adapters.begin(), choice.adapters.end(),
                                   [&](const ExportAdapter& a) { return a.text == *chosen; });
  // An exact text match picks a listed adapter. For example, typing "br0" matches none of them and
  // is used, trimmed, as the interface name.
  const std::string interfaceName =
      listed != choice.adapters.end() ? listed->server.interfaceName : chosen->trimmed().toStdString();
  // Checked before anything is written, because the name is put into the configuration text.
  if (!plan::IsConfigInterfaceName(interfaceName)) {
    ShowProblem(QStringLiteral("The interface name of %1 can't be written into a server's configuration.")
                    .arg(*chosen));
    return;
  }
  // A listed local adapter is used as is. For anything else, the server's addresses are looked up
  // by interface name in the host adapters and the address table.
  const plan::ServerAdapter server =
      listed != choice.adapters.end() && listed->server.local
          ? listed->server
          : plan::FindServerAdapter(interfaceName, choice.hostAdapters, choice.addressTable);
  SaveText(caption, QString::fromLatin1(target.suggested), QStringLiteral("All files (*)"),
           plan::ExportServerConfig(book_.entries(), format, server));
}

void RelationListWindow::ShowHistory() {
  // Built once and kept; later calls only refill and re-show it.
  if (historyDialog_ == nullptr) {
    historyDialog_ = new QDialog(this);
    historyDialog_->setObjectName(QStringLiteral("historyDialog"));
    historyDialog_->setWindowTitle(options_.title + QStringLiteral(" - History"));
    historyTable_ = new QTableWidget(historyDialog_);
    historyTable_->setObjectName(QStringLiteral("historyTable"));
    historyTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    historyTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
    historyTable_->verticalHeader()->hide();
    historyTable_->horizontalHeader()->setStretchLastSection(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, historyDialog_);
    auto* exportHistory = buttons->addButton(QStringLiteral("E&xport..."), QDialogButtonBox::ActionRole);
    exportHistory->setObjectName(QStringLiteral("exportHistory"));
    connect(buttons, &QDialogButtonBox::rejected, historyDialog_, &QDialog::reject);
    // The export reads the history file again and writes every record in the order read, not the
    // reversed order of the table.
    connect(exportHistory, &QPushButton::clicked, this, [this] {
      plan::HistoryReadResult read;
      // A failed read shows the reason and nothing is written.
      if (const auto failure = history_.Read(read)) {
        ShowProblem(QString::fromStdString(*failure));
        return;
      }
      std::string text = std::string(plan::kHistoryHeader) + "\n";
      for (const auto& record : read.records) text += plan::HistoryExportLine(record);
      SaveText(QStringLiteral("Export the history"), QStringLiteral("history.csv"), kCsvFilter,
               plan::CsvForSpreadsheet(text));
    });
    auto* layout = new QVBoxLayout(historyDialog_);
    layout->addWidget(historyTable_);
    layout->addWidget(buttons);
    historyDialog_->resize(860, 360);
  }
  FillHistory();
  // Not modal: the history stays open beside the list.
  historyDialog_->show();
  historyDialog_->raise();
}

void RelationListWindow::FillHistory() {
  plan::HistoryReadResult read;
  // A failed read is reported, but the table is still cleared and filled with whatever records
  // came back.
  if (const auto failure = history_.Read(read)) ShowProblem(QString::fromStdString(*failure));
  historyTable_->clear();
  historyTable_->setColumnCount(static_cast<int>(plan::kHistoryColumns));
  historyTable_->setHorizontalHeaderLabels(
      {QStringLiteral("Time"), QStringLiteral("Source"), QStringLiteral("MAC Address"), QStringLiteral("IP Address"),
       QStringLiteral("Subnet Mask"), QStringLiteral("Gateway"), QStringLiteral("Result"), QStringLiteral("Maker"),
       QStringLiteral("Host Name"), QStringLiteral("Vendor Class")});
  historyTable_->setRowCount(static_cast<int>(read.records.size()));
  // Newest first: the last Write is what the operator looks for.
  for (std::size_t i = 0; i < read.records.size(); ++i) {
    // i counts from the top, so with 3 records, rows 0, 1 and 2 show records 2, 1 and 0.
    const auto fields = plan::HistoryFields(read.records[read.records.size() - 1 - i]);
    for (std::size_t column = 0; column < fields.size(); ++column) {
      historyTable_->setItem(static_cast<int>(i), static_cast<int>(column),
                             new QTableWidgetItem(QString::fromStdString(fields[column])));
    }
  }
  historyTable_->resizeColumnsToContents();
}

// Status line only, with no dialog: used for confirmations and hints.
void RelationListWindow::ShowNotice(const QString& text) { status_->setText(text); }

// The text also stays in the status line, so it is still visible after the box closes.
void RelationListWindow::ShowProblem(const QString& text) {
  status_->setText(text);
  QMessageBox box(QMessageBox::Warning, options_.title, text, QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("messageBox"));
  box.exec();
}

}  // namespace tarnwick::ui
