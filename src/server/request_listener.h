#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "net/host_services.h"
#include "net/nic_util.h"
#include "server/client_table.h"
#include "server/dialog_port.h"
#include "server/rival_servers.h"
#include "wire/boot_request.h"

namespace tarnwick::server {

inline constexpr const char* kSocketErrorMessage = "Socket Error: Please check if other BOOTP Server is active";
// Shown instead when the bind failed for lack of rights (Linux).
extern const char* const kSocketRightsMessage;
// Shown instead where that refusal means that another program holds the port
// for itself (Windows).
extern const char* const kSocketHeldExclusivelyMessage;
// The message for a server socket that could not be opened with `kind`, in
// the wording that applies on `host`.
const char* SocketFailureMessage(net::ErrorKind kind, const net::HostServices& host);
// The whole text after a bind of the server port on `address` failed: that
// message, and when another program holds the port, who it is on a line of
// its own (the first line stays as it is).
std::string SocketFailureText(net::ErrorKind kind, net::HostServices& host, net::Ipv4Address address);
// Shown in the message area, once until the next clear, when the client list
// refuses a new MAC because it is full.
inline constexpr const char* kClientListFullMessage = "Client list full: press Clear to list new devices";
// Shown in the message area while there is no adapter to listen on: port 67
// is opened only on a named Ethernet adapter, never on every interface.
inline constexpr const char* kNotListeningMessage =
    "Not listening: no usable adapter (Ethernet, up, with an IPv4 address)";

class RequestListener;

// Held while someone other than the tick reads the listener's socket (the
// DHCP exchange of "Write"): a tick of that listener that comes meanwhile
// does nothing. The tick holds one too, against its own re-entry.
class SocketReadGuard {
 public:
  explicit SocketReadGuard(RequestListener& listener);
  ~SocketReadGuard();
  SocketReadGuard(const SocketReadGuard&) = delete;
  SocketReadGuard& operator=(const SocketReadGuard&) = delete;

 private:
  bool& reading_;
  bool previous_;
};

// Keeps the one UDP socket bound to port 67 on the selected adapter and feeds
// the requests that arrive into the client table, ten at most per 100 ms tick.
class RequestListener {
 public:
  static constexpr int kMaxDatagramsPerTick = 10;
  static constexpr std::size_t kReceiveBufferSize = 1500;
  // How long a Write's wait reads the socket at a time between its own checks.
  static constexpr std::chrono::microseconds kWriteServeSlice{10000};

  RequestListener(net::HostServices& host, const net::CNICUtil& nics, ClientTable& clients, DialogPort& dialog);
  RequestListener(const RequestListener&) = delete;
  RequestListener& operator=(const RequestListener&) = delete;

  // Start and release of the socket library, at the dialog's construction and destruction.
  void StartSocketLibrary();
  void ReleaseSocketLibrary();

  // After an adapter choice: stop the tick, clear the clients, and record the
  // selected adapter and server address; the next tick re-creates the socket.
  void RestartListening();
  // One tick of the 100 ms timer.
  void Tick();
  // Closes the socket, then creates, binds and sets up a new one on the
  // server address and port 67. False when that failed.
  bool RecreateSocket();

  // The socket replies go out on; null while there is none.
  net::UdpSocket* socket() const { return socket_.get(); }

  // Puts a datagram read from the socket into the client table, as a tick
  // does: a BOOTREQUEST (op 1, at least the fixed header) is stored with op 2,
  // anything else is dropped. The request as read (it refers to `datagram`),
  // or nothing for what was dropped.
  std::optional<wire::BootRequest> TakeDatagram(std::span<const std::uint8_t> datagram, const net::Arrival& arrival);

  // Sees every request taken in, as it came (read once, here), with the
  // socket replies go out on: the automatic answers of the relation list hang here.
  using RequestTap = std::function<void(const wire::BootRequest& request, net::UdpSocket& socket)>;
  void SetRequestTap(RequestTap tap) { tap_ = std::move(tap); }

  // While a Write runs, its device is answered by the Write alone: the tap
  // does not see that MAC's requests. Every other request still reaches it.
  void HoldForWrite(std::optional<wire::MacAddress> mac) { heldForWrite_ = mac; }
  // Sees the held device's requests that the tick (or a Write's wait) takes
  // in, e.g. a DECLINE while the Write checks the address; empty: none.
  using HeldWatch = std::function<void(const wire::BootRequest& request)>;
  void WatchHeld(HeldWatch watch) { heldWatch_ = std::move(watch); }

  // Reads and takes in (as a tick does) what arrives within `time`: for the
  // waits of a Write, which hold the tick off but must keep answering.
  void ServeFor(std::chrono::microseconds time);

 private:
  net::HostServices& host_;
  const net::CNICUtil& nics_;
  ClientTable& clients_;
  DialogPort& dialog_;

  std::unique_ptr<net::UdpSocket> socket_;
  bool timerRunning_ = false;
  std::string boundAdapter_;
  std::string selectedAdapter_;
  std::string selectedServerIp_;
  // Why the last RecreateSocket failed in its bind step (none when it did not).
  net::ErrorKind bindError_ = net::ErrorKind::kNone;
  net::Ipv4Address bindAddress_;  // where the last RecreateSocket bound, or tried to
  bool notListening_ = false;  // kNotListeningMessage is shown
  RequestTap tap_;
  std::optional<wire::MacAddress> heldForWrite_;
  HeldWatch heldWatch_;
  // Other DHCP servers that devices' REQUESTs name: each a warning line once.
  RivalServers rivals_;
  // Someone reads the socket (a tick, or a Write's exchange): a tick that
  // starts meanwhile, from a message box's nested event loop, does nothing.
  bool reading_ = false;
  friend class SocketReadGuard;
};

}  // namespace tarnwick::server
