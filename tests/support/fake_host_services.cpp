/*
 * Simulates host networking in memory. Each UdpSocket shares a SocketState with the host through a
 * shared_ptr, so tests can still inspect a socket after the program destroys it. Most operations
 * first pass through Enter, which counts the call and returns any scripted failure before any
 * state is checked. Datagrams reach a socket through Deliver or through `udpAnswer` answering a
 * SendTo. TCP connections copy their scripted peer and queue its answers. ARP probes are split
 * into quick and full probes under a mutex.
 */
#include "support/fake_host_services.h"

#include <algorithm>

namespace tarnwick::testing {

using net::Result;
using net::Status;

class FakeHostServices::Socket final : public net::UdpSocket {
 public:
  Socket(FakeHostServices& host, std::shared_ptr<SocketState> state) : host_(host), state_(std::move(state)) {}
  ~Socket() override {
    // The state stays in `sockets_`, so tests can still see how it was bound after the close.
    state_->open = false;
    state_->incoming.clear();  // closing discards what was waiting
  }

  Status Bind(Ipv4Address address, std::uint16_t port) override {
    if (const net::ErrorKind e = host_.Enter(Op::Bind); e != net::ErrorKind::kNone) return Status::Failed("bind", e);
    // A second Bind fails even with the same address.
    if (state_->boundAddress) return Status::Failed("bind", net::ErrorKind::kInvalidArgument);
    state_->boundAddress = address;
    state_->boundPort = port;
    return Status::Ok();
  }
  Status EnableBroadcast() override {
    if (const net::ErrorKind e = host_.Enter(Op::EnableBroadcast); e != net::ErrorKind::kNone) return Status::Failed("setsockopt", e);
    state_->broadcast = true;
    return Status::Ok();
  }
  Status FilterBootRequests() override {
    // Bypasses Enter, so this call is neither counted nor able to fail.
    state_->bootRequestFilter = true;
    return Status::Ok();
  }
  Result<bool> WaitReadable(std::chrono::microseconds timeout) override {
    // Recorded before the failure check, so a failing wait still counts toward `longestWait`. This
    // never waits; it only reports whether anything is queued.
    host_.longestWait_ = std::max(host_.longestWait_, timeout);
    if (const net::ErrorKind e = host_.Enter(Op::WaitReadable); e != net::ErrorKind::kNone) return net::Failure<bool>("select", e);
    return net::Success(!state_->incoming.empty());
  }
  Result<net::Received> Receive(std::span<std::uint8_t> buffer) override {
    if (const net::ErrorKind e = host_.Enter(Op::Receive); e != net::ErrorKind::kNone) return net::Failure<net::Received>("recv", e);
    // An empty queue reports kWouldBlock rather than waiting.
    if (state_->incoming.empty()) return net::Failure<net::Received>("recv", net::ErrorKind::kWouldBlock);
    auto datagram = std::move(state_->incoming.front());
    state_->incoming.pop_front();
    const std::size_t n = std::min(datagram.bytes.size(), buffer.size());  // the rest is lost, as with UDP
    std::copy_n(datagram.bytes.begin(), n, buffer.begin());
    return net::Success(net::Received{n, datagram.arrival});
  }
  Status SendTo(std::span<const std::uint8_t> data, Ipv4Address address, std::uint16_t port) override {
    if (const net::ErrorKind e = host_.Enter(Op::SendTo); e != net::ErrorKind::kNone) return Status::Failed("sendto", e);
    if (address == Ipv4Address(255, 255, 255, 255) && !state_->broadcast) return Status::Failed("sendto", net::ErrorKind::kPermissionDenied);
    host_.sent_.push_back(Sent{{data.begin(), data.end()}, address, port});
    // Only a bound socket receives answers. A datagram sent before Bind gets none, though it is
    // still recorded.
    if (host_.udpAnswer && state_->boundAddress) {
      // The answer comes from where the datagram went.
      if (auto answer = host_.udpAnswer(host_.sent_.back())) {
        state_->incoming.push_back({std::move(*answer), UnicastFrom(address, port, Ipv4Address())});
      }
    }
    return Status::Ok();
  }

