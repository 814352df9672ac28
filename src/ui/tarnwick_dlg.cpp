/*
 * Runs the main dialog. The constructor builds the controls from a template, but they are bound
 * and wired to their handlers through the event table only on the first showing. Boot requests
 * reach the listener, which fills the client list and hands each request to the automatic answers.
 * A 100 ms tick polls the listener, the answers, relation keeping and the address-source runner.
 * Write outcomes go into the history and the relation book, which the lazily created relation list
 * window shares. OnDestroy runs once, from exec or from the destructor, whichever comes first.
 */
#include "ui/tarnwick_dlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QStyle>
#include <QTimerEvent>
#include <array>
#include <cstdio>
#include <span>

#include "maker/maker.h"
#include "net/display_text.h"
#include "plan/name_service.h"
#include "plan/plan.h"
#include "plan/server_export.h"
#include "settings/settings.h"
#include "ui/combo_box.h"
#include "ui/dialog_template.h"
#include "ui/ip_address_ctrl.h"
#include "ui/main_dialog_template.h"
#include "ui/resource.h"
#include "ui/write_options_dialog.h"

namespace tarnwick::ui {

namespace {

// Period of the dialog's tick timer: ten ticks a second drive the listener and the pollers in
// OnTimer.
constexpr int kTickMilliseconds = 100;
// The window menu's own Close command.
constexpr unsigned kScClose = 0xF060;
// Window-wide shortcuts: each is also shown in its menu entry's shortcut column through MenuText.
const QKeySequence kRelationListKey(Qt::CTRL | Qt::Key_L);
const QKeySequence kAddToRelationListKey(Qt::CTRL | Qt::Key_R);
const QKeySequence kFilterKey(Qt::CTRL | Qt::Key_F);

// A menu entry's text with its shortcut in the menu's shortcut column.
QString MenuText(const char* text, const QKeySequence& key) {
  // The tab puts the key into the menu's shortcut column; NativeText gives the platform's form,
  // such as Ctrl+L, or the Command-key form on macOS.
  return QString::fromUtf8(text) + QLatin1Char('\t') + key.toString(QKeySequence::NativeText);
}

// Local time to the second, year first with zero-padded fields, so history rows written this way
// sort as text in time order.
std::string HistoryTime() {
  return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

// Fills only the hooks left unset: the maker lookup and the host files, the latter judged by
// whether its read function is set.
DialogOptions WithDefaults(DialogOptions options) {
  if (!options.makerOf) options.makerOf = [](const wire::MacAddress& mac) { return maker::MakerOf(mac); };
  if (!options.files.read) options.files = net::PlatformHostFiles();
  return options;
}

// An empty choice means the data directory is resolved from the host's settings environment.
std::filesystem::path DataDirectory(const std::filesystem::path& chosen) {
  return chosen.empty() ? settings::ResolveDataDirectory(settings::HostSettingsEnvironment()) : chosen;
}

std::filesystem::path InDataDirectory(const std::filesystem::path& dir, const char* name) {
  // Both the relation book and the history get their file paths from here.
  return dir.empty() ? std::filesystem::path() : dir / name;  // no folder: nothing is ever written
}

// Finds a template control by id and casts it; qobject_cast gives null for a missing id or another
// type, which the debug assertion reports.
template <typename T>
T* Attach(const CTarnwickDlg& dialog, int id) {
  auto* control = qobject_cast<T*>(dialog.GetDlgItem(id));
  Q_ASSERT(control != nullptr);
  return control;
}

}  // namespace

// completeBaseName drops only the last suffix: "tools/tarnwick.exe" gives "tarnwick", and
// "a.b.exe" gives "a.b".
QString ApplicationTitle(const std::filesystem::path& executable) {
  return QFileInfo(QString::fromStdString(executable.string())).completeBaseName();
}

// Event, control and handler, one row each. Clicks, the adapter choice and the
// list's selection come from the controls; the tick, the window's destruction
// and F1 from the window itself.
const CTarnwickDlg::EventEntry CTarnwickDlg::kEventTable[] = {
    {Event::Clicked, IDOK, &CTarnwickDlg::OnBnClickedOk},
    {Event::Destroy, 0, &CTarnwickDlg::OnDestroy},
    {Event::ItemChanged, IDC_CLIENT_LIST, &CTarnwickDlg::OnLvnItemchangedClients},
    {Event::Timer, 0, &CTarnwickDlg::OnTimer},
    {Event::Clicked, IDC_WRITE, &CTarnwickDlg::OnBnClickedWrite},
    {Event::Clicked, IDC_CLEAR_LIST, &CTarnwickDlg::OnBnClickedClearList},
    {Event::SelChange, IDC_ADAPTER, &CTarnwickDlg::OnCbnSelchangeAdapter},
    {Event::Clicked, IDC_REFRESH, &CTarnwickDlg::OnBnClickedRefresh},
    {Event::Clicked, IDC_CLEAR_MESSAGE, &CTarnwickDlg::OnBnClickedClearMessage},
    {Event::Help, 0, &CTarnwickDlg::OnHelp},
};

// The members form a chain over the host: the client store, its model, the listener that feeds the
// store, and the assignment that writes through the listener. The relations and history get files
// in the data directory, and the answers get a steady clock, the options' clock and the history
// time text.
CTarnwickDlg::CTarnwickDlg(net::HostServices& host, DialogOptions options, QWidget* parent)
    : QDialog(parent),
      m_host(host),
      m_options(WithDefaults(std::move(options))),
      m_nicUtil(host),
      m_clients(host, m_options.clock),
      m_clientModel(m_clients, m_options.makerOf),
      m_listener(host, m_nicUtil, m_clients, *this),
      m_assignment(host, m_nicUtil, m_clients, m_listener, *this),
      m_dataDir(DataDirectory(m_options.dataDirectory)),
      m_relations(InDataDirectory(m_dataDir, "relations.csv"), m_options.files),
      m_history(InDataDirectory(m_dataDir, "history.csv"), m_options.files),
      m_probes(host),
      m_answers(m_probes, m_relations, m_history, {std::chrono::steady_clock::now, m_options.clock, HistoryTime}) {
  // The executable path must be set before the title and, later, the settings location are derived
  // from it.
  if (m_options.executablePath.empty()) m_options.executablePath = settings::CurrentExecutablePath();
  m_title = ApplicationTitle(m_options.executablePath);
  // The controls exist from here on, so GetDlgItem works, but typed members are bound only on the
  // first showing.
  m_controls = CreateDialogFromTemplate(*this, kMainDialogTemplate);
  setObjectName(QStringLiteral("IDD_MAIN_DIALOG"));

  m_hIcon = QApplication::windowIcon();
  // Paired with ReleaseSocketLibrary in OnDestroy.
  m_listener.StartSocketLibrary();
  // Zero means no tick timer is running; timerEvent and StopTickTimer both rely on this.
  m_timerId = 0;
}

CTarnwickDlg::~CTarnwickDlg() {
  // The guard keeps OnDestroy to one run, whether exec already ran it or not.
  if (!m_destroyed) Dispatch(Event::Destroy);
  // The window shows the relation list, a member: it goes first.
  delete m_relationWnd;
  // Cleared so nothing reaches the deleted window while the remaining members are torn down.
  m_relationWnd = nullptr;
  // The list outlives the members; it must not keep the model.
  if (m_clientList != nullptr) m_clientList->setModel(nullptr);
  // Detached so the client store stops notifying the model while the members are destroyed.
  m_clients.SetObserver(nullptr);
}

int CTarnwickDlg::exec() {
  const int result = QDialog::exec();
  // Teardown follows the end of the modal loop; after that, the destructor and any later exec skip
  // it.
  if (!m_destroyed) Dispatch(Event::Destroy);
  return result;
}

void CTarnwickDlg::setVisible(bool visible) {
  // OnInitDialog runs once, just before the first showing; later hide and show calls only pass
  // through.
  if (visible && !m_initialised) {
    m_initialised = true;
    OnInitDialog();
  }
  QDialog::setVisible(visible);
}

QWidget* CTarnwickDlg::GetDlgItem(int id) const { return FindControl(m_controls, id); }

void CTarnwickDlg::DoDataExchange() {
  // Reached again from OnBnClickedOk, where it returns at once.
  if (m_bound) return;  // after the first binding it changes nothing
  m_serverIp = Attach<CIPAddressCtrl>(*this, IDC_SERVER_IP);
  m_clientIp = Attach<CIPAddressCtrl>(*this, IDC_CLIENT_IP);
  m_subnetMask = Attach<CIPAddressCtrl>(*this, IDC_SUBNET_MASK);
  m_gateway = Attach<CIPAddressCtrl>(*this, IDC_GATEWAY);
  m_clientList = Attach<CListCtrl>(*this, IDC_CLIENT_LIST);
  m_selectedMac = Attach<QLineEdit>(*this, IDC_SELECTED_MAC);
  m_message = Attach<QPlainTextEdit>(*this, IDC_MESSAGE);
  m_adapterCombo = Attach<CComboBox>(*this, IDC_ADAPTER);

  // The list shows the ordering and filtering proxy, not the model itself, so a view row must be
  // mapped before it indexes the client store.
  m_clientOrder.setSourceModel(&m_clientModel);
  m_clientList->setModel(&m_clientOrder);
  m_clients.SetObserver(&m_clientModel);
  // Each intake signal repaints the whole list.
  connect(&m_clientModel, &ClientListModel::intake, m_clientList, &CListCtrl::InvalidateAll);
  m_bound = true;
}

void CTarnwickDlg::BindEventTable() {
  // Each row becomes a lambda that calls its member handler, connected to the signal of the
  // control with that row's id.
  for (const EventEntry& entry : kEventTable) {
    const Handler handler = entry.handler;
    auto call = [this, handler] { (this->*handler)(); };
    switch (entry.event) {
      case Event::Clicked:
        connect(qobject_cast<QAbstractButton*>(GetDlgItem(entry.controlId)), &QAbstractButton::clicked, this, call);
        break;
      case Event::SelChange:
        connect(qobject_cast<CComboBox*>(GetDlgItem(entry.controlId)), &CComboBox::selectionChanged, this, call);
        break;
      case Event::ItemChanged:
        // Selection changes come from the view's selection model, so the list must already have
        // its model, which DoDataExchange sets.
        connect(qobject_cast<CListCtrl*>(GetDlgItem(entry.controlId))->selectionModel(),
                &QItemSelectionModel::selectionChanged, this, call);
        break;
      case Event::Help: {
        // HelpContents is the platform's help key (F1 on most), active anywhere in this window.
        auto* shortcut = new QShortcut(QKeySequence::HelpContents, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, call);
        break;
      }
      case Event::Timer:
      case Event::Destroy:
        break;  // dispatched by the window itself
    }
  }
}

// Only rows with control id 0 are run: Dispatch(Event::Timer) calls OnTimer alone, and
// Dispatch(Event::Destroy) calls OnDestroy alone.
void CTarnwickDlg::Dispatch(Event event) {
  for (const EventEntry& entry : kEventTable) {
    if (entry.event == event && entry.controlId == 0) (this->*entry.handler)();
  }
}

bool CTarnwickDlg::OnInitDialog() {
  // The controls first: everything below goes through them.
  DoDataExchange();
  // Binding needs the typed controls and the list's selection model that DoDataExchange set up.
  BindEventTable();

  // The window manager owns the real window menu, so the About entry goes
  // into the dialog's own context menu.
  m_systemMenu = new QMenu(this);
  m_systemMenu->setObjectName(QStringLiteral("systemMenu"));
  QAction* relations = m_systemMenu->addAction(MenuText(kStrRelationList, kRelationListKey));
  relations->setData(IDM_RELATIONS);
  QAction* writeOptions = m_systemMenu->addAction(QString::fromUtf8(kStrWriteOptions));
  writeOptions->setData(IDM_WRITE_OPTIONS);
  const QString aboutText = QString::fromUtf8(kStrAboutBox);
  // An empty About string leaves out both the separator and the entry.
  if (!aboutText.isEmpty()) {
    m_systemMenu->addSeparator();
    QAction* about = m_systemMenu->addAction(aboutText);
    about->setData(IDM_ABOUTBOX);
  }

  setWindowIcon(m_hIcon);

  // The columns need the list font for their widths, and the row selection and sorting follow
  // them.
  InsertClientColumns();
  m_clientList->SetFullRowSelect();
  m_clientList->EnableHeaderSort();
  CreateClientFilter();

  // The first adapter's address stands as the server's before the settings
  // are read: their defaults derive from it.
  m_nicUtil.Refresh();
  FillAdapterCombo();
  // Item 0 is whatever FillAdapterCombo put first.
  server::SetIpText(*m_serverIp, m_nicUtil.GetAdapterAddress(m_adapterCombo->itemText(0).toStdString()));

  const auto location =
      settings::ResolveSettingsLocation(m_options.executablePath, settings::HostSettingsEnvironment());
  m_moduleDir = location.moduleDir;
  m_iniPath = location.iniPath;
  // The current server address text is passed in for the defaults the loaded values derive from.
  const auto loaded = settings::LoadSettings(m_iniPath, server::GetIpText(*m_serverIp), m_options.files);
  server::SetIpText(*m_clientIp, loaded.ip);
  server::SetIpText(*m_subnetMask, loaded.subnet);
  server::SetIpText(*m_gateway, loaded.gateway);

  // The adapter whose subnet holds the loaded client address, then listening
  // on it, as when the operator picks it.
  const std::string name = m_nicUtil.FindAdapterForAddress(server::GetIpValue(*m_clientIp));
  // An empty or unknown name falls back to the first item.
  if (m_adapterCombo->SelectString(name) < 0) m_adapterCombo->SetCurSel(0);
  OnCbnSelchangeAdapter();

  // Address sources (EtherNet/IP): the menus' and the offer's, and the automatic answers'.
  enip::AddressSourceTimes sourceTimes;
  // The reply timeout is read from the settings file in milliseconds; the other times keep their
  // defaults.
  sourceTimes.reply =
      std::chrono::milliseconds(settings::LoadReplyTimeoutMs(m_iniPath, m_options.files));
  // The runner serves the menus and the offer after a Write; it writes to the history and to the
  // relation book, and names devices through NamesOf.
  m_addressSource = std::make_unique<AddressSourceRunner>(
      AddressSourceRunner::Setup{&m_host, sourceTimes, m_options.runAddressSource, m_options.addressSourcePacing,
                                 &m_history, &m_relations, HistoryTime,
                                 [this](const wire::MacAddress& mac) { return NamesOf(mac); }, m_title},
      this);
  // A separate keeper, driven by relation keeping, serves the automatic answers, so their runs do
  // not share the menu runner's busy state.
  m_autoKeeper = std::make_unique<server::AddressKeeper>(m_host, sourceTimes, m_options.runAddressSource,
                                                        m_options.addressSourcePacing);
  m_relationKeeping = std::make_unique<server::RelationKeeping>(*m_autoKeeper, m_relations, m_history, HistoryTime);
  m_relationKeeping->SetDeviceNames([this](const wire::MacAddress& mac) { return NamesOf(mac); });
  // After each answer, relation keeping follows up on the device; OnDestroy detaches it again.
  m_answers.SetFollower(m_relationKeeping.get());

  // The relation list, its window's choice, and what Write adds to them.
  m_autoAnswer = settings::LoadAutoAnswer(m_iniPath, m_options.files);
  // A failed load is only reported; the dialog goes on with whatever the book holds.
  if (const auto failure = m_relations.Load()) std::fprintf(stderr, "Tarnwick: %s\n", failure->c_str());
  // Each boot request the listener receives also goes to the automatic answers, together with the
  // socket that received it.
  m_listener.SetRequestTap(
      [this](const wire::BootRequest& request, net::UdpSocket& socket) { m_answers.HandleRequest(request, socket); });
  m_assignment.SetOutcomeObserver([this](const server::WriteOutcome& outcome) { OnWriteOutcome(outcome); });
  m_answers.SetDeviceNames([this](const wire::MacAddress& mac) { return NamesOf(mac); });
  // Write takes the listed device's host name, or an empty name when the device is not listed or
  // the entry has none.
  m_assignment.SetHostNameSource([this](const wire::MacAddress& mac) {
    const auto row = m_relations.Find(mac);
    return row ? plan::HostNameOf(m_relations.entries()[*row]).value_or(std::string()) : std::string();
  });
  // Read before the name-service source below is used, so the first Write already has the stored
  // defaults.
  LoadWriteOptions();
  m_assignment.SetNameServiceSource([this](const wire::MacAddress& mac) { return NameServiceFor(mac); });
  m_clientModel.SetToolTips([this](const wire::MacAddress& mac) { return RelationNote(mac); });
  m_clientMenu = new QMenu(this);
  m_clientMenu->setObjectName(QStringLiteral("clientMenu"));
  connect(m_clientMenu->addAction(MenuText(kStrAddToRelationList, kAddToRelationListKey)), &QAction::triggered, this,
          &CTarnwickDlg::OnAddToRelationList);
  m_clientMenu->addSeparator();
  // The returned actions are kept so aboutToShow can enable or disable them together.
  m_addressSourceActions =
      AddAddressSourceEntries(*m_clientMenu, [this](enip::AddressMethod method) { OnAddressSource(method); });
  // Only for a device whose address is known, and not while its source is being read or set.
  connect(m_clientMenu, &QMenu::aboutToShow, this, [this] {
    // Here the view's first selected row indexes the client store directly, as OnAddressSource
    // does.
    const int first = m_clientList->FirstSelectedRow();
    const auto address = first < 0 ? std::nullopt : KnownAddress(static_cast<std::size_t>(first));
    const bool enabled = address && !m_addressSource->Busy(*address);
    for (QAction* action : m_addressSourceActions) action->setEnabled(enabled);
  });
  m_clientList->SetRowMenu(m_clientMenu);
  // Ctrl+L opens the relation list and Ctrl+R adds the selected client to it, anywhere in the
  // window.
  for (const auto& [key, handler] : {std::pair{kRelationListKey, &CTarnwickDlg::ShowRelationList},
                                     std::pair{kAddToRelationListKey, &CTarnwickDlg::OnAddToRelationList}}) {
    auto* shortcut = new QShortcut(key, this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, handler);
  }

  // true: the focus goes to the first Tab stop, the adapter list.
  return true;
}

void CTarnwickDlg::InsertClientColumns() {
  m_clientModel.InsertColumns();
  // A wider UI font than the one the widths were chosen for must not clip an
  // address: the two address columns are at least as wide as their widest text.
  const QFontMetrics metrics(m_clientList->font());
  // Finds the digit drawn widest in this font; ties keep the earlier digit because the comparison
  // is strict.
  const auto widest = [&metrics](const char* digits) {
    QChar best;
    for (const char* d = digits; *d != '\0'; ++d) {
      if (best.isNull() || metrics.horizontalAdvance(QLatin1Char(*d)) > metrics.horizontalAdvance(best)) {
        best = QLatin1Char(*d);
      }
    }
    return best;
  };
  // Two copies of the widest hex digit make one MAC byte; six bytes joined by colons give 17
  // characters.
  const QString hex(2, widest("0123456789abcdef"));
  const QString dec(3, widest("0123456789"));
  std::array<QString, kClientColumns.size()> widestText{};
  widestText[server::kColumnMac] = QStringList(6, hex).join(QLatin1Char(':'));
  widestText[server::kColumnIp] = QStringList(4, dec).join(QLatin1Char('.'));
  // Room for the focus frame on both sides: a margin of 2 pixels gives 2 * (2 + 1) = 6.
  const int margins = 2 * (m_clientList->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_clientList) + 1);
  for (std::size_t i = 0; i < kClientColumns.size(); ++i) {
    const int needed = metrics.horizontalAdvance(widestText[i]) + margins;
    // Columns with no sample text get only the margins as their need, so their template width
    // stands.
    m_clientList->setColumnWidth(static_cast<int>(i), std::max(kClientColumns[i].width, needed));
  }
}

void CTarnwickDlg::CreateClientFilter() {
  // On the line of "Clear", between what the template puts left of it and
  // the button, as high as the template's edits; no control moves for it.
  const DialogUnits du(font());
  QWidget* clear = GetDlgItem(IDC_CLEAR_LIST);
  // A strip of the line from the left edge to Clear's left edge, used to find what already sits on
  // it.
  const QRect line(0, du.Y(50), clear->geometry().left(), du.Y(12));
  int left = 0;
  for (QWidget* control : m_controls) {
    // Group boxes enclose the line, so they would push the filter to their right edge.
    if (control == clear || qobject_cast<QGroupBox*>(control) != nullptr) continue;
    if (control->geometry().intersects(line)) left = std::max(left, control->geometry().right() + 1);
  }
  // QRect's corner form is inclusive, so the right edge stops one pixel short of the 4-unit gap
  // before Clear.
  const QRect box(QPoint(left + du.X(4), line.top()), QPoint(clear->geometry().left() - du.X(4) - 1, line.bottom()));
  // When the filter is left out, m_clientFilter is never created; keyPressEvent checks for that.
  if (box.width() < du.X(40)) return;  // a font too wide leaves no room: no filter
  m_clientFilter = new QLineEdit(this);
  m_clientFilter->setObjectName(QStringLiteral("clientFilter"));
  m_clientFilter->setPlaceholderText(QStringLiteral("Filter"));
  m_clientFilter->setAccessibleName(QStringLiteral("Filter clients"));
  m_clientFilter->setToolTip(QStringLiteral("Shows the clients that hold this text in any column (%1)")
                                 .arg(kFilterKey.toString(QKeySequence::NativeText)));
  m_clientFilter->setClearButtonEnabled(true);
  // Reached by a click or its shortcut: the Tab order stays the template's.
  m_clientFilter->setFocusPolicy(Qt::ClickFocus);
  m_clientFilter->setGeometry(box);
  m_clientFilter->show();
  // Each edit sets a fixed-string filter on the ordering proxy, with no pattern syntax.
  connect(m_clientFilter, &QLineEdit::textChanged, &m_clientOrder, &ClientListOrder::setFilterFixedString);
  auto* shortcut = new QShortcut(kFilterKey, this);
  shortcut->setContext(Qt::WindowShortcut);
  // Selecting all lets the next keystrokes replace the old filter.
  connect(shortcut, &QShortcut::activated, m_clientFilter, [this] {
    m_clientFilter->setFocus(Qt::ShortcutFocusReason);
    m_clientFilter->selectAll();
  });
}

void CTarnwickDlg::FillAdapterCombo() {
  // The items come from the adapter utility; ExportAdaptersOfList skips the one with no adapter
  // behind it.
  m_adapterCombo->ResetContent(net::AdapterComboItems(m_nicUtil));
  m_adapterCombo->SetCurSel(0);
  // Why adapters are missing: a tool tip, so no control moves.
  m_adapterCombo->SetHint(QString::fromStdString(m_nicUtil.Hint("\n")));
}

void CTarnwickDlg::OnCbnSelchangeAdapter() {
  // Fills the address fields only when the adapter differs from the last one chosen.
  SelectAdapter(m_adapterCombo->SelectedText());
  // Warnings of the segment listened to so far.
  if (!m_warningLines.isEmpty()) {
    // The warnings are cleared and the area redrawn only when there were any.
    m_warningLines.clear();
    ShowMessageArea();
  }
  // Listening restarts on every call, even when the adapter stays the same, so Refresh reopens it
  // too.
  m_listener.RestartListening();
}

void CTarnwickDlg::SelectAdapter(const std::string& name) {
  // Choosing the same adapter again leaves the address fields as the operator edited them.
  if (name == m_lastAdapter) return;
  if (m_adapterCombo->SelectString(name) < 0) m_adapterCombo->SetCurSel(0);
  // An item with no adapter behind it changes no field, but its name still becomes the last
  // adapter.
  if (const net::NicInfo* info = m_nicUtil.FindAdapter(name)) {
    const std::string address = net::Ipv4Text(info->address);
    server::SetIpText(*m_serverIp, address);
    // The client field is derived from the server's own address by the settings code.
    server::SetIpText(*m_clientIp, settings::NextClientAddress(address));
    // A missing mask or gateway empties its field.
    server::SetIpText(*m_subnetMask, info->mask ? net::Ipv4Text(*info->mask) : std::string());
    server::SetIpText(*m_gateway, info->gateway ? net::Ipv4Text(*info->gateway) : std::string());
  }
  m_lastAdapter = name;
}

void CTarnwickDlg::OnBnClickedRefresh() {
  // Remembered by name, since refreshing can reorder or drop the items.
  const std::string remembered = m_adapterCombo->SelectedText();
  m_nicUtil.Refresh();
  FillAdapterCombo();
  if (m_adapterCombo->SelectString(remembered) < 0) m_adapterCombo->SetCurSel(0);
  OnCbnSelchangeAdapter();
}

void CTarnwickDlg::OnBnClickedOk() {
  DoDataExchange();
  // Saves the client, mask and gateway fields; the server address and the adapter are not stored
  // here.
  settings::SaveSettings(m_iniPath,
                         {server::GetIpText(*m_clientIp), server::GetIpText(*m_subnetMask), server::GetIpText(*m_gateway)},
                         m_options.files);
  DoDataExchange();
  accept();
}

void CTarnwickDlg::OnDestroy() {
  // Set first, so the destructor and exec do not dispatch Destroy again.
  m_destroyed = true;
  // The window's timer ends with the window.
  StopTickTimer();
  m_answers.Stop();
  // The relation keeping it follows is destroyed with the dialog, so the answers stop using it.
  m_answers.SetFollower(nullptr);
  m_listener.ReleaseSocketLibrary();
  m_clients.ClearClients();
}

int CTarnwickDlg::SelectedClientRow() const {
  // The uppermost row as the list shows it, whatever its order.
  const int first = m_clientList->FirstSelectedRow();
  // Maps the proxy row back to the client store's row, so sorting and filtering do not change
  // which client is meant.
  return first < 0 ? -1 : m_clientOrder.TableRow(first);
}

void CTarnwickDlg::OnLvnItemchangedClients() {
  const int first = SelectedClientRow();
  // Only the first selected row fills the MAC field.
  if (first < 0) return;  // nothing selected: the field keeps its text
  const std::size_t row = static_cast<std::size_t>(first);
  if (const auto text = server::SelectedMacText(m_clients, std::span<const std::size_t>(&row, 1))) {
    m_selectedMac->setText(QString::fromStdString(*text));
  }
}

void CTarnwickDlg::OnTimer() {
  // Runs before the polls, so a change in the server address, the list or the auto-answer choice
  // takes effect in the same tick.
  KeepAnswersCurrent();
  m_listener.Tick();
  m_answers.Poll();
  // Both are created in OnInitDialog, so a tick before it finds them unset.
  if (m_relationKeeping) m_relationKeeping->Poll();
  if (m_addressSource) m_addressSource->Poll();
}

void CTarnwickDlg::KeepAnswersCurrent() {
  const net::Ipv4Address server = server::GetIpValue(*m_serverIp);
  // Either the choice being off or an empty server address stops the answers on each tick.
  if (!m_autoAnswer || server.IsZero()) {
    m_answers.Stop();
    return;
  }
  if (m_answers.running() && m_answersGeneration == m_relations.generation() && m_answersServer == server) return;
  m_answers.Start(server);
  m_answersGeneration = m_relations.generation();
  m_answersServer = server;
}

void CTarnwickDlg::OnBnClickedWrite() { m_assignment.Write(); }

void CTarnwickDlg::OnBnClickedClearList() { m_clients.ClearClients(); }

void CTarnwickDlg::OnBnClickedClearMessage() {
  m_warningLines.clear();
  m_assignment.ClearMessage();
}

// F1 does the same as the About entry.
void CTarnwickDlg::OnHelp() { OnSysCommand(IDM_ABOUTBOX, 0); }

void CTarnwickDlg::OnSysCommand(unsigned command, std::intptr_t /*parameter*/) {
  // The low four bits are masked off before comparing, so 0x0025 counts as 0x0020 and opens the
  // relation list.
  if ((command & 0xFFF0u) == IDM_ABOUTBOX) {
    // Without an About hook, the command does nothing.
    if (m_options.showAboutBox) m_options.showAboutBox(this);
    return;
  }
  if ((command & 0xFFF0u) == IDM_RELATIONS) {
    ShowRelationList();
    return;
  }
  if ((command & 0xFFF0u) == IDM_WRITE_OPTIONS) {
    OnWriteOptions();
    return;
  }
  // Any other command is ignored.
  if ((command & 0xFFF0u) == kScClose) close();
}

void CTarnwickDlg::ShowRelationList() {
  // The window is made once and kept; later calls only bring it forward.
  if (m_relationWnd == nullptr) {
    // Built from the caller's options, with the title, the auto-answer state and the
    // address-source hooks always taken from this dialog.
    RelationWindowOptions options = m_options.relationWindow;
    options.title = m_title;
    // The window reads and writes through the dialog's files unless its own options set them.
    if (!options.files.read) options.files = m_options.files;
    options.autoAnswer = m_autoAnswer;
    options.autoAnswerChanged = [this](bool on) { SetAutoAnswer(on); };
    options.setAddressSource = [this](QWidget* parent, const plan::PlanEntry& device, enip::AddressMethod method) {
      if (m_addressSource) m_addressSource->Start(parent, device.mac, device.ip, method);
    };
    options.addressSourceBusy = [this](net::Ipv4Address ip) { return m_addressSource && m_addressSource->Busy(ip); };
    // A caller-given adapter list wins over the one built from this dialog's adapters.
    if (!options.exportAdapters) options.exportAdapters = [this] { return ExportAdaptersOfList(); };
    m_relationWnd = new RelationListWindow(m_relations, m_history, std::move(options), this);
    m_relationWnd->setWindowIcon(m_hIcon);
    // The client list's marks follow the relation list.
    connect(m_relationWnd, &RelationListWindow::relationsChanged, m_clientList, &CListCtrl::InvalidateAll);
  }
  // Show, raise and activate bring the window forward even when it is already open behind the
  // dialog.
  m_relationWnd->show();
  m_relationWnd->raise();
  m_relationWnd->activateWindow();
}

ExportAdapters CTarnwickDlg::ExportAdaptersOfList() const {
  ExportAdapters choice;
  const auto hostAdapters = m_host.GetAdapters();
  // Host adapters and the address table are each filled only when their query succeeds.
  if (hostAdapters.ok()) choice.hostAdapters = hostAdapters.value;
  if (const auto table = m_host.GetAddressTable(); table.ok()) choice.addressTable = table.value;
  const std::string selected = SelectedAdapterText();
  for (const std::string& item : net::AdapterComboItems(m_nicUtil)) {
    const net::NicInfo* info = m_nicUtil.FindAdapter(item);
    if (info == nullptr) continue;  // the placeholder
    // The index counts adapters only, skipping the placeholder: with items placeholder, A and B,
    // and B selected, the index is 1.
    if (item == selected) choice.selected = static_cast<int>(choice.adapters.size());
    // Without the host's adapters the interface name is empty, and a missing mask becomes the zero
    // address.
    choice.adapters.push_back(
        {QString::fromStdString(item),
         plan::ServerAdapter(hostAdapters.ok() ? net::InterfaceNameOf(hostAdapters.value, *info, item) : std::string(),
                              info->address, info->mask.value_or(net::Ipv4Address{}))});
  }
  return choice;
}

void CTarnwickDlg::OnAddToRelationList() {
  const int first = SelectedClientRow();
  // The row is checked against the store's size as well, since the list and the store can differ
  // between changes.
  if (first < 0 || static_cast<std::size_t>(first) >= m_clients.size()) {
    ShowMessageBox(server::kSelectMacMessage);
    return;
  }
  const server::ClientRecord& client = m_clients.at(static_cast<std::size_t>(first));
  plan::PlanEntry suggestion;
  // The suggestion takes the MAC from the client's request, but its address, mask and gateway come
  // from the dialog's fields.
  suggestion.mac = client.message.hardwareAddress();
  // The name the device gives itself, when a plan may hold it as it is.
  if (std::string hostName = client.summary().hostName; !plan::FindWrongPlanName(hostName)) {
    suggestion.name = std::move(hostName);
  }
  suggestion.ip = server::GetIpValue(*m_clientIp);
  suggestion.mask = server::GetIpValue(*m_subnetMask);
  // A zero gateway is left out of the suggestion.
  if (const net::Ipv4Address gateway = server::GetIpValue(*m_gateway); !gateway.IsZero()) suggestion.gateway = gateway;
  // Guarantees the window exists before AddDevice is called on it.
  ShowRelationList();
  m_relationWnd->AddDevice(suggestion);
}

void CTarnwickDlg::LoadWriteOptions() {
  const settings::WriteDefaults stored = settings::LoadWriteDefaults(m_iniPath, m_options.files);
  // Reset first, so a value rejected below leaves its part empty rather than keeping an older one.
  m_writeNameService = {};
  // A value that was not written by the dialog (edited by hand) and is not
  // valid is left out, and said once; the dialog shows it to be put right.
  const auto ignored = [](settings::SettingsKey key, const std::string& why) {
    std::fprintf(stderr, "Tarnwick: [%s] %s ignored: %s\n", key.section, key.name, why.c_str());
  };
  // The DNS servers are checked twice: first whether they parse, then whether they are right as a
  // name service, with an empty domain.
  if (const auto servers = plan::ParseDnsServers(stored.dns); !servers) {
    ignored(settings::kDnsKey, plan::DnsServersFormSentence(stored.dns));
  } else if (const auto wrong = plan::FindWrongNameService(*servers, {})) {
    ignored(settings::kDnsKey, *wrong);
  } else {
    m_writeNameService.servers = *servers;
  }
  // The domain is checked alone, so a bad DNS value does not drop a good domain, and the reverse.
  if (const auto wrong = plan::FindWrongNameService({}, stored.domain)) {
    ignored(settings::kDomainKey, *wrong);
  } else {
    m_writeNameService.domain = stored.domain;
  }
}

wire::NameService CTarnwickDlg::NameServiceFor(const wire::MacAddress& mac) const {
  // Each part is replaced separately: a listed device with only a domain gets the default servers
  // and its own domain.
  wire::NameService handed = m_writeNameService;
  if (const auto row = m_relations.Find(mac)) {
    const plan::PlanEntry& entry = m_relations.entries()[*row];
    if (!entry.dns.empty()) handed.servers = entry.dns;
    if (!entry.domain.empty()) handed.domain = entry.domain;
  }
  return handed;
}

void CTarnwickDlg::OnWriteOptions() {
  // The dialog opens with the stored values, not the in-memory ones, so a rejected hand edit is
  // shown to be put right.
  WriteOptionsDialog options(
      m_title + QStringLiteral(" - Write options"),
      settings::LoadWriteDefaults(m_iniPath, m_options.files),
      [this](const wire::NameService& chosen) -> std::optional<std::string> {
        const settings::WriteDefaults kept{plan::DnsServersText(chosen.servers), chosen.domain};
        // On a failed save, the returned message goes to the dialog and m_writeNameService keeps
        // its old value.
        if (!settings::SaveWriteDefaults(m_iniPath, kept, m_options.files)) {
          return "The Write options could not be saved to " + m_iniPath.string() +
                 "; the file is left as it was, and Write goes on with the options it had.";
        }
        // Updated only after a successful save; the next Write uses it without reading the file
        // again.
        m_writeNameService = chosen;
        return std::nullopt;
      },
      this);
  options.exec();
}

std::optional<net::Ipv4Address> CTarnwickDlg::KnownAddress(std::size_t row) const {
  // Sources in order: an address written this session, the relation entry when its state is
  // assigned, the client record's listed address, and otherwise none.
  if (row >= m_clients.size()) return std::nullopt;
  const server::ClientRecord& record = m_clients.at(row);
  const wire::MacAddress mac = record.message.hardwareAddress();
  if (const auto written = m_writtenAddress.find(mac); written != m_writtenAddress.end()) return written->second;
  if (const auto listed = m_relations.Find(mac);
      listed && m_relations.state(*listed).kind == plan::RelationState::Kind::kAssigned) {
    return m_relations.entries()[*listed].ip;
  }
  if (!record.listedAddress.IsZero()) return record.listedAddress;
  return std::nullopt;
}

void CTarnwickDlg::OnAddressSource(enip::AddressMethod method) {
  const int first = m_clientList->FirstSelectedRow();
  const auto address = first < 0 ? std::nullopt : KnownAddress(static_cast<std::size_t>(first));
  // Runs only when the row has a known address and the runner exists.
  if (!address || !m_addressSource) return;  // the entries are disabled then
  m_addressSource->Start(this, m_clients.at(static_cast<std::size_t>(first)).message.hardwareAddress(), *address,
                         method);
}

void CTarnwickDlg::SetAutoAnswer(bool on) {
  m_autoAnswer = on;
  // Stored at once; the answers start or stop on the next tick through KeepAnswersCurrent.
  settings::SaveAutoAnswer(m_iniPath, on, m_options.files);
}

void CTarnwickDlg::OnWriteOutcome(const server::WriteOutcome& outcome) {
  std::string problems;
  const auto note = [&problems](const std::optional<std::string>& problem) {
    // Collects each failed step's text, one per line, so two failures give two lines.
    if (problem) problems += (problems.empty() ? "" : "\n") + *problem;
  };
  const std::optional<net::Ipv4Address> gateway =
      outcome.gateway.IsZero() ? std::nullopt : std::optional<net::Ipv4Address>(outcome.gateway);
  const plan::DeviceNames names = NamesOf(outcome.mac);
  // Every outcome is written to the history, failed or not, with "assigned" or the failure's text.
  note(m_history.Append({HistoryTime(), "write", wire::FormatMac(outcome.mac), net::Ipv4Text(outcome.ip),
                         net::Ipv4Text(outcome.mask), gateway ? net::Ipv4Text(*gateway) : std::string(),
                         outcome.failure ? plan::FailedText(*outcome.failure) : "assigned", names.maker,
                         names.hostName, names.vendorClass}));
  if (outcome.assigned) {
    // Only an assigned outcome is recorded in the book, stamped by the options' clock; the list
    // repaints so its marks follow.
    note(m_relations.RecordAssignment(
        {outcome.mac, outcome.ip, outcome.mask, gateway, {}, std::nullopt, outcome.nameService.servers,
         outcome.nameService.domain},
        m_options.clock()));
    m_clientList->InvalidateAll();
    // "New IP Assigned" stays as it is; an EtherNet/IP device is offered to keep it.
    m_writtenAddress[outcome.mac] = outcome.ip;
    if (m_addressSource) m_addressSource->OfferAfterWrite(outcome.mac, outcome.ip);
  }
  if (problems.empty()) return;
  // The message area belongs to Write; the relation window shows what went wrong here.
  std::fprintf(stderr, "Tarnwick: %s\n", problems.c_str());
  // The problems reach the relation window's status only when it is open; stderr gets them always.
  if (m_relationWnd != nullptr) m_relationWnd->status()->setText(QString::fromStdString(problems));
}

plan::DeviceNames CTarnwickDlg::NamesOf(const wire::MacAddress& mac) const {
  plan::DeviceNames names;
  // The maker comes from the MAC alone; the host name and vendor class need a client record, and
  // otherwise stay empty.
  if (const auto maker = m_options.makerOf(mac)) names.maker = net::DisplayText(*maker);
  if (const server::ClientRecord* record = m_clients.FindClient(mac)) {
    const wire::RequestSummary summary = record->summary();
    names.hostName = wire::HostNameText(summary);
    names.vendorClass = wire::VendorClassText(summary);
  }
  return names;
}

QString CTarnwickDlg::RelationNote(const wire::MacAddress& mac) const {
  // Unlisted devices get an empty tool tip.
  const auto row = m_relations.Find(mac);
  if (!row) return {};
  const plan::PlanEntry& entry = m_relations.entries()[*row];
  QString note = QStringLiteral("In the relation list");
  if (!entry.name.empty()) note += QStringLiteral(": ") + QString::fromStdString(entry.name);
  return note + QStringLiteral(" (%1, %2)").arg(QString::fromStdString(net::Ipv4Text(entry.ip)),
                                               QString::fromStdString(plan::StateText(m_relations.state(*row))));
}

void CTarnwickDlg::timerEvent(QTimerEvent* event) {
  // Only this dialog's tick reaches Dispatch; any other timer goes to QDialog.
  if (m_timerId != 0 && event->timerId() == m_timerId) {
    Dispatch(Event::Timer);
    return;
  }
  QDialog::timerEvent(event);
}

void CTarnwickDlg::keyPressEvent(QKeyEvent* event) {
  // A focused button takes Enter itself. Anywhere else Enter does nothing: a
  // stray Enter in an address field must neither send nor close.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Accepting here stops QDialog from turning Enter into its default button's click.
    event->accept();
    return;
  }
  // Escape in a filter that holds text empties it; otherwise it ends the dialog as always.
  if (event->key() == Qt::Key_Escape && m_clientFilter != nullptr && m_clientFilter->hasFocus() &&
      !m_clientFilter->text().isEmpty()) {
    m_clientFilter->clear();
    event->accept();
    return;
  }
  // Everything else, including Escape in an empty filter or in another control, gets QDialog's
  // handling, where Escape rejects the dialog.
  QDialog::keyPressEvent(event);
}

