/*
 * Turns datagrams arriving at port 67 of one adapter into printable HeardRequest records. Open
 * binds the socket; Next then waits, reads one datagram, parses it as a boot request, records it
 * in the client table and shows it to the rival tracker, and only then builds the record. Next
 * fails with kInvalidArgument until a socket exists. A timeout, a failed or empty read and a
 * datagram that does not parse all give an empty optional rather than an error, so a caller just
 * keeps looping.
 */
#include "cli/request_monitor.h"

#include <array>

#include "maker/maker.h"
#include "net/display_text.h"
#include "plan/time_of_day.h"
#include "server/request_listener.h"
#include "server/server_port.h"
#include "wire/boot_request.h"
#include "wire/request_kind.h"
#include "wire/request_summary.h"

namespace tarnwick::cli {

RequestMonitor::RequestMonitor(net::HostServices& host, server::ClientTable::Clock clock)
    : host_(host), clock_(clock), table_(host, clock), rivals_(host) {}

net::Status RequestMonitor::Open(net::Ipv4Address adapterAddress) {
  // The previous socket is destroyed before the new one is opened, so a reopen never holds two
  // sockets at once.
  socket_.reset();
  server::OpenedServerPort opened = server::OpenServerPort(host_, adapterAddress);
  socket_ = std::move(opened.socket);
  if (!opened.status.ok()) return opened.status;
  // Only a successful open records the bound address and clears what rivals_ remembers; a failed
  // one returns before either.
  address_ = adapterAddress;
  rivals_.Forget();
  return net::Status::Ok();
}

net::Result<std::optional<HeardRequest>> RequestMonitor::Next(std::chrono::microseconds timeout) {
  using Heard = std::optional<HeardRequest>;
  if (!socket_) return net::Failure<Heard>("listen", net::ErrorKind::kInvalidArgument);
  const auto readable = socket_->WaitReadable(timeout);
  if (!readable.ok()) return net::Failure<Heard>(readable.status);
  if (!readable.value) return net::Success(Heard());

  std::array<std::uint8_t, server::RequestListener::kReceiveBufferSize> buffer{};
  const auto received = socket_->Receive(buffer);
  // A failed read counts as nothing heard, unlike a failed wait, which is returned to the caller.
  if (!received.ok() || received.value.size == 0) return net::Success(Heard());
  const auto datagram = std::span<const std::uint8_t>(buffer).first(received.value.size);
  const std::optional<wire::BootRequest> parsed = wire::ParseBootRequest(datagram, received.value.arrival);
  if (!parsed) return net::Success(Heard());

  // The table is updated before FindClient below, so the count read there already includes this
  // request.
  table_.AddOrUpdateClient(*parsed);  // stored as the dialog stores it
  if (const auto rival = rivals_.Notice(*parsed, address_); rival && rivalSeen_) rivalSeen_(*rival);
  const server::ClientRecord* record = table_.FindClient(parsed->mac());
  const wire::RequestSummary summary = wire::SummarizeRequest(*parsed);
  HeardRequest heard;
  heard.time = clock_();
  heard.mac = parsed->mac();
  if (const auto maker = maker::MakerOf(heard.mac)) heard.maker = net::DisplayText(*maker);
  heard.kind = wire::KindText(summary);
  if (!summary.hostName.empty()) heard.hostName = wire::HostNameText(summary);
  if (!summary.vendorClass.empty()) heard.vendorClass = wire::VendorClassText(summary);
  // No record found gives a count of 0.
  heard.requestCount = record ? record->requestCount : 0;
  return net::Success(Heard(std::move(heard)));
}

}  // namespace tarnwick::cli
