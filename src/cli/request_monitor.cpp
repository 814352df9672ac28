#include "cli/request_monitor.h"

#include <array>
#include <cstdio>

#include "maker/maker.h"
#include "net/display_text.h"
#include "server/request_listener.h"
#include "wire/boot_request.h"
#include "wire/request_kind.h"
#include "wire/request_summary.h"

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

net::Result<std::optional<HeardRequest>> RequestMonitor::Next(std::chrono::microseconds timeout) {
  using Heard = std::optional<HeardRequest>;
  if (!socket_) return net::Failure<Heard>("listen", net::ErrorKind::kInvalidArgument);
  const auto readable = socket_->WaitReadable(timeout);
  if (!readable.ok()) return net::Failure<Heard>(readable.status);
  if (!readable.value) return net::Success(Heard());

  std::array<std::uint8_t, bootp::RequestListener::kReceiveBufferSize> buffer{};
  const auto received = socket_->Receive(buffer);
  if (!received.ok() || received.value.size == 0) return net::Success(Heard());
  const auto datagram = std::span<const std::uint8_t>(buffer).first(received.value.size);
  const std::optional<bootp::BootRequest> parsed = bootp::ParseBootRequest(datagram, received.value.arrival);
  if (!parsed) return net::Success(Heard());

  table_.AddOrUpdateClient(*parsed);  // stored as the dialog stores it
  if (const auto rival = rivals_.Notice(*parsed, address_); rival && rivalSeen_) rivalSeen_(*rival);
  const bootp::ClientRecord* record = table_.FindClient(parsed->mac());
  const bootp::RequestSummary summary = bootp::SummarizeRequest(*parsed);
  HeardRequest heard;
  heard.time = clock_();
  heard.mac = parsed->mac();
  if (const auto maker = maker::MakerOf(heard.mac)) heard.maker = net::DisplayText(*maker);
  heard.kind = bootp::KindText(summary);
  if (!summary.hostName.empty()) heard.hostName = bootp::HostNameText(summary);
  if (!summary.vendorClass.empty()) heard.vendorClass = bootp::VendorClassText(summary);
  heard.requestCount = record ? record->requestCount : 0;
  return net::Success(Heard(std::move(heard)));
}

}  // namespace tarnwick::cli