void CTarnwickDlg::contextMenuEvent(QContextMenuEvent* event) {
  // There is no menu before OnInitDialog, so a right click then does nothing.
  if (m_systemMenu == nullptr || m_systemMenu->isEmpty()) return;
  // The action's data is the command number set when the menu was built.
  if (QAction* chosen = m_systemMenu->exec(event->globalPos())) OnSysCommand(chosen->data().toUInt(), 0);
}

// These references are valid only once DoDataExchange has bound the controls.
server::IpAddressControl& CTarnwickDlg::serverIp() { return *m_serverIp; }
server::IpAddressControl& CTarnwickDlg::clientIp() { return *m_clientIp; }
server::IpAddressControl& CTarnwickDlg::subnetMask() { return *m_subnetMask; }
server::IpAddressControl& CTarnwickDlg::gateway() { return *m_gateway; }

std::string CTarnwickDlg::SelectedAdapterText() const { return m_adapterCombo->SelectedText(); }

std::string CTarnwickDlg::SelectedMacText() const { return m_selectedMac->text().toStdString(); }

void CTarnwickDlg::SetMessageText(const std::string& text) {
  // The message text is replaced; the warning lines are kept and shown after it.
  m_messageText = QString::fromStdString(text);
  ShowMessageArea();
}

void CTarnwickDlg::AddWarningLine(const std::string& line) {
  m_warningLines.append(QString::fromStdString(line));
  ShowMessageArea();
}

