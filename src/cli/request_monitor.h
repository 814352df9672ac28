#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cli/listen_report.h"
#include "net/host_services.h"
#include "server/client_table.h"
#include "server/rival_servers.h"

namespace tarnwick::cli {

// Port 67 of one adapter, opened as the dialog's listener opens it, and the
// requests arriving there counted per MAC as the dialog's client table
// counts them.
class RequestMonitor {
 public:
  RequestMonitor(net::HostServices& host, server::ClientTable::Clock clock);

  // Creates the socket, binds it to the adapter's address and port 67 and
  // allows broadcasts. The failed step's status otherwise.
  net::Status Open(net::Ipv4Address adapterAddress);

  // Waits up to `timeout` for a datagram and reads one. What to print of a
  // request (its maker from the registry, what it says of itself, its count
  // since the start); nothing for a timeout or a datagram that is not a
  // request. A failed wait is returned as such.
  net::Result<std::optional<HeardRequest>> Next(std::chrono::microseconds timeout);

  // Called during Next with another DHCP server that a request names, once
  // per server (RivalServers).
  void SetRivalObserver(std::function<void(const server::RivalServer&)> observer) { rivalSeen_ = std::move(observer); }

 private:
  net::HostServices& host_;
  server::ClientTable::Clock clock_;
  server::ClientTable table_;
  std::unique_ptr<net::UdpSocket> socket_;
  net::Ipv4Address address_;  // ours: where the socket is bound
  server::RivalServers rivals_;
  std::function<void(const server::RivalServer&)> rivalSeen_;
};

}  // namespace tarnwick::cli
