#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "net/host_services.h"
#include "net/nic_util.h"
#include "server/address_assignment.h"
#include "server/client_table.h"
#include "support/fake_dialog.h"
#include "server/request_listener.h"

namespace tarnwick::testing {

// Tarnwick without its window: the Linux host services, the adapter
// catalogue, the client table, the listener and the assignment, wired to a
// fake dialog. Make it and call it only from inside the server namespace
// (NetNamespace::Run): its sockets and probes belong to the namespace they
// were made in.
class ServerSession {
 public:
  // The Linux host services, counting the ARP probes of the check after a Write.
  class ProbeCountingHost final : public net::HostServices {
   public:
    explicit ProbeCountingHost(std::unique_ptr<net::HostServices> inner) : inner_(std::move(inner)) {}
    int probes() const { return probes_; }

    net::Status StartSocketLibrary() override { return inner_->StartSocketLibrary(); }
    void ReleaseSocketLibrary() override { inner_->ReleaseSocketLibrary(); }
    net::Result<std::vector<net::AdapterInfo>> GetAdapters() override { return inner_->GetAdapters(); }
    net::Result<std::vector<net::AddressRow>> GetAddressTable() override { return inner_->GetAddressTable(); }
    net::Result<std::vector<net::ArpEntry>> GetArpTable() override { return inner_->GetArpTable(); }
    net::Result<std::unique_ptr<net::UdpSocket>> CreateUdpSocket() override { return inner_->CreateUdpSocket(); }
    net::Result<net::ArpAnswer> ProbeArp(net::Ipv4Address destination, net::Ipv4Address source,
                                         std::chrono::milliseconds timeout) override {
      // The check after a Write; not the short look whether the address is taken.
      if (timeout >= net::kArpAnswerTime) ++probes_;
      return inner_->ProbeArp(destination, source, timeout);
    }
    net::Result<std::vector<net::PortHolder>> FindUdpPortHolders(net::Ipv4Address address,
                                                                std::uint16_t port) override {
      return inner_->FindUdpPortHolders(address, port);
    }
    net::PortRefusal PortRefusalMeaning() const override { return inner_->PortRefusalMeaning(); }

   private:
    std::unique_ptr<net::HostServices> inner_;
    int probes_ = 0;
  };

  ServerSession();

  // Builds the catalogue, selects the adapter of `link` as the dialog does
  // (its address into the server field, then a restart) and runs the first
  // tick, which binds the socket. False when the catalogue does not list the link.
  bool Start(const std::string& link);

  void Tick() { listener.Tick(); }
  // Ticks every 100 ms until `done` holds; false after `timeout`.
  bool TickUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

  // Fills the dialog's fields and presses "Write".
  void Write(const std::string& mac, const std::string& address, const std::string& mask,
             const std::string& gateway);

  std::unique_ptr<ProbeCountingHost> host;
  net::CNICUtil nics;
  server::ClientTable table;
  FakeDialog dialog;
  server::RequestListener listener;
  server::AddressAssignment assignment;
};

}  // namespace tarnwick::testing
