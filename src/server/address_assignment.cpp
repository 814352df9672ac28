#include "server/address_assignment.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "plan/address_check.h"
#include "server/dhcp_exchange.h"
#include "server/rival_servers.h"
#include "wire/reply.h"

namespace tarnwick::server {

namespace {

class BusyCursor {
 public:
  explicit BusyCursor(DialogPort& dialog) : dialog_(dialog) { dialog_.SetBusyCursor(true); }
  ~BusyCursor() { dialog_.SetBusyCursor(false); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;

 private:
  DialogPort& dialog_;
};

// True when the answer's hardware address is the device's, as far as the
// answer goes (an answer of length 0 counts, as it always has).
bool AnsweredBy(const net::ArpAnswer& answer, const wire::MacAddress& device) {
  const std::size_t length = std::min<std::size_t>(answer.length, device.size());
  return std::equal(device.begin(), device.begin() + static_cast<std::ptrdiff_t>(length),
                    answer.hardwareAddress.begin());
}

// While a Write runs, its device is the Write's alone (see HoldForWrite).
class WriteHold {
 public:
  WriteHold(RequestListener& listener, const wire::MacAddress& mac) : listener_(listener) { listener_.HoldForWrite(mac); }
  ~WriteHold() { listener_.HoldForWrite(std::nullopt); }
  WriteHold(const WriteHold&) = delete;
  WriteHold& operator=(const WriteHold&) = delete;

 private:
  RequestListener& listener_;
};

// While the check runs, the held device's requests are shown to `watch`.
class HeldRequestsWatch {
 public:
  HeldRequestsWatch(RequestListener& listener, RequestListener::HeldWatch watch) : listener_(listener) {
    listener_.WatchHeld(std::move(watch));
  }
  ~HeldRequestsWatch() { listener_.WatchHeld(nullptr); }
  HeldRequestsWatch(const HeldRequestsWatch&) = delete;
  HeldRequestsWatch& operator=(const HeldRequestsWatch&) = delete;

