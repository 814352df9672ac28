#pragma once

#include <memory>

#include "net/host_services.h"
#include "net/ipv4.h"

namespace tarnwick::server {

// The step of opening the server port that failed.
enum class ServerPortStep { kNone, kCreate, kBind, kEnableBroadcast };

struct OpenedServerPort {
  std::unique_ptr<net::UdpSocket> socket;  // null when a step failed
  ServerPortStep failedStep = ServerPortStep::kNone;
  net::Status status;  // the failed step's
  bool ok() const { return socket != nullptr; }
};

// Port 67 of the adapter that holds `address`, as every listener of ours
// opens it: created, bound there, broadcasts allowed, and only boot requests
// let through where the platform can filter (the intake checks them anyway).
OpenedServerPort OpenServerPort(net::HostServices& host, net::Ipv4Address address);

}  // namespace tarnwick::server
