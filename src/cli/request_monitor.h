#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "net/host_services.h"
#include "server/client_table.h"

namespace tarnwick::cli {

// Port 67 of one adapter, opened as the dialog's listener opens it, and the
// requests arriving there counted per MAC as the dialog's client table
// counts them.
class RequestMonitor {
 public:
  RequestMonitor(net::HostServices& host, bootp::ClientTable::Clock clock);

  // Creates the socket, binds it to the adapter's address and port 67 and
  // allows broadcasts. The failed step's status otherwise.
  net::Status Open(net::Ipv4Address adapterAddress);

  // Waits up to `timeout` for a datagram and reads one. The line to print for
  // a request: "HH:MM:SS <mac> BOOTP|DHCP <count>"; nothing for a timeout or
  // a datagram that is not a request. A failed wait is returned as such.
  net::Result<std::optional<std::string>> Next(std::chrono::microseconds timeout);

 private:
  net::HostServices& host_;
  bootp::ClientTable::Clock clock_;
  bootp::ClientTable table_;
  std::unique_ptr<net::UdpSocket> socket_;
};

}  // namespace tarnwick::cli