 private:
  RequestListener& listener_;
};

wire::MacAddress AnswerMac(const net::ArpAnswer& answer) {
  wire::MacAddress mac{};
  std::copy_n(answer.hardwareAddress.begin(), std::min<std::size_t>(answer.length, mac.size()), mac.begin());
  return mac;
}

}  // namespace

std::string WriteFailureMessage(const plan::AssignFailure& failure) {
  if (failure.kind == plan::AssignFailure::Kind::kSendFailed) return kSendErrorMessage;
  return std::string(kAssignFailedMessage) + "\n" + plan::FailureText(failure);
}

std::string ProgressDots(int attempt) {
  static constexpr std::array<const char*, 5> kDots{".", "..", "...", "....", "....."};
  return kDots[static_cast<std::size_t>(((attempt % 5) + 5) % 5)];
}

AddressAssignment::AddressAssignment(net::HostServices& host, const net::CNICUtil& nics, const ClientTable& clients,
                                     RequestListener& listener, DialogPort& dialog, Clock clock)
    : host_(host), nics_(nics), clients_(clients), listener_(listener), dialog_(dialog), clock_(std::move(clock)) {}

void AddressAssignment::ClearMessage() { dialog_.SetMessageText(std::string()); }

void AddressAssignment::Write() {
  dialog_.SetMessageText(std::string());

  const std::string macText = dialog_.SelectedMacText();
  wire::MacAddress mac{};
  const ClientRecord* record = nullptr;
  if (!macText.empty() && wire::ParseMac(macText, mac, static_cast<int>(macText.size()))) record = clients_.FindClient(mac);
  if (record == nullptr) {
    dialog_.ShowMessageBox(kSelectMacMessage);
    return;
  }
  if (!ConfirmInput(mac)) return;
  // A question box runs the event loop: look the client up again.
  record = clients_.FindClient(mac);
  if (record == nullptr) {
    dialog_.ShowMessageBox(kSelectMacMessage);
    return;
  }
  const WriteHold hold(listener_, mac);
  // The router goes with the lease even at 0.0.0.0: the BOOTP reply has always
  // carried what the dialog shows (a DHCP reply leaves a 0.0.0.0 router out).
  const wire::DhcpLease lease{GetIpValue(dialog_.clientIp()), GetIpValue(dialog_.serverIp()),
                        GetIpValue(dialog_.subnetMask()), GetIpValue(dialog_.gateway()),
                        hostName_ ? hostName_(mac) : std::string(),
                        nameService_ ? nameService_(mac) : wire::NameService{}};
  handedOut_ = lease.nameService;
  if (record->options.messageType) {
    WriteDhcp(*record, lease);
    return;
  }

  // The stored request is the template of the reply (Part of the dialog's
  // Write): 300 bytes to 255.255.255.255:68, unless a relay agent sent it.
  const wire::Reply reply = wire::ReplyTo(record->request(), lease);
  BusyCursor busy(dialog_);
  net::UdpSocket* socket = listener_.socket();
  const bool sent =
      socket != nullptr && socket->SendTo(reply.bytes.span(), reply.destination.address, reply.destination.port).ok();
  if (!sent) {
    Finish(plan::AssignFailure::SendFailed(), lease.address, mac);
    return;
  }

  CheckAddress(lease.address, lease.server, mac, false);
}

void AddressAssignment::WriteDhcp(const ClientRecord& record, const wire::DhcpLease& lease) {
  // Copies: requests read during the exchange update the row.
  const std::vector<std::uint8_t> bytes = record.datagram.empty()
                                              ? std::vector<std::uint8_t>(record.message.bytes().begin(),
                                                                          record.message.bytes().end())
                                              : record.datagram;
  const wire::BootRequest stored = wire::BootRequest::Kept(bytes, record.message, record.options, record.arrival);
  BusyCursor busy(dialog_);
  if (listener_.socket() == nullptr) {
    Finish(plan::AssignFailure::SendFailed(), lease.address, stored.mac());
    return;
  }
  DhcpExchange exchange(
      listener_,
      [this](int second) {
        dialog_.SetMessageText(kCheckingMessage + ProgressDots(second));
        dialog_.DispatchPaintOnly();
      },
      clock_);
  DhcpOutcome outcome = exchange.Run(stored, lease);
  if (!outcome.acknowledged()) {
    plan::AssignFailure& failure = *outcome.failure;
    if (failure.kind == plan::AssignFailure::Kind::kOtherServer) failure.mac = NeighbourMac(host_, failure.address);
    Finish(failure, lease.address, stored.mac());
    return;
  }
  CheckAddress(lease.address, lease.server, stored.mac(), true);
}

void AddressAssignment::CheckAddress(net::Ipv4Address address, net::Ipv4Address server, const wire::MacAddress& mac,
                                     bool acknowledged) {
  // A client that finds the address in use after its ACK declines it (RFC
  // 2131 3.1.5): the check need not run on.
  bool declined = false;
  const HeldRequestsWatch watch(listener_, [&declined, server, acknowledged](const wire::BootRequest& request) {
    const wire::DhcpOptions& options = request.options();
    declined = declined || (acknowledged && options.messageType == wire::DhcpType::kDecline &&
                            options.serverIdentifier == server);
  });
  std::optional<wire::MacAddress> holder;  // another device that answered for the address
  net::ErrorKind probeFailure = net::ErrorKind::kNone;  // the last probe that could not run
  bool unanswered = false;                              // a probe ran and nobody answered
  for (int attempt = 1; attempt <= kMaxAttempts && !declined; ++attempt) {
    dialog_.SetMessageText(kCheckingMessage + ProgressDots(attempt));
    // A probe may block for seconds: paint the progress it belongs to first.
    dialog_.DispatchPaintOnly();
    const auto answer = ProbeServing(address, server, net::kArpAnswerTime);
    if (!answer.ok()) {
      if (answer.status.kind == net::ErrorKind::kTimedOut) {
        unanswered = true;
      } else {
        probeFailure = answer.status.kind;
      }
      continue;
    }
    if (AnsweredBy(answer.value, mac)) {
      Finish(std::nullopt, address, mac);
      return;
    }
    holder = AnswerMac(answer.value);
  }
  plan::AssignFailure failure = acknowledged ? plan::AssignFailure::TookButSilent(kCheckTime) : plan::AssignFailure::Silent(kCheckTime);
  if (declined) {
    failure = plan::AssignFailure::Declined();
  } else if (holder) {
    failure = plan::AssignFailure::Held(holder);
  } else if (!unanswered && probeFailure != net::ErrorKind::kNone) {
    failure = plan::AssignFailure::CheckFailed(probeFailure);
  }
  Finish(failure, address, mac);
}

net::Result<net::ArpAnswer> AddressAssignment::ProbeServing(net::Ipv4Address address, net::Ipv4Address server,
                                                            std::chrono::milliseconds timeout) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<net::Result<net::ArpAnswer>> answer;
  };
  auto shared = std::make_shared<Shared>();
  std::thread probe([this, shared, address, server, timeout] {
    auto answer = host_.ProbeArp(address, server, timeout);
    const std::lock_guard lock(shared->mutex);
    shared->answer = std::move(answer);
    shared->done.notify_all();
  });
  // The tick is held off while a Write runs: answer the listed devices here,
  // a slice at a time, so that none waits longer than a tick; what came
  // before the probe is taken in even when the probe ends at once.
  for (;;) {
    listener_.ServeFor(RequestListener::kWriteServeSlice);
    std::unique_lock lock(shared->mutex);
    if (shared->done.wait_for(lock, std::chrono::milliseconds(1), [&] { return shared->answer.has_value(); })) break;
  }
  probe.join();
  return *shared->answer;
}