void CTarnwickDlg::ShowMessageArea() {
  // The warnings come after whatever the text is, never in its place.
  QStringList lines;
  // An empty message shows the warnings alone, with no leading blank line.
  if (!m_messageText.isEmpty()) lines.append(m_messageText);
  lines.append(m_warningLines);
  // A message of "Sent" with one warning shows as "Sent", then the warning on the next line.
  m_message->setPlainText(lines.join(QLatin1Char('\n')));
}

bool CTarnwickDlg::StartTickTimer() {
  m_timerId = startTimer(kTickMilliseconds);
  // startTimer returns 0 on failure, so false means no tick will come.
  return m_timerId != 0;
}

void CTarnwickDlg::StopTickTimer() {
  // Zeroing the id afterwards makes a second stop harmless and keeps stray timer events from being
  // dispatched.
  if (m_timerId != 0) killTimer(m_timerId);
  m_timerId = 0;
}

void CTarnwickDlg::ShowMessageBox(const std::string& text) {
  QMessageBox box(QMessageBox::Warning, m_title, QString::fromStdString(text), QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("messageBox"));
  // Plain text also keeps characters such as '<' from being read as markup.
  box.setTextFormat(Qt::PlainText);  // a second line may name another program: never markup
  box.exec();
}

bool CTarnwickDlg::AskYesNo(const std::string& text) {
  QMessageBox box(QMessageBox::Question, m_title, QString::fromStdString(text), QMessageBox::Yes | QMessageBox::No,
                  this);
  box.setObjectName(QStringLiteral("questionBox"));
  // No is the default, so a stray Enter answers no.
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

// Unlike OnBnClickedOk, this closes without saving the address fields.
void CTarnwickDlg::EndDialogWithOk() { accept(); }

void CTarnwickDlg::SetBusyCursor(bool busy) {
  if (busy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Each busy call pushes a wait cursor and counts it; nested calls stack.
    ++m_busyDepth;
  } else if (m_busyDepth > 0) {
    QApplication::restoreOverrideCursor();
    --m_busyDepth;
  }
}

void CTarnwickDlg::DispatchPaintOnly() {
  // repaint() paints at once and runs no timers or input, unlike processEvents.
  m_message->repaint();
  repaint();
}

}  // namespace tarnwick::ui