 private:
  FakeHostServices& host_;
  std::shared_ptr<SocketState> state_;
};

// A connection to a scripted peer: what the peer answers waits in `incoming_`.
class FakeHostServices::Tcp final : public net::TcpConnection {
 public:
  Tcp(FakeHostServices& host, TcpPeer peer, Ipv4Address address, std::uint16_t port)
      : host_(host), peer_(std::move(peer)), address_(address), port_(port) {
    // Construction and destruction keep `openTcpConnections` equal to the number of live
    // connections.
    ++host_.openTcp_;
  }
  ~Tcp() override { --host_.openTcp_; }

  Status Send(std::span<const std::uint8_t> data, std::chrono::milliseconds timeout) override {
    host_.tcpCalls_.push_back({"send", address_, port_, timeout});
    // The call is logged before this check, so sends after the peer closed still appear in
    // `tcpCalls`.
    if (closed_) return Status::Failed("send", net::ErrorKind::kConnectionReset);
    host_.tcpSent_.emplace_back(data.begin(), data.end());
    if (peer_.answer) {
      const auto answer = peer_.answer(data);
      incoming_.insert(incoming_.end(), answer.begin(), answer.end());
      // The connection closes only after the answer is queued, so Receive hands the answer out
      // first and then reports 0 bytes.
      if (peer_.closeAfterAnswer) closed_ = true;
    }
    return Status::Ok();
  }

  Result<std::size_t> Receive(std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout) override {
    host_.tcpCalls_.push_back({"receive", address_, port_, timeout});
    if (incoming_.empty()) {
      // A closed connection with nothing queued reads as an orderly end: 0 bytes.
      if (closed_) return net::Success<std::size_t>(0);
      if (host_.onTcpTimeout) host_.onTcpTimeout(timeout);
      return net::Failure<std::size_t>("recv", net::ErrorKind::kTimedOut);
    }
    // With `chunk` 5, a 24-byte answer and a 512-byte buffer, the first Receive returns 5 bytes
    // and leaves 19 queued.
    const std::size_t n = std::min({buffer.size(), incoming_.size(), peer_.chunk});
    std::copy_n(incoming_.begin(), n, buffer.begin());
    incoming_.erase(incoming_.begin(), incoming_.begin() + static_cast<std::ptrdiff_t>(n));
    return net::Success(n);
  }