void AddressAssignment::Finish(const std::optional<plan::AssignFailure>& failure, net::Ipv4Address address,
                               const wire::MacAddress& mac) {
  const std::string message = failure ? WriteFailureMessage(*failure) : std::string(kAssignedMessage);
  dialog_.SetMessageText(message);
  if (outcome_) {
    outcome_({mac, address, GetIpValue(dialog_.subnetMask()), GetIpValue(dialog_.gateway()), !failure, message,
              failure, handedOut_});
  }
}

bool AddressAssignment::ConfirmInput(const wire::MacAddress& device) {
  plan::AddressInput input{GetIpValue(dialog_.clientIp()), GetIpValue(dialog_.subnetMask()), GetIpValue(dialog_.gateway()),
                     GetIpValue(dialog_.serverIp()), std::nullopt};
  if (const net::NicInfo* adapter = nics_.FindAdapter(dialog_.SelectedAdapterText())) {
    input.adapterMask = adapter->mask;
  }
  if (const auto wrong = plan::FindWrongInput(input)) {
    dialog_.ShowMessageBox(*wrong);
    return false;
  }
  if (const auto unusual = plan::FindUnusualInput(input); unusual && !dialog_.AskYesNo(*unusual)) return false;
  if (input.server.IsZero()) return true;  // no adapter to ask on

  const auto answer = ProbeServing(input.ip, input.server, kInUseProbeTime);
  if (!answer.ok()) {
    if (answer.status.kind == net::ErrorKind::kTimedOut) return true;  // nobody holds it
    return dialog_.AskYesNo("Could not check whether another device already answers for " +
                            net::Ipv4Text(input.ip) + " (" + net::ErrorKindName(answer.status.kind) +
                            ").\nWrite it anyway?");
  }
  if (answer.value.length == 0 || AnsweredBy(answer.value, device)) return true;
  return dialog_.AskYesNo("Another device (" + wire::FormatMac(AnswerMac(answer.value)) + ") already answers for " +
                          net::Ipv4Text(input.ip) + ".\nWrite it anyway?");
}

}  // namespace tarnwick::server
