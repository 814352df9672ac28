#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "enip/messages.h"
#include "net/host_services.h"

namespace tarnwick::enip {

// ListIdentity to one device on UDP 44818, from an ephemeral port of this
// process (no right, no helper). Sent first, read last: the answer arrives
// while the session does its work.
class IdentityProbe {
 public:
  // Sends the request; a probe that could not be sent simply finds nothing.
  IdentityProbe(net::HostServices& host, net::Ipv4Address device, const SenderContext& context);

  // The device's identity, waiting at most `timeout` for it. Datagrams that
  // are no ListIdentity reply carrying our sender context are passed over.
  std::optional<Identity> Collect(std::chrono::milliseconds timeout);

 private:
  net::Ipv4Address device_;
  std::unique_ptr<net::UdpSocket> socket_;
  SenderContext context_;
};

}  // namespace tarnwick::enip
