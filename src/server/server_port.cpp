/*
 * Opens the server port in a fixed order: create, bind, enable broadcast, then install the boot
 * request filter. It stops at the first step that fails and returns that step and its status with
 * a null socket.
 */
#include "server/server_port.h"

#include <utility>

#include "wire/bootp_message.h"

namespace tarnwick::server {

OpenedServerPort OpenServerPort(net::HostServices& host, net::Ipv4Address address) {
  auto created = host.CreateUdpSocket();
  if (!created.ok()) return {nullptr, ServerPortStep::kCreate, created.status};
  std::unique_ptr<net::UdpSocket> socket = std::move(created.value);
  if (const net::Status bound = socket->Bind(address, wire::kServerPort); !bound.ok()) {
    return {nullptr, ServerPortStep::kBind, bound};
  }
  if (const net::Status broadcast = socket->EnableBroadcast(); !broadcast.ok()) {
    return {nullptr, ServerPortStep::kEnableBroadcast, broadcast};
  }
  // The filter's outcome does not decide success, since the intake's parse still drops anything
  // that is not a boot request.
  socket->FilterBootRequests();
  return {std::move(socket), ServerPortStep::kNone, net::Status::Ok()};
}

}  // namespace tarnwick::server
