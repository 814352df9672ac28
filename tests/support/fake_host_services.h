#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "net/host_services.h"

namespace tarnwick::testing {

using net::Ipv4Address;

// A scriptable stand-in for the host's network services. Tests set the
// tables, deliver datagrams to the open socket, read what was sent, make any
// operation fail with an error kind, and say how ARP probes are answered.
class FakeHostServices final : public net::HostServices {
 public:
  enum class Op {
    StartSocketLibrary,
    GetAdapters,
    GetAddressTable,
    GetArpTable,
    CreateSocket,
    Bind,
    EnableBroadcast,
    WaitReadable,
    Receive,
    SendTo,
    FindPortHolders,
  };

  struct Sent {
    std::vector<std::uint8_t> bytes;
    Ipv4Address address;
    std::uint16_t port = 0;
  };

  struct SocketState {
    bool open = true;
    std::optional<Ipv4Address> boundAddress;
    std::uint16_t boundPort = 0;
    bool broadcast = false;
    // The host-side filter was asked for. The fake still delivers everything,
    // so the tests see what the program does where a host has no filter.
    bool bootRequestFilter = false;
    struct Incoming {
      std::vector<std::uint8_t> bytes;
      net::Arrival arrival;
    };
    std::deque<Incoming> incoming;
  };

  struct ArpProbe {
    Ipv4Address destination;
    Ipv4Address source;
    std::chrono::milliseconds timeout{};
  };
  // How one ARP probe is answered: a hardware address (and how many of its
  // bytes), or nothing (the probe times out), or a probe that can't run.
  struct ArpScript {
    std::optional<net::ArpAnswer> answer;
    net::ErrorKind failure = net::ErrorKind::kTimedOut;  // without an answer
    static ArpScript Answer(std::array<std::uint8_t, 6> mac, std::uint32_t length = 6);
    static ArpScript NoAnswer() { return {}; }
    static ArpScript Fail(net::ErrorKind kind) { return {std::nullopt, kind}; }
  };

  // --- what the host reports
  std::vector<net::AdapterInfo> adapters;
  std::vector<net::AddressRow> addressTable;
  std::vector<net::ArpEntry> arpTable;  // returned sorted by address, as the host does

  // Who FindUdpPortHolders reports, for every address and port; the calls are
  // recorded in portHolderQueries().
  std::vector<net::PortHolder> portHolders;
  struct PortQuery {
    Ipv4Address address;
    std::uint16_t port = 0;
  };
  const std::vector<PortQuery>& portHolderQueries() const { return portHolderQueries_; }

  // --- failures: an operation set here fails with that error kind until cleared
  void Fail(Op op, net::ErrorKind kind) { failures_[op] = kind; }
  void Succeed(Op op) { failures_.erase(op); }

  // How a client without an address asks: from 0.0.0.0:68 to 255.255.255.255.
  static net::Arrival ClientBroadcast() {
    return net::Arrival{Ipv4Address(), 68, Ipv4Address(255, 255, 255, 255), true};
  }
  // A datagram sent to the server's own address from `source` (a relay agent
  // from port 67, a client that holds an address from port 68).
  static net::Arrival UnicastFrom(Ipv4Address source, std::uint16_t port, Ipv4Address server) {
    return net::Arrival{source, port, server, false};
  }

  // --- datagrams: delivered to the newest open socket that is bound; false when there is none
  bool Deliver(std::vector<std::uint8_t> datagram, net::Arrival arrival = ClientBroadcast());
  // All sockets ever created, oldest first.
  const std::vector<std::shared_ptr<SocketState>>& sockets() const { return sockets_; }
  std::shared_ptr<SocketState> openSocket() const;
  const std::vector<Sent>& sent() const { return sent_; }

  // --- ARP probes: answered from the script, oldest first; when it runs out, by `arpDefault`
  std::deque<ArpScript> arpScript;
  ArpScript arpDefault = ArpScript::NoAnswer();
  // Answers by the probed address, before the script; for many devices at once.
  std::map<Ipv4Address, ArpScript> arpByDestination;
  const std::vector<ArpProbe>& arpProbes() const { return arpProbes_; }
  // Quick probes (a shorter time than net::kArpAnswerTime, as the check
  // whether an address is already in use) are kept apart: answered by
  // `quickArpAnswer` and listed in quickProbes(), never in arpProbes().
  ArpScript quickArpAnswer = ArpScript::NoAnswer();
  // When set, quick probes fail with this kind instead (the check itself failed).
  net::ErrorKind quickArpFailure = net::ErrorKind::kNone;
  // What MaxArpProbesAtOnce reports.
  std::size_t maxArpProbesAtOnce = net::kDefaultArpProbesAtOnce;
  // What PortRefusalMeaning reports.
  net::PortRefusal portRefusal = net::PortRefusal::kMissingRight;
  const std::vector<ArpProbe>& quickProbes() const { return quickProbes_; }

  // --- UDP answers: called with each datagram sent; what it returns arrives
  // at the socket that sent it (a device answering ListIdentity).
  std::function<std::optional<std::vector<std::uint8_t>>(const Sent&)> udpAnswer;

