/*
 * Assigns an address to the client selected in the dialog and reports the result in the dialog's
 * message text. A stored DHCP request goes through WriteDhcp, which runs a DhcpExchange with the
 * lease typed into the dialog. A plain BOOTP request gets one broadcast reply. After a successful
 * send, CheckAddress probes the address by ARP until the expected MAC answers.
 */
#include "bootp/address_assignment.h"

#include <algorithm>
#include <array>

#include "bootp/dhcp_exchange.h"

namespace tarnwick::bootp {

namespace {

// Shows the busy cursor for the lifetime of the object and clears it on every return path,
// including early ones. Copying is deleted so that the cursor is reset exactly once.
class BusyCursor {
 public:
  explicit BusyCursor(DialogPort& dialog) : dialog_(dialog) { dialog_.SetBusyCursor(true); }
  ~BusyCursor() { dialog_.SetBusyCursor(false); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;

 private:
  DialogPort& dialog_;
};

}  // namespace

// Cycles through one to five dots, and a negative attempt still maps into range. For example,
// attempt 1 gives "..", 5 gives ".", and -1 gives ((-1 % 5) + 5) % 5 = 4, which is ".....".
std::string ProgressDots(int attempt) {
  static constexpr std::array<const char*, 5> kDots{".", "..", "...", "....", "....."};
  return kDots[static_cast<std::size_t>(((attempt % 5) + 5) % 5)];
}

AddressAssignment::AddressAssignment(net::HostServices& host, const ClientTable& clients, RequestListener& listener,
                                     DialogPort& dialog, Clock clock)
    : host_(host), clients_(clients), listener_(listener), dialog_(dialog), clock_(std::move(clock)) {}

void AddressAssignment::OnBnClickedClearMessage() { dialog_.SetMessageText(std::string()); }

void AddressAssignment::OnBnClickedWrite() {
  dialog_.SetMessageText(std::string());

  const std::string macText = dialog_.SelectedMacText();
  MacAddress mac{};
  const ClientRecord* record = nullptr;
  // An empty or unparsable selection leaves record null, so it ends in the same "select a MAC" box
  // as a MAC the table does not know.
  if (!macText.empty() && ParseMac(macText, mac, static_cast<int>(macText.size()))) record = clients_.FindClient(mac);
  if (record == nullptr) {
    dialog_.ShowMessageBox(kSelectMacMessage);
    return;
  }
  if (IsDhcpRequest(record->message.bytes())) {
    // A copy: requests read during the exchange update the row.
    WriteDhcp(record->message);
    return;
  }

  const BootpMessage reply = BuildReply(record->message, GetIpValue(dialog_.clientIp()), GetIpValue(dialog_.serverIp()),
                                        GetIpValue(dialog_.subnetMask()), GetIpValue(dialog_.gateway()));

  // The busy cursor is created only after the reply has been built, so it covers the send and the
  // whole ARP check.
  BusyCursor busy(dialog_);
  net::UdpSocket* socket = listener_.socket();
  const bool sent =
      socket != nullptr && socket->SendTo(reply.bytes(), net::Ipv4Address(255, 255, 255, 255), kClientPort).ok();
  if (!sent) {
    dialog_.SetMessageText(kSendErrorMessage);
    return;
  }

  CheckAddress(reply.yiaddr(), reply.siaddr(), mac);
}

void AddressAssignment::WriteDhcp(BootpMessage stored) {
  const DhcpLease lease{GetIpValue(dialog_.clientIp()), GetIpValue(dialog_.serverIp()),
                        GetIpValue(dialog_.subnetMask()), GetIpValue(dialog_.gateway())};
  BusyCursor busy(dialog_);
  if (listener_.socket() == nullptr) {
    dialog_.SetMessageText(kSendErrorMessage);
    return;
  }
  DhcpExchange exchange(
      listener_,
      [this](int second) {
        dialog_.SetMessageText(kCheckingMessage + ProgressDots(second));
        dialog_.DispatchPaintOnly();
      },
      clock_);
  // Only an acknowledged exchange goes on to the ARP check. A send failure and a refused,
  // timed-out or failed receive each end with their own message.
  switch (exchange.Run(stored, lease)) {
    case DhcpOutcome::kAcknowledged:
      break;
    case DhcpOutcome::kSendFailed:
      dialog_.SetMessageText(kSendErrorMessage);
      return;
    case DhcpOutcome::kRefused:
    case DhcpOutcome::kTimedOut:
    case DhcpOutcome::kReceiveFailed:
      dialog_.SetMessageText(kAssignFailedMessage);
      return;
  }
  CheckAddress(lease.address, lease.server, stored.hardwareAddress());
}

void AddressAssignment::CheckAddress(Ipv4Address address, Ipv4Address server, const MacAddress& mac) {
  // A probe that fails, or one answered by another MAC, simply moves on to the next attempt.
  for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
    dialog_.SetMessageText(kCheckingMessage + ProgressDots(attempt));
    // A probe may block for seconds: paint the progress it belongs to first.
    dialog_.DispatchPaintOnly();
    const auto answer = host_.SendArp(address, server);
    if (answer.ok()) {
      // At most the answer's reported length is compared, capped at the six bytes of a MAC.
      const std::size_t length = std::min<std::size_t>(answer.value.length, mac.size());
      if (std::equal(mac.begin(), mac.begin() + static_cast<std::ptrdiff_t>(length),
                     answer.value.hardwareAddress.begin())) {
        dialog_.SetMessageText(kAssignedMessage);
        return;
      }
    }
  }
  // This is reached only when none of the kMaxAttempts probes matched.
  dialog_.SetMessageText(kAssignFailedMessage);
}

}  // namespace tarnwick::bootp
