#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "net/host_services.h"
#include "plan/time_of_day.h"
#include "wire/boot_request.h"
#include "wire/bootp_message.h"
#include "wire/request_summary.h"

namespace tarnwick::server {

struct ClientRecord {
  wire::BootpMessage message;  // latest request as the client sent it, op already 2
  // The same request, the whole datagram as it came (op 1), when it is longer
  // than `message`: a DHCP request's options often go on past 300 bytes, and
  // Write decides on all of them. Empty for the usual 300 bytes or fewer.
  std::vector<std::uint8_t> datagram;
  // What the "IP Address" column shows: the request's ciaddr, or when that is
  // 0 the address the ARP cache holds for the MAC (never written into the
  // message: a reply echoes only what the client itself claimed).
  net::Ipv4Address listedAddress;
  // Who sent the latest request, and to which address: where Write's reply may go.
  net::Arrival arrival;
  std::int32_t requestCount = 0;
  std::uint16_t requestHour = 0;
  std::uint16_t requestMinute = 0;
  std::uint16_t requestSecond = 0;
  // Its options, as read at intake (where they lie in `datagram`, or in
  // `message` when that is empty).
  wire::DhcpOptions options = {};

  // The latest request as it was read at intake, for Write to answer; it
  // refers to this record's bytes, which the next request replaces.
  wire::BootRequest request() const {
    return wire::BootRequest::Kept(datagram.empty() ? message.bytes() : std::span<const std::uint8_t>(datagram), message,
                             options, arrival);
  }
  // What its latest request says (kind, host name, vendor class...).
  wire::RequestSummary summary() const { return wire::SummarizeRequest(request()); }
};

// The columns of the client list: the four of the table, then what the
// device tells of itself.
enum ClientColumn : int {
  kColumnMac = 0,
  kColumnIp = 1,
  kColumnCount = 2,
  kColumnTime = 3,
  kColumnMaker = 4,  // from the MAC's prefix: the view looks it up (the maker layer)
  kColumnKind = 5,
  kColumnHostName = 6,
  kColumnVendorClass = 7,
};
inline constexpr int kClientColumnCount = 8;

// The text of one cell; empty for a column that doesn't exist, and for the
// maker, which the view supplies.
std::string ClientCellText(const ClientRecord& record, int column);

// Told of every change, so a view can follow the rows.
class ClientTableObserver {
 public:
  virtual ~ClientTableObserver() = default;
  virtual void BeforeClientAppended(std::size_t row) = 0;
  virtual void AfterClientAppended(std::size_t row) = 0;
  virtual void ClientUpdated(std::size_t row) = 0;
  virtual void BeforeClientsCleared() = 0;
  virtual void AfterClientsCleared() = 0;
};

// What became of a request offered to the client table.
enum class ClientIntake {
  kAdded,      // a new row
  kUpdated,    // the row of a listed MAC
  kListFull,   // a new MAC refused, the first time since the last clear
  kRefused,    // a new MAC refused again
};

// The BOOTP clients seen since the last clear: one row per hardware address,
// in order of first request, at most `capacity` rows so that a flood of
// made-up MACs cannot use up the memory. Records live until the next clear.
class ClientTable {
 public:
  using Clock = std::function<plan::TimeOfDay()>;
  // Far above any real segment; about 4 MB of records.
  static constexpr std::size_t kDefaultCapacity = 10000;

  explicit ClientTable(net::HostServices& host, Clock clock = plan::LocalTimeOfDay,
                       std::size_t capacity = kDefaultCapacity);
  ClientTable(const ClientTable&) = delete;
  ClientTable& operator=(const ClientTable&) = delete;

  void SetObserver(ClientTableObserver* observer) { observer_ = observer; }

  // Takes an accepted request as read at intake, stored with op 2: a repeat
  // is counted, a new MAC gets a row while there is room. The listed address
  // is the request's ciaddr, or the ARP cache's address for the MAC when that
  // is 0. The whole datagram is kept beside the message when it is longer
  // than 300 bytes (Write decides on all of it).
  ClientIntake AddOrUpdateClient(const wire::BootRequest& request);
  // The same for a request of which only its first 300 bytes are known (op already 2).
  ClientIntake AddOrUpdateClient(const wire::BootpMessage& request);
  // The record of that hardware address, valid until the next clear; or null.
  const ClientRecord* FindClient(const wire::MacAddress& mac) const;
  void ClearClients();
  // Puts the address of the first ARP cache entry with the request's hardware
  // address into `address`; leaves it alone when the cache has none.
  void FillAddressFromArpCache(const wire::BootpMessage& request, net::Ipv4Address& address);

  std::size_t size() const { return records_.size(); }
  std::size_t capacity() const { return capacity_; }
  bool empty() const { return records_.empty(); }
  const ClientRecord& at(std::size_t row) const { return records_.at(row); }

 private:
  static std::uint64_t Key(const wire::MacAddress& mac);
  ClientIntake Store(const wire::BootpMessage& message, std::span<const std::uint8_t> datagram, const wire::DhcpOptions& options,
                     const net::Arrival& arrival);

  net::HostServices& host_;
  Clock clock_;
  ClientTableObserver* observer_ = nullptr;
  std::size_t capacity_;
  bool refusedSinceClear_ = false;
  std::deque<ClientRecord> records_;  // a deque keeps references valid on append
  std::unordered_map<std::uint64_t, std::size_t> rowByMac_;
};

// The text "Selected MAC:" takes when the list's selection changes: the MAC
// text of the first (lowest) selected row, or nothing when no row is
// selected, in which case the field keeps its text.
std::optional<std::string> SelectedMacText(const ClientTable& table, std::span<const std::size_t> selectedRows);

}  // namespace tarnwick::server