  // --- TCP: a connect to an address listed here reaches that peer; to any
  // other address it times out (nothing answers there).
  struct TcpPeer {
    net::ErrorKind connectFailure = net::ErrorKind::kNone;  // kConnectionRefused: nothing listens
    // What the peer sends back for each piece it receives; empty: nothing.
    std::function<std::vector<std::uint8_t>(std::span<const std::uint8_t>)> answer;
    bool closeAfterAnswer = false;  // closes the connection once it answered
    std::size_t chunk = SIZE_MAX;   // Receive hands out at most this many bytes at a time
  };
  std::map<Ipv4Address, TcpPeer> tcpPeers;
  struct TcpCall {
    const char* call;  // "connect", "send", "receive"
    Ipv4Address address;
    std::uint16_t port = 0;
    std::chrono::milliseconds timeout{};
  };
  const std::vector<TcpCall>& tcpCalls() const { return tcpCalls_; }
  // Every byte string sent over TCP, in order.
  const std::vector<std::vector<std::uint8_t>>& tcpSent() const { return tcpSent_; }
  int openTcpConnections() const { return openTcp_; }
  // Called with the timeout of each TCP call that waits it out in full (the
  // fake returns at once), so that a test's clock can move on.
  std::function<void(std::chrono::milliseconds)> onTcpTimeout;

  // --- counters
  int calls(Op op) const;
  std::chrono::microseconds longestWait() const { return longestWait_; }
  // Waits of 10 µs or less: the tick's look at the socket (a Write's own waits are longer).
  int socketLibraryStarts() const { return starts_; }
  int socketLibraryReleases() const { return releases_; }

  // net::HostServices
  net::Status StartSocketLibrary() override;
  void ReleaseSocketLibrary() override { ++releases_; }
  net::Result<std::vector<net::AdapterInfo>> GetAdapters() override;
  net::Result<std::vector<net::AddressRow>> GetAddressTable() override;
  net::Result<std::vector<net::ArpEntry>> GetArpTable() override;
  net::Result<std::unique_ptr<net::UdpSocket>> CreateUdpSocket() override;
  net::Result<net::ArpAnswer> ProbeArp(Ipv4Address destination, Ipv4Address source,
                                      std::chrono::milliseconds timeout) override;
  std::size_t MaxArpProbesAtOnce() const override { return maxArpProbesAtOnce; }
  net::Result<std::vector<net::PortHolder>> FindUdpPortHolders(Ipv4Address address, std::uint16_t port) override;
  net::PortRefusal PortRefusalMeaning() const override { return portRefusal; }
  net::Result<std::unique_ptr<net::TcpConnection>> ConnectTcp(Ipv4Address address, std::uint16_t port,
                                                             std::chrono::milliseconds timeout) override;

 private:
  class Socket;
  class Tcp;
  // Counts the call; returns the error kind it is to fail with, or none.
  net::ErrorKind Enter(Op op);

  // ARP probes may come from worker threads at once.
  std::mutex arpMutex_;
  std::map<Op, net::ErrorKind> failures_;
  std::vector<ArpProbe> quickProbes_;
  std::map<Op, int> calls_;
  std::vector<std::shared_ptr<SocketState>> sockets_;
  std::vector<Sent> sent_;
  std::vector<ArpProbe> arpProbes_;
  std::vector<PortQuery> portHolderQueries_;
  std::chrono::microseconds longestWait_{0};
  int starts_ = 0;
  int releases_ = 0;
  std::vector<TcpCall> tcpCalls_;
  std::vector<std::vector<std::uint8_t>> tcpSent_;
  int openTcp_ = 0;
};

// Hands every call to a FakeHostServices that the test keeps, so the fake
// and what it recorded outlive an owner that destroys its host services (a
// command that makes its own and ends with them). `onProbe` lets a test look
// at its program while an ARP probe is in progress.
class ForwardingHostServices final : public net::HostServices {
 public:
  explicit ForwardingHostServices(FakeHostServices& fake) : fake_(fake) {}
  std::function<void()> onProbe;

  net::Status StartSocketLibrary() override { return fake_.StartSocketLibrary(); }
  void ReleaseSocketLibrary() override { fake_.ReleaseSocketLibrary(); }
  net::Result<std::vector<net::AdapterInfo>> GetAdapters() override { return fake_.GetAdapters(); }
  net::Result<std::vector<net::AddressRow>> GetAddressTable() override { return fake_.GetAddressTable(); }
  net::Result<std::vector<net::ArpEntry>> GetArpTable() override { return fake_.GetArpTable(); }
  net::Result<std::unique_ptr<net::UdpSocket>> CreateUdpSocket() override { return fake_.CreateUdpSocket(); }
  net::Result<net::ArpAnswer> ProbeArp(Ipv4Address destination, Ipv4Address source,
                                      std::chrono::milliseconds timeout) override {
    if (onProbe) onProbe();
    return fake_.ProbeArp(destination, source, timeout);
  }
  std::size_t MaxArpProbesAtOnce() const override { return fake_.MaxArpProbesAtOnce(); }
  net::Result<std::vector<net::PortHolder>> FindUdpPortHolders(Ipv4Address address, std::uint16_t port) override {
    return fake_.FindUdpPortHolders(address, port);
  }
  net::PortRefusal PortRefusalMeaning() const override { return fake_.PortRefusalMeaning(); }
  net::Result<std::unique_ptr<net::TcpConnection>> ConnectTcp(Ipv4Address address, std::uint16_t port,
                                                             std::chrono::milliseconds timeout) override {
    return fake_.ConnectTcp(address, port, timeout);
  }

 private:
  FakeHostServices& fake_;
};

}  // namespace tarnwick::testing
