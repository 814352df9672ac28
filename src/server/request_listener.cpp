#include "server/request_listener.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "wire/boot_request.h"

namespace tarnwick::bootp {

const char* const kSocketRightsMessage =
    "Socket Error: Tarnwick may not open BOOTP port 67 on this computer.\n"
    "Grant the program its network rights (see \"Rights\" in README.md), or run it as root.";

namespace {

// One flag for the whole process: a tick that starts while another runs (from
// the message box's nested event loop) does nothing.
int g_tickInProgress = 0;

class TickGuard {
 public:
  TickGuard() { g_tickInProgress = 1; }
  ~TickGuard() { g_tickInProgress = 0; }
  TickGuard(const TickGuard&) = delete;
  TickGuard& operator=(const TickGuard&) = delete;
};


}  // namespace

SocketReadGuard::SocketReadGuard() : previous_(g_tickInProgress) { g_tickInProgress = 1; }
SocketReadGuard::~SocketReadGuard() { g_tickInProgress = previous_; }

RequestListener::RequestListener(net::HostServices& host, const net::CNICUtil& nics, ClientTable& clients,
                                 DialogPort& dialog)
    : host_(host), nics_(nics), clients_(clients), dialog_(dialog) {}

void RequestListener::StartSocketLibrary() {
  if (!host_.StartSocketLibrary()) {
    std::fputs("Error at WSAStartup()!\n", stdout);
    std::fflush(stdout);
  }
}

void RequestListener::ReleaseSocketLibrary() {
  m_socket.reset();  // releasing the library ends the socket
  host_.ReleaseSocketLibrary();
}

void RequestListener::RestartListening() {
  if (m_timerRunning) dialog_.StopTickTimer();
  m_timerRunning = false;
  clients_.ClearClients();
  m_boundAdapter.clear();
  m_selectedAdapter = dialog_.SelectedAdapterText();
  m_selectedServerIp = GetIpText(dialog_.serverIp());
  m_timerRunning = dialog_.StartTickTimer();
}

void RequestListener::OnTimer() {
  if (g_tickInProgress) return;
  TickGuard guard;

  const std::string current = nics_.GetAdapterAddress(m_selectedAdapter);
  if (m_boundAdapter != m_selectedAdapter || current != m_selectedServerIp) {
    SetIpText(dialog_.serverIp(), current);
    const bool ok = RecreateSocket();
    if (!ok && bindError_ == net::ErrorKind::kNoSuchDevice) {
      // No adapter to bind to: listen nowhere and say so; the dialog stays
      // and listens again once an adapter is chosen.
      m_socket.reset();
      dialog_.SetMessageText(kNotListeningMessage);
      m_notListening = true;
    } else if (ok && m_notListening) {
      dialog_.SetMessageText("");
      m_notListening = false;
    } else if (!ok) {
      dialog_.ShowMessageBox(bindError_ == net::ErrorKind::kPermissionDenied ? kSocketRightsMessage : kSocketErrorMessage);
      dialog_.EndDialogWithOk();
    }
    m_boundAdapter = m_selectedAdapter;
    m_selectedServerIp = current;
    if (!ok) return;
  }
  if (!m_socket) return;  // no socket could be made; the dialog is ending

  std::array<std::uint8_t, kReceiveBufferSize> buffer;
  for (int count = 0; count < kMaxDatagramsPerTick;) {
    const auto readable = m_socket->WaitReadable(std::chrono::microseconds(10));
    if (!readable.ok() || !readable.value) break;
    ++count;  // every datagram read counts, request or not
    buffer.fill(0);
    const auto received = m_socket->Receive(buffer);
    if (received.ok()) TakeDatagram(std::span<const std::uint8_t>(buffer).first(received.value));
  }
}

void RequestListener::TakeDatagram(std::span<const std::uint8_t> datagram) {
  // The socket's filter already drops what is no BOOTREQUEST where the host
  // has one; this keeps the rule where it has not.
  const std::optional<BootRequest> parsed = ParseBootRequest(datagram);
  if (!parsed) return;
  BootpMessage request = parsed->header;
  request.set_op(kBootReply);
  if (clients_.AddOrUpdateClient(request, datagram) == ClientIntake::kListFull) {
    dialog_.SetMessageText(kClientListFullMessage);
  }
  if (heldForWrite_ && parsed->mac() == *heldForWrite_) return;
  if (tap_ && m_socket) tap_(datagram, *m_socket);
}

void RequestListener::ServeFor(std::chrono::microseconds time) {
  if (!m_socket) return;
  const auto end = std::chrono::steady_clock::now() + time;
  std::array<std::uint8_t, kReceiveBufferSize> buffer;
  for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
    // At least a millisecond: a shorter wait only spins.
    const auto wait = std::max<std::chrono::microseconds>(
        std::chrono::duration_cast<std::chrono::microseconds>(end - now), std::chrono::milliseconds(1));
    const auto readable = m_socket->WaitReadable(wait);
    if (!readable.ok() || !readable.value) return;
    const auto received = m_socket->Receive(buffer);
    if (received.ok()) TakeDatagram(std::span<const std::uint8_t>(buffer).first(received.value));
  }
}

bool RequestListener::RecreateSocket() {
  bindError_ = net::ErrorKind::kNone;
  m_socket.reset();
  auto created = host_.CreateUdpSocket();
  if (!created.ok()) {
    std::fputs("Error: Socket error\n", stdout);
    std::fflush(stdout);
    return false;
  }
  m_socket = std::move(created.value);

  const auto address = net::ParseIpv4(GetIpText(dialog_.serverIp())).value_or(net::Ipv4Address{});
  if (const net::Status bound = m_socket->Bind(address, kServerPort); !bound.ok()) {
    bindError_ = bound.kind;
    return false;
  }
  if (!m_socket->EnableBroadcast().ok()) return false;
  m_socket->FilterBootRequests();  // without it, the tick drops the junk itself
  return true;
}

}  // namespace tarnwick::bootp
