#include "cli/request_monitor.h"

#include <array>

#include "plan/time_of_day.h"
#include "server/request_listener.h"
#include "server/server_port.h"
#include "wire/boot_request.h"
#include "wire/request_kind.h"

namespace tarnwick::cli {

RequestMonitor::RequestMonitor(net::HostServices& host, bootp::ClientTable::Clock clock)
    : host_(host), clock_(clock), table_(host, clock) {}

net::Status RequestMonitor::Open(net::Ipv4Address adapterAddress) {
  socket_.reset();
  bootp::OpenedServerPort opened = bootp::OpenServerPort(host_, adapterAddress);
  socket_ = std::move(opened.socket);
  return opened.status;
}

net::Result<std::optional<std::string>> RequestMonitor::Next(std::chrono::microseconds timeout) {
  using Line = std::optional<std::string>;
  if (!socket_) return net::Failure<Line>("listen", net::ErrorKind::kInvalidArgument);
  const auto readable = socket_->WaitReadable(timeout);
  if (!readable.ok()) return net::Failure<Line>(readable.status);
  if (!readable.value) return net::Success(Line());

  std::array<std::uint8_t, bootp::RequestListener::kReceiveBufferSize> buffer{};
  const auto received = socket_->Receive(buffer);
  if (!received.ok() || received.value.size == 0) return net::Success(Line());
  const auto datagram = std::span<const std::uint8_t>(buffer).first(received.value.size);
  const std::optional<bootp::BootRequest> parsed = bootp::ParseBootRequest(datagram, received.value.arrival);
  if (!parsed) return net::Success(Line());

  table_.AddOrUpdateClient(*parsed);  // stored as the dialog stores it
  const bootp::ClientRecord* record = table_.FindClient(parsed->mac());
  const bootp::TimeOfDay now = clock_();
  return net::Success(Line(bootp::TimeOfDayText(now) + " " + bootp::FormatMac(parsed->mac()) + " " +
                           bootp::RequestKindName(parsed->kind()) + " " +
                           std::to_string(record ? record->requestCount : 0)));
}

}  // namespace tarnwick::cli