 private:
  FakeHostServices& host_;
  TcpPeer peer_;
  Ipv4Address address_;
  std::uint16_t port_;
  std::deque<std::uint8_t> incoming_;
  bool closed_ = false;
};

Result<std::unique_ptr<net::TcpConnection>> FakeHostServices::ConnectTcp(Ipv4Address address, std::uint16_t port,
                                                                         std::chrono::milliseconds timeout) {
  using R = std::unique_ptr<net::TcpConnection>;
  tcpCalls_.push_back({"connect", address, port, timeout});
  const auto peer = tcpPeers.find(address);
  // Connects bypass Enter. An unlisted address waits out the timeout, which is reported through
  // `onTcpTimeout`.
  if (peer == tcpPeers.end()) {
    if (onTcpTimeout) onTcpTimeout(timeout);
    return net::Failure<R>("connect", net::ErrorKind::kTimedOut);
  }
  if (peer->second.connectFailure != net::ErrorKind::kNone) return net::Failure<R>("connect", peer->second.connectFailure);
  // The connection copies the peer, so later changes to `tcpPeers` do not affect connections
  // already open.
  return net::Success<R>(std::make_unique<Tcp>(*this, peer->second, address, port));
}

FakeHostServices::ArpScript FakeHostServices::ArpScript::Answer(std::array<std::uint8_t, 6> mac,
                                                                std::uint32_t length) {
  net::ArpAnswer answer;
  std::copy(mac.begin(), mac.end(), answer.hardwareAddress.begin());
  answer.length = length;
  ArpScript script;
  script.answer = answer;
  return script;
}

// Every call is counted, including the ones that fail.
net::ErrorKind FakeHostServices::Enter(Op op) {
  ++calls_[op];
  const auto failure = failures_.find(op);
  return failure == failures_.end() ? net::ErrorKind::kNone : failure->second;
}

int FakeHostServices::calls(Op op) const {
  const auto found = calls_.find(op);
  return found == calls_.end() ? 0 : found->second;
}

std::shared_ptr<FakeHostServices::SocketState> FakeHostServices::openSocket() const {
  // Searches from the newest socket back and may return an unbound socket, which Deliver then
  // refuses.
  for (auto it = sockets_.rbegin(); it != sockets_.rend(); ++it) {
    if ((*it)->open) return *it;
  }
  return nullptr;
}

bool FakeHostServices::Deliver(std::vector<std::uint8_t> datagram, net::Arrival arrival) {
  auto socket = openSocket();
  if (!socket || !socket->boundAddress) return false;
  socket->incoming.push_back({std::move(datagram), arrival});
  return true;
}

Status FakeHostServices::StartSocketLibrary() {
  // Counted before the failure check, so failed starts are counted too.
  ++starts_;
  if (const net::ErrorKind e = Enter(Op::StartSocketLibrary); e != net::ErrorKind::kNone) return Status::Failed("start", e);
  return Status::Ok();
}

Result<std::vector<net::AdapterInfo>> FakeHostServices::GetAdapters() {
  if (const net::ErrorKind e = Enter(Op::GetAdapters); e != net::ErrorKind::kNone) return net::Failure<std::vector<net::AdapterInfo>>("adapters", e);
  return net::Success(adapters);
}

Result<std::vector<net::AddressRow>> FakeHostServices::GetAddressTable() {
  if (const net::ErrorKind e = Enter(Op::GetAddressTable); e != net::ErrorKind::kNone) return net::Failure<std::vector<net::AddressRow>>("addresses", e);
  return net::Success(addressTable);
}

Result<std::vector<net::PortHolder>> FakeHostServices::FindUdpPortHolders(Ipv4Address address, std::uint16_t port) {
  // The query is recorded even when the call fails.
  portHolderQueries_.push_back({address, port});
  if (const net::ErrorKind e = Enter(Op::FindPortHolders); e != net::ErrorKind::kNone) {
    return net::Failure<std::vector<net::PortHolder>>("port holders", e);
  }
  return net::Success(portHolders);
}

Result<std::vector<net::ArpEntry>> FakeHostServices::GetArpTable() {
  if (const net::ErrorKind e = Enter(Op::GetArpTable); e != net::ErrorKind::kNone) return net::Failure<std::vector<net::ArpEntry>>("neighbours", e);
  auto sorted = arpTable;
  // A stable sort keeps the test's order among entries with the same address. The copy leaves
  // `arpTable` unchanged.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const net::ArpEntry& a, const net::ArpEntry& b) { return a.address < b.address; });
  return net::Success(std::move(sorted));
}

Result<std::unique_ptr<net::UdpSocket>> FakeHostServices::CreateUdpSocket() {
  if (const net::ErrorKind e = Enter(Op::CreateSocket); e != net::ErrorKind::kNone) return net::Failure<std::unique_ptr<net::UdpSocket>>("socket", e);
  // A failed create adds no state to `sockets_`.
  auto state = std::make_shared<SocketState>();
  sockets_.push_back(state);
  return net::Success<std::unique_ptr<net::UdpSocket>>(std::make_unique<Socket>(*this, state));
}

Result<net::ArpAnswer> FakeHostServices::ProbeArp(Ipv4Address destination, Ipv4Address source,
                                                  std::chrono::milliseconds timeout) {
  // Probes from several threads are serialized here, so the scripts and lists stay consistent.
  std::lock_guard lock(arpMutex_);
  if (timeout < net::kArpAnswerTime) {
    quickProbes_.push_back({destination, source, timeout});
    if (quickArpFailure != net::ErrorKind::kNone) return net::Failure<net::ArpAnswer>("arp", quickArpFailure);
    // The `failure` field of `quickArpAnswer` is unused: a quick probe without an answer always
    // times out.
    if (!quickArpAnswer.answer) return net::Failure<net::ArpAnswer>("arp", net::ErrorKind::kTimedOut);
    return net::Success(*quickArpAnswer.answer);
  }
  arpProbes_.push_back({destination, source, timeout});
  ArpScript script = arpDefault;
  // A destination entry is not consumed, so it answers every probe of that address. Entries in
  // `arpScript` are used once each, and `arpDefault` answers once the script is empty.
  if (const auto byDestination = arpByDestination.find(destination); byDestination != arpByDestination.end()) {
    script = byDestination->second;
  } else if (!arpScript.empty()) {
    script = arpScript.front();
    arpScript.pop_front();
  }
  if (!script.answer) return net::Failure<net::ArpAnswer>("arp", script.failure);
  return net::Success(*script.answer);
}

}  // namespace tarnwick::testing
