#include "cli/request_monitor.h"

#include <array>
#include <cstdio>

#include "server/request_listener.h"
#include "wire/boot_request.h"
#include "wire/request_kind.h"

namespace tarnwick::cli {

RequestMonitor::RequestMonitor(net::HostServices& host, bootp::ClientTable::Clock clock)
    : host_(host), clock_(clock), table_(host, clock), rivals_(host) {}

net::Result<std::unique_ptr<net::UdpSocket>> OpenServerPort(net::HostServices& host,
                                                             net::Ipv4Address adapterAddress) {
  using Socket = std::unique_ptr<net::UdpSocket>;
  auto created = host.CreateUdpSocket();
  if (!created.ok()) return created;
  Socket socket = std::move(created.value);
  if (const net::Status bound = socket->Bind(adapterAddress, bootp::kServerPort); !bound.ok()) {
    return net::Failure<Socket>(bound);
  }
  if (const net::Status broadcast = socket->EnableBroadcast(); !broadcast.ok()) return net::Failure<Socket>(broadcast);
  socket->FilterBootRequests();  // as the dialog's; without it the intake check drops the rest
  return net::Success(std::move(socket));
}

net::Status RequestMonitor::Open(net::Ipv4Address adapterAddress) {
  socket_.reset();
  auto opened = OpenServerPort(host_, adapterAddress);
  if (!opened.ok()) return opened.status;
  socket_ = std::move(opened.value);
  address_ = adapterAddress;
  rivals_.Forget();
  return net::Status::Ok();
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
  if (const auto rival = rivals_.Notice(*parsed, address_); rival && rivalSeen_) rivalSeen_(*rival);
  const bootp::ClientRecord* record = table_.FindClient(parsed->mac());
  const bootp::TimeOfDay now = clock_();

  char time[24];
  std::snprintf(time, sizeof time, "%02u:%02u:%02u", unsigned{now.hour}, unsigned{now.minute}, unsigned{now.second});
  return net::Success(Line(std::string(time) + " " + bootp::FormatMac(parsed->mac()) + " " +
                           bootp::RequestKindName(parsed->kind()) + " " +
                           std::to_string(record ? record->requestCount : 0)));
}

}  // namespace tarnwick::cli
