/*
 * Keeps the list of BOOTP/DHCP clients seen, one row per MAC. Both intake paths end in Store.
 * Store updates the row of a known MAC in place, and for a new MAC it appends a row until capacity
 * is reached. records_ holds the rows in order of first request, and rowByMac_ maps a MAC key to
 * its row index, so the two change together, as ClearClients shows. An optional observer hears
 * before and after each append and clear, and after each update. ClientCellText and
 * SelectedMacText turn rows into text for the view.
 */
#include "server/client_table.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <utility>

namespace tarnwick::server {

std::string ClientCellText(const ClientRecord& record, int column) {
  char text[32];
  switch (column) {
    case kColumnMac:
      return wire::FormatMac(record.message.hardwareAddress());
    case kColumnIp:
      return record.listedAddress.IsZero() ? "N/A" : net::Ipv4Text(record.listedAddress);
    case kColumnCount:
      std::snprintf(text, sizeof text, "%d", record.requestCount);
      return text;
    case kColumnTime:
      std::snprintf(text, sizeof text, "%02u:%2u:%02u", unsigned{record.requestHour}, unsigned{record.requestMinute},
                    unsigned{record.requestSecond});
      return text;
    case kColumnKind:
      return wire::RequestKindName(wire::KindOf(record.options));
    case kColumnHostName:
      return wire::HostNameText(record.summary());
    case kColumnVendorClass:
      return wire::VendorClassText(record.summary());
    default:
      return {};
  }
}

ClientTable::ClientTable(net::HostServices& host, Clock clock, std::size_t capacity)
    : host_(host), clock_(std::move(clock)), capacity_(capacity) {}

// Packs the MAC bytes in order, each shifted in below the last, so the first byte ends up most
// significant and distinct MACs give distinct keys.
std::uint64_t ClientTable::Key(const wire::MacAddress& mac) {
  std::uint64_t key = 0;
  for (auto b : mac) key = (key << 8) | b;
  return key;
}

ClientIntake ClientTable::AddOrUpdateClient(const wire::BootRequest& request) {
  wire::BootpMessage message = request.header();
  message.set_op(wire::kBootReply);  // the template of its reply
  return Store(message, request.bytes(), request.options(), request.arrival());
}

// With no datagram, options or arrival, the record keeps empty ones, so its request() reads only
// the message's 300 bytes.
ClientIntake ClientTable::AddOrUpdateClient(const wire::BootpMessage& request) { return Store(request, {}, {}, {}); }

ClientIntake ClientTable::Store(const wire::BootpMessage& request, std::span<const std::uint8_t> datagram,
                                const wire::DhcpOptions& options, const net::Arrival& arrival) {
  const auto found = rowByMac_.find(Key(request.hardwareAddress()));
  if (found == rowByMac_.end() && records_.size() >= capacity_) {
    // std::exchange sets the flag and returns its old value. The first new MAC refused after a
    // clear gets kListFull, and each later one gets kRefused, so a full list can be reported once.
    return std::exchange(refusedSinceClear_, true) ? ClientIntake::kRefused : ClientIntake::kListFull;
  }
  net::Ipv4Address listed = request.ciaddr();
  // The ARP lookup runs for repeat requests too, so a listed address can appear once the host's
  // cache learns the MAC.
  if (listed.IsZero()) FillAddressFromArpCache(request, listed);
  const plan::TimeOfDay now = clock_();
  if (found != rowByMac_.end()) {
    ClientRecord& record = records_[found->second];
    // Stops at the largest count instead of wrapping (months of requests at the full rate).
    if (record.requestCount < std::numeric_limits<std::int32_t>::max()) ++record.requestCount;
    record.message = request;  // the time of the first request stays
    // As below: only a datagram longer than the message is kept beside it.
    if (datagram.size() > wire::BootpMessage::kSize) {
      record.datagram.assign(datagram.begin(), datagram.end());
    } else {
      record.datagram.clear();
    }
    record.listedAddress = listed;
    record.arrival = arrival;
    record.options = options;
    // An update is reported only after the row has changed. Appends get a call before and after,
    // so a view can insert the row.
    if (observer_) observer_->ClientUpdated(found->second);
    return ClientIntake::kUpdated;
  }
  const std::size_t row = records_.size();
  if (observer_) observer_->BeforeClientAppended(row);
  // The usual 300 bytes are `request` already; only a longer datagram is kept beside it.
  const auto longer = datagram.size() > wire::BootpMessage::kSize ? datagram : std::span<const std::uint8_t>();
  // The count starts at 1, and the time of day is written only here. The row index equals the old
  // size, so the map entry added next points at this record.
  records_.push_back(ClientRecord{request, {longer.begin(), longer.end()}, listed, arrival, 1, now.hour, now.minute,
                                  now.second, options});
  rowByMac_.emplace(Key(request.hardwareAddress()), row);
  if (observer_) observer_->AfterClientAppended(row);
  return ClientIntake::kAdded;
}

const ClientRecord* ClientTable::FindClient(const wire::MacAddress& mac) const {
  const auto found = rowByMac_.find(Key(mac));
  // The pointer is into the deque, which stays valid across appends; ClearClients ends it.
  return found == rowByMac_.end() ? nullptr : &records_[found->second];
}

void ClientTable::ClearClients() {
  if (observer_) observer_->BeforeClientsCleared();
  rowByMac_.clear();
  records_.clear();
  // Re-arms the one-time kListFull report.
  refusedSinceClear_ = false;
  if (observer_) observer_->AfterClientsCleared();
}

void ClientTable::FillAddressFromArpCache(const wire::BootpMessage& request, net::Ipv4Address& address) {
  const auto table = host_.GetArpTable();
  if (!table.ok()) return;
  const wire::MacAddress mac = request.hardwareAddress();
  // Compares the MAC's bytes with the start of each entry's physical address, and the first
  // matching entry wins.
  const auto match = std::find_if(table.value.begin(), table.value.end(), [&](const net::ArpEntry& entry) {
    return std::equal(mac.begin(), mac.end(), entry.physicalAddress.begin());
  });
  if (match != table.value.end()) address = match->address;
}

std::optional<std::string> SelectedMacText(const ClientTable& table, std::span<const std::size_t> selectedRows) {
  // Takes the lowest row number whatever order the selection lists. A row beyond the table gives
  // nothing, as if no row were selected.
  const auto first = std::min_element(selectedRows.begin(), selectedRows.end());
  if (first == selectedRows.end() || *first >= table.size()) return std::nullopt;
  return wire::FormatMac(table.at(*first).message.hardwareAddress());
}

}  // namespace tarnwick::server
