#pragma once

#include <QDialog>
#include <QIcon>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/host_services.h"
#include "net/nic_util.h"
#include "plan/relation_book.h"
#include "plan/relation_history.h"
#include "server/address_assignment.h"
#include "server/address_keeper.h"
#include "server/arp_probe_pool.h"
#include "server/client_table.h"
#include "server/dialog_port.h"
#include "server/relation_answers.h"
#include "server/relation_keeping.h"
#include "server/request_listener.h"
#include "ui/address_source_runner.h"
#include "ui/client_list.h"
#include "ui/relation_list_window.h"

class QLineEdit;
class QMenu;
class QPlainTextEdit;

namespace tarnwick::ui {

class CComboBox;
class CIPAddressCtrl;

struct DialogOptions {
  // The running executable: its directory holds the settings file, its name
  // is the message boxes' title. Empty: ask the host.
  std::filesystem::path executablePath;
  // Opens the About box over the main window; unset, the About command does nothing.
  std::function<void(QWidget* mainWindow)> showAboutBox;
  server::ClientTable::Clock clock = plan::LocalTimeOfDay;
  // The folder of the relation list and the history; empty: the user's
  // data folder ($XDG_DATA_HOME/tarnwick).
  std::filesystem::path dataDirectory;
  // The settings file, the relation list and the history, and the files the
  // relation window imports and exports; unset: the host's.
  net::HostFiles files;
  // How the relation window asks for files; unset: the file dialogs.
  RelationWindowOptions relationWindow;
  // The maker of a MAC; unset: the IEEE registry compiled in.
  MakerLookup makerOf;
  // Where a device's address source is read and set (EtherNet/IP); empty:
  // worker threads. A test runs the operations when it wants.
  server::ProbeExecutor runAddressSource;
  server::KeepPacing addressSourcePacing;
};

// The application's title: the executable's file name without its extension.
QString ApplicationTitle(const std::filesystem::path& executable);

// The main window and the owner of everything the program runs: the adapter
// catalogue, the client table, the listener and the assignment.
class CTarnwickDlg final : public QDialog, public server::DialogPort {
  Q_OBJECT

 public:
  explicit CTarnwickDlg(net::HostServices& host, DialogOptions options = {}, QWidget* parent = nullptr);
  ~CTarnwickDlg() override;
  CTarnwickDlg(const CTarnwickDlg&) = delete;
  CTarnwickDlg& operator=(const CTarnwickDlg&) = delete;

  // The modal run; the window's destruction (OnDestroy) follows its end.
  int exec() override;
  // The first showing initialises the dialog (OnInitDialog).
  void setVisible(bool visible) override;

  bool OnInitDialog();
  void DoDataExchange();
  void InsertClientColumns();
  void FillAdapterCombo();
  // The dialog's adapters for an export for a server, the selected one marked.
  ExportAdapters ExportAdaptersOfList() const;
  void SelectAdapter(const std::string& name);
  void OnSysCommand(unsigned command, std::intptr_t parameter);

  // Handlers of the event table.
  void OnBnClickedOk();
  void OnDestroy();
  void OnLvnItemchangedClients();
  void OnTimer();
  void OnBnClickedWrite();
  void OnBnClickedClearList();
  void OnCbnSelchangeAdapter();
  void OnBnClickedRefresh();
  void OnBnClickedClearMessage();
  void OnHelp();
  // The relation list window, opened (Ctrl+L) or brought to the front.
  void ShowRelationList();
  // The selected client into the relation list, with the typed addresses (Ctrl+R).
  void OnAddToRelationList();
  // The Write options dialog: the DNS servers and domain name Write hands out.
  void OnWriteOptions();
  // The client row menu's address-source entries: `method` on the device of
  // the selected row, at its known address.
  void OnAddressSource(enip::AddressMethod method);
  // The address a client row's device is known to hold: written by Write,
  // assigned by the automatic answers, or the IP Address column's; none when
  // none is known.
  std::optional<net::Ipv4Address> KnownAddress(std::size_t row) const;

  // The control of that identifier.
  QWidget* GetDlgItem(int id) const;
  const server::ClientTable& clients() const { return m_clients; }
  const std::filesystem::path& iniPath() const { return m_iniPath; }
  const std::filesystem::path& moduleDir() const { return m_moduleDir; }
  const QString& title() const { return m_title; }
  // The window menu's stand-in, opened by a right click on the dialog.
  QMenu* systemMenu() const { return m_systemMenu; }
  // The client list's row menu.
  QMenu* clientMenu() const { return m_clientMenu; }
  // The box above the client list whose text filters its rows; null when it
  // does not fit beside the template's controls.
  QLineEdit* clientFilter() const { return m_clientFilter; }
  RelationListWindow* relationWindow() const { return m_relationWnd; }
  plan::RelationBook& relations() { return m_relations; }
  const plan::History& history() const { return m_history; }
  bool autoAnswer() const { return m_autoAnswer; }
  // What Write hands a device whose relation list entry gives none.
  const wire::NameService& writeNameService() const { return m_writeNameService; }
  // The address-source operations, once the dialog is initialised.
  AddressSourceRunner* addressSource() const { return m_addressSource.get(); }

