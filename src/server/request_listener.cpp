/*
 * Owns the server's port 67 socket and feeds what it reads into the client table, the rival-server
 * check, and either the automatic-answer tap or the watch on a device held for a Write. Tick,
 * driven by the dialog's timer, re-creates the socket whenever the selected adapter or its address
 * changed, then reads at most kMaxDatagramsPerTick datagrams. ServeFor reads the same way for a
 * given time during a Write's waits. RestartListening clears the bound adapter so that the next
 * tick rebinds. The reading_ flag, set through SocketReadGuard, keeps a nested tick away from the
 * socket while another reader uses it.
 */
#include "server/request_listener.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "server/port_holder.h"
#include "server/server_port.h"
#include "wire/boot_request.h"

namespace tarnwick::server {

const char* const kSocketRightsMessage =
    "Socket Error: Tarnwick may not open BOOTP port 67 on this computer.\n"
    "Grant the program its network rights (see \"Rights\" in README.md), or run it as root.";
const char* const kSocketHeldExclusivelyMessage =
    "Socket Error: Tarnwick may not open BOOTP port 67 on this computer.\n"
    "Another program holds the port for itself (Internet Connection Sharing, say): "
    "stop it and start Tarnwick again (see \"Troubleshooting\" in README.md).";

// Only a permission refusal has its own wordings, chosen by how the host reads that refusal; every
// other kind gets the general socket error message.
const char* SocketFailureMessage(net::ErrorKind kind, const net::HostServices& host) {
  if (kind != net::ErrorKind::kPermissionDenied) return kSocketErrorMessage;
  return host.PortRefusalMeaning() == net::PortRefusal::kHeldExclusively ? kSocketHeldExclusivelyMessage
                                                                          : kSocketRightsMessage;
}

std::string SocketFailureText(net::ErrorKind kind, net::HostServices& host, net::Ipv4Address address) {
  std::string text = SocketFailureMessage(kind, host);
  // An address in use, or a permission refusal that the host reads as exclusive holding, means
  // another program has the port, so the holder is looked up and appended.
  const bool heldByAnother =
      kind == net::ErrorKind::kAddressInUse ||
      (kind == net::ErrorKind::kPermissionDenied && host.PortRefusalMeaning() == net::PortRefusal::kHeldExclusively);
  if (heldByAnother) {
    // The text stays as it is; who holds the port is a line of its own.
    if (const std::string holder = PortHolderLine(host, address, wire::kServerPort); !holder.empty()) text += "\n" + holder;
  }
  return text;
}

// The guard saves the flag as it found it, so a nested guard restores true when it ends and the
// outer reader still counts as reading.
SocketReadGuard::SocketReadGuard(RequestListener& listener)
    : reading_(listener.reading_), previous_(listener.reading_) {
  reading_ = true;
}
SocketReadGuard::~SocketReadGuard() { reading_ = previous_; }

RequestListener::RequestListener(net::HostServices& host, const net::CNICUtil& nics, ClientTable& clients,
                                 DialogPort& dialog)
    : host_(host), nics_(nics), clients_(clients), dialog_(dialog), rivals_(host) {}

void RequestListener::StartSocketLibrary() {
  if (!host_.StartSocketLibrary()) {
    std::fputs("Error at WSAStartup()!\n", stdout);
    std::fflush(stdout);
  }
}

void RequestListener::ReleaseSocketLibrary() {
  socket_.reset();  // releasing the library ends the socket
  host_.ReleaseSocketLibrary();
}

void RequestListener::RestartListening() {
  // The timer is stopped only when it was started, and whether the new start worked is kept for
  // the next restart.
  if (timerRunning_) dialog_.StopTickTimer();
  timerRunning_ = false;
  clients_.ClearClients();
  rivals_.Forget();  // another segment
  // With the bound adapter cleared, the next tick's comparison fails and that tick re-creates the
  // socket on the selected adapter.
  boundAdapter_.clear();
  selectedAdapter_ = dialog_.SelectedAdapterText();
  selectedServerIp_ = GetIpText(dialog_.serverIp());
  timerRunning_ = dialog_.StartTickTimer();
}

void RequestListener::Tick() {
  // A tick that arrives while the socket is being read, such as one from a message box's nested
  // event loop, returns at once.
  if (reading_) return;
  const SocketReadGuard guard(*this);

  const std::string current = nics_.GetAdapterAddress(selectedAdapter_);
  if (boundAdapter_ != selectedAdapter_ || current != selectedServerIp_) {
    // The dialog's server address is set first because RecreateSocket takes its bind address from
    // the dialog's text.
    SetIpText(dialog_.serverIp(), current);
    const bool ok = RecreateSocket();
    if (!ok && bindError_ == net::ErrorKind::kNoSuchDevice) {
      // No adapter to bind to: listen nowhere and say so; the dialog stays
      // and listens again once an adapter is chosen.
      socket_.reset();
      const std::string leftOut = nics_.Hint("; ");  // why there is none
      dialog_.SetMessageText(leftOut.empty() ? kNotListeningMessage : std::string(kNotListeningMessage) + "\n" + leftOut);
      notListening_ = true;
    } else if (ok && notListening_) {
      dialog_.SetMessageText("");
      notListening_ = false;
    } else if (!ok) {
      dialog_.ShowMessageBox(SocketFailureText(bindError_, host_, bindAddress_));
      dialog_.EndDialogWithOk();
    }
    // Recorded even on failure, so a failing bind is not retried on every tick but only after the
    // adapter or its address changes again.
    boundAdapter_ = selectedAdapter_;
    selectedServerIp_ = current;
    if (!ok) return;
  }
  if (!socket_) return;  // no socket could be made; the dialog is ending

  std::array<std::uint8_t, kReceiveBufferSize> buffer;
  // The 10 µs wait only checks for a datagram already queued, and the loop stops at the first
  // empty check, so a tick never blocks for long.
  for (int count = 0; count < kMaxDatagramsPerTick;) {
    const auto readable = socket_->WaitReadable(std::chrono::microseconds(10));
    if (!readable.ok() || !readable.value) break;
    ++count;  // every datagram read counts, request or not
    // Cleared before each read so that no bytes of an earlier datagram stay in the buffer.
    buffer.fill(0);
    const auto received = socket_->Receive(buffer);
    if (received.ok()) {
      TakeDatagram(std::span<const std::uint8_t>(buffer).first(received.value.size), received.value.arrival);
    }
  }
}

std::optional<wire::BootRequest> RequestListener::TakeDatagram(std::span<const std::uint8_t> datagram,
                                                         const net::Arrival& arrival) {
  // The socket's filter already drops what is no BOOTREQUEST where the host
  // has one; this keeps the rule where it has not.
  std::optional<wire::BootRequest> parsed = wire::ParseBootRequest(datagram, arrival);
  if (!parsed) return std::nullopt;
  // A full client list shows the message, yet the request still goes on to the rival check and the
  // tap.
  if (clients_.AddOrUpdateClient(*parsed) == ClientIntake::kListFull) {
    dialog_.SetMessageText(kClientListFullMessage);
  }
  if (const auto rival = rivals_.Notice(*parsed, bindAddress_)) dialog_.AddWarningLine(RivalServerText(*rival));
  // The held device's requests reach only the watch, never the tap, so the automatic answers can't
  // reply to the device the Write is answering.
  if (heldForWrite_ && parsed->mac() == *heldForWrite_) {
    if (heldWatch_) heldWatch_(*parsed);
    return parsed;
  }
  // Without a tap, or without a socket to reply on, the request is only listed.
  if (tap_ && socket_) tap_(*parsed, *socket_);
  return parsed;
}

void RequestListener::ServeFor(std::chrono::microseconds time) {
  if (!socket_) return;
  const auto end = std::chrono::steady_clock::now() + time;
  std::array<std::uint8_t, kReceiveBufferSize> buffer;
  for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
    // At least a millisecond: a shorter wait only spins.
    const auto wait = std::max<std::chrono::microseconds>(
        std::chrono::duration_cast<std::chrono::microseconds>(end - now), std::chrono::milliseconds(1));
    // The wait covers the time left but never less than 1 ms: with 0.4 ms left it is 1 ms. A
    // timeout or failed wait ends serving early.
    const auto readable = socket_->WaitReadable(wait);
    if (!readable.ok() || !readable.value) return;
    const auto received = socket_->Receive(buffer);
    if (received.ok()) {
      TakeDatagram(std::span<const std::uint8_t>(buffer).first(received.value.size), received.value.arrival);
    }
  }
}

bool RequestListener::RecreateSocket() {
  // Reset first, so a failure in the create or broadcast step leaves kNone, and the tick then
  // shows the general socket error message.
  bindError_ = net::ErrorKind::kNone;
  socket_.reset();
  // A dialog text that does not parse becomes a default-constructed Ipv4Address, and the bind is
  // tried there.
  bindAddress_ = net::ParseIpv4(GetIpText(dialog_.serverIp())).value_or(net::Ipv4Address{});
  OpenedServerPort opened = OpenServerPort(host_, bindAddress_);
  if (opened.failedStep == ServerPortStep::kCreate) {
    std::fputs("Error: Socket error\n", stdout);
    std::fflush(stdout);
  } else if (opened.failedStep == ServerPortStep::kBind) {
    bindError_ = opened.status.kind;
  }
  socket_ = std::move(opened.socket);
  return socket_ != nullptr;
}

}  // namespace tarnwick::server