  // server::DialogPort
  server::IpAddressControl& serverIp() override;
  server::IpAddressControl& clientIp() override;
  server::IpAddressControl& subnetMask() override;
  server::IpAddressControl& gateway() override;
  std::string SelectedAdapterText() const override;
  std::string SelectedMacText() const override;
  void SetMessageText(const std::string& text) override;
  void AddWarningLine(const std::string& line) override;
  bool StartTickTimer() override;
  void StopTickTimer() override;
  void ShowMessageBox(const std::string& text) override;
  bool AskYesNo(const std::string& text) override;
  void EndDialogWithOk() override;
  void SetBusyCursor(bool busy) override;
  void DispatchPaintOnly() override;

 protected:
  void timerEvent(QTimerEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  enum class Event { Clicked, SelChange, ItemChanged, Timer, Destroy, Help };
  using Handler = void (CTarnwickDlg::*)();
  struct EventEntry {
    Event event;
    int controlId;  // 0: the window itself
    Handler handler;
  };
  static const EventEntry kEventTable[];

  void BindEventTable();
  void Dispatch(Event event);
  void OnWriteOutcome(const server::WriteOutcome& outcome);
  void SetAutoAnswer(bool on);
  // Answers with the list and the adapter as they are now, or not at all when the box is not ticked.
  void KeepAnswersCurrent();
  QString RelationNote(const wire::MacAddress& mac) const;
  // The Write options of the settings file, as far as they are valid.
  void LoadWriteOptions();
  // What Write hands the device: its relation list entry's, else the Write options'.
  wire::NameService NameServiceFor(const wire::MacAddress& mac) const;
  // The message area: the last text set, then the warning lines.
  void ShowMessageArea();
  // The table's row of the uppermost selected row of the list, or -1.
  int SelectedClientRow() const;
  // What the history keeps of a device beside the result.
  plan::DeviceNames NamesOf(const wire::MacAddress& mac) const;
  void CreateClientFilter();

  net::HostServices& m_host;
  DialogOptions m_options;
  QString m_title;
  std::vector<QWidget*> m_controls;  // one per template row

  QIcon m_hIcon;
  std::filesystem::path m_iniPath;
  std::filesystem::path m_moduleDir;
  CIPAddressCtrl* m_serverIp = nullptr;
  CIPAddressCtrl* m_clientIp = nullptr;
  CIPAddressCtrl* m_subnetMask = nullptr;
  CIPAddressCtrl* m_gateway = nullptr;
  CListCtrl* m_clientList = nullptr;
  QLineEdit* m_selectedMac = nullptr;
  QPlainTextEdit* m_message = nullptr;
  QString m_messageText;      // what Write and the listener put there last
  QStringList m_warningLines; // kept after it until Clear or another adapter
  CComboBox* m_adapterCombo = nullptr;
  QMenu* m_systemMenu = nullptr;
  QMenu* m_clientMenu = nullptr;
  QLineEdit* m_clientFilter = nullptr;

  net::CNICUtil m_nicUtil;
  server::ClientTable m_clients;
  ClientListModel m_clientModel;
  ClientListOrder m_clientOrder;
  server::RequestListener m_listener;
  server::AddressAssignment m_assignment;
  std::filesystem::path m_dataDir;
  plan::RelationBook m_relations;
  plan::History m_history;
  server::ArpProbePool m_probes;
  server::RelationAnswers m_answers;
  std::uint64_t m_answersGeneration = 0;
  net::Ipv4Address m_answersServer;
  bool m_autoAnswer = false;
  wire::NameService m_writeNameService;
  RelationListWindow* m_relationWnd = nullptr;
  // After a Write or an automatic answer: the device's address source.
  std::map<wire::MacAddress, net::Ipv4Address> m_writtenAddress;
  std::unique_ptr<AddressSourceRunner> m_addressSource;
  std::unique_ptr<server::AddressKeeper> m_autoKeeper;
  std::unique_ptr<server::RelationKeeping> m_relationKeeping;
  std::vector<QAction*> m_addressSourceActions;

  int m_timerId = 0;
  std::string m_lastAdapter;
  int m_busyDepth = 0;
  bool m_initialised = false;
  bool m_bound = false;
  bool m_destroyed = false;
};

}  // namespace tarnwick::ui
