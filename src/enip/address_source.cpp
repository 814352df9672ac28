/*
 * Runs one EtherNet/IP exchange with a device over TCP: register a session, read the configuration
 * control, optionally write a new address method and read it back, then unregister. An Operation
 * holds the device, the deadline and the result of a single run. Failure paths record their
 * outcome through Finish, so the step that fails leaves the result and its callers only return. An
 * IdentityProbe is started before the session and collected after it. AddressSourceClient gives
 * each request a fresh sender context made from a random base plus a counter.
 */
#include "enip/address_source.h"

#include <algorithm>
#include <cstdio>
#include <random>

#include "enip/identity_probe.h"
#include "enip/message_channel.h"
#include "enip/status_text.h"
#include "net/byte_order.h"
#include "net/display_text.h"

namespace tarnwick::enip {

namespace {

using std::chrono::milliseconds;
using Outcome = AddressSourceOutcome;

// digits is the zero-padded width: Hex(0x30, 4) gives "0x0030", and a longer value prints in full.
std::string Hex(std::uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*x", digits, static_cast<unsigned>(value));
  return text;
}

// Whole seconds print as seconds: 10000 ms gives "10 s", while 2500 ms gives "2500 ms".
std::string Duration(milliseconds time) {
  if (time.count() % 1000 == 0) return std::to_string(time.count() / 1000) + " s";
  return std::to_string(time.count()) + " ms";
}

// Reads the first four bytes little-endian; ReadControl checks the size is exactly 4 before
// calling it.
std::uint32_t Dword(const Bytes& data) { return net::Little32(data.data()); }

// One run: the device, the times, and the result it fills in.
class Operation {
 public:
  // end_ is fixed here, so the whole limit counts from the creation of the Operation. The
  // references to times, clock and progress must outlive it, which holds because Run keeps it
  // local.
  Operation(net::HostServices& host, const AddressSourceTimes& times, const AddressSourceClient::Clock& clock,
            net::Ipv4Address device, std::optional<AddressMethod> wanted,
            const AddressSourceClient::Progress& progress, std::stop_token stop)
      : host_(host), times_(times), clock_(clock), end_(clock() + times.whole), name_(net::Ipv4Text(device)),
        progress_(progress), stop_(std::move(stop)) {
    result_.device = device;
    result_.wanted = wanted;
  }

  AddressSourceResult Run(const SenderContext& identityContext, const std::function<SenderContext()>& next) {
    // Asked first, read last: the answer comes while the session works.
    IdentityProbe probe(host_, result_.device, identityContext);
    const bool session = Talk(next);
    // A registered session can still end as kRefused, kNoReply or kNotConfirmed; only then is a
    // real device assumed and the identity waited for with the remaining step time.
    const bool device = session && result_.outcome != Outcome::kNotEtherNetIp &&
                        result_.outcome != Outcome::kHostFailure && result_.outcome != Outcome::kStopped;
    if (device) {
      Step(AddressSourceStep::kIdentifying);
      result_.identity = probe.Collect(StepTime());
    } else {
      result_.identity = probe.Collect(milliseconds(0));  // only if it is there already
    }
    return std::move(result_);
  }

 private:
  // The session's work; true once a session was registered.
  bool Talk(const std::function<SenderContext()>& next) {
    // A stop before connecting returns false, so Run collects the identity without waiting.
    if (Stopped()) return false;
    Step(AddressSourceStep::kConnecting);
    const milliseconds connectTime = StepTime();
    auto connected = host_.ConnectTcp(result_.device, kPort, connectTime);
    if (!connected.ok()) {
      ConnectFailed(connected.status);
      return false;
    }
    MessageChannel channel(std::move(connected.value));

    // Every request gets its own context from next(), and Matches rejects a reply that does not
    // echo it.
    const SenderContext registerContext = next();
    const auto registered = Ask(channel, RegisterSessionRequest(registerContext), "RegisterSession", false);
    if (!registered) return false;
    // A session of 0 makes Matches skip the session check, since no handle exists before
    // RegisterSession.
    if (!Matches(*registered, kRegisterSession, 0, registerContext, "RegisterSession")) return false;
    if (registered->status != 0) {
      Finish(Outcome::kRefused, name_ + " refused the session: " + EncapsulationStatusText(registered->status));
      return false;
    }
    // A zero handle is rejected because Matches treats 0 as "no session to check", which would let
    // later replies from any session through.
    if (registered->session == 0) {
      NotEtherNetIp("RegisterSession reply without a session handle");
      return false;
    }
    session_ = registered->session;
    Work(channel, next);
    // A courtesy: the device frees the session at once instead of at its own time-out.
    channel.Post(UnRegisterSessionRequest(session_, next()), std::min(StepTime(), milliseconds(100)));
    // True even when Work ended in a failure; Run decides from the outcome.
    return true;
  }

  void Work(MessageChannel& channel, const std::function<SenderContext()>& next) {
    if (Stopped()) return;
    Step(AddressSourceStep::kReading);
    const auto before = ReadControl(channel, next(), "tell its address source");
    if (!before) return;
    result_.before = before;
    // Without a wanted method the run only reads.
    if (!result_.wanted) {
      Finish(Outcome::kRead, "source: " + DescribeControl(*before));
      return;
    }
    const AddressMethod wanted = *result_.wanted;
    // Already so: nothing to change, the read-back below confirms it.
    if (MethodOf(*before) != wanted) {
      if (Stopped()) return;
      Step(AddressSourceStep::kSetting);
      // The new value is built from the one just read, so only the method bits differ.
      const std::uint32_t value = WithMethod(*before, wanted);
      Bytes data(4);
      net::PutLittle32(data.data(), value);
      const SenderContext context = next();
      const auto set = Router(channel, SetAttributeRequest(session_, context, kConfigurationControl, data), context,
                              kSetAttributeSingle, "the change to " + std::string(MethodName(wanted)));
      if (!set) return;
      // A successful Set_Attribute_Single reply must carry no data.
      if (!set->data.empty()) {
        NotEtherNetIp("Set_Attribute_Single reply with " + std::to_string(set->data.size()) + " bytes of data");
        return;
      }
    }
    if (Stopped()) return;
    Step(AddressSourceStep::kConfirming);
    const auto after = ReadControl(channel, next(), "read back its address source");
    if (!after) return;
    result_.after = after;
    // Only the method is compared, not the whole value.
    if (MethodOf(*after) != wanted) {
      Finish(Outcome::kNotConfirmed, "not confirmed: " + name_ + " reads back " + DescribeControl(*after) +
                                         " after the change to " + std::string(MethodName(wanted)));
      return;
    }
    Finish(Outcome::kConfirmed, wanted == AddressMethod::kStatic
                                    ? std::string("kept: static, confirmed")
                                    : "source: " + std::string(MethodName(wanted)) + ", confirmed");
  }

  std::optional<std::uint32_t> ReadControl(MessageChannel& channel, const SenderContext& context,
                                           const std::string& what) {
    const auto got = Router(channel, GetAttributeRequest(session_, context, kConfigurationControl), context,
                            kGetAttributeSingle, what);
    if (!got) return std::nullopt;
    // The configuration control must come as exactly 4 bytes.
    if (got->data.size() != 4) {
      NotEtherNetIp("the configuration control came as " + std::to_string(got->data.size()) + " bytes, not 4");
      return std::nullopt;
    }
    return Dword(got->data);
  }

  // A SendRRData exchange whose message router reply succeeded.
  std::optional<RouterReply> Router(MessageChannel& channel, const Bytes& request, const SenderContext& context,
                                    std::uint8_t service, const std::string& what) {
    const std::string serviceName = service == kGetAttributeSingle ? "Get_Attribute_Single" : "Set_Attribute_Single";
    const auto reply = Ask(channel, request, serviceName, true);
    if (!reply || !Matches(*reply, kSendRRData, session_, context, serviceName)) return std::nullopt;
    const std::string refused = service == kGetAttributeSingle ? name_ + " refused to " + what
                                                               : name_ + " refused " + what;
    if (reply->status != 0) {
      Finish(Outcome::kRefused, refused + ": " + EncapsulationStatusText(reply->status));
      return std::nullopt;
    }
    // Matches has ensured a router reply exists when the status is 0, and a nonzero status has
    // returned above.
    const RouterReply& router = *reply->router;
    // The reply must name the requested service with the reply flag set.
    if (router.service != (service | kReplyFlag)) {
      NotEtherNetIp(serviceName + " answered by service " + Hex(router.service, 2));
      return std::nullopt;
    }
    if (router.generalStatus != 0) {
      Finish(Outcome::kRefused, refused + ": " + GeneralStatusText(router.generalStatus));
      return std::nullopt;
    }
    return router;
  }

  // Sends and reads one reply; none (with the result set) when none came.
  std::optional<Reply> Ask(MessageChannel& channel, const Bytes& request, const std::string& what,
                           bool inSession) {
    const milliseconds time = StepTime();
    // Cut short by the whole operation's limit, the wait says so.
    const std::string within = time < times_.reply ? "before the operation's " + Duration(times_.whole) + " ran out"
                                                   : "within " + Duration(time);
    MessageChannel::Exchange exchange;
    // With no time left nothing is sent, and the exchange counts as timed out.
    exchange.failure = MessageChannel::Failure::kTimedOut;
    if (time.count() > 0) exchange = channel.Request(request, time);
    switch (exchange.failure) {
      case MessageChannel::Failure::kNone: return exchange.reply;
      case MessageChannel::Failure::kMalformed: NotEtherNetIp(exchange.detail); break;
      case MessageChannel::Failure::kTimedOut:
        // Before a session exists (RegisterSession), silence or a closed connection means no
        // EtherNet/IP device; inside a session it means the device stopped answering.
        if (inSession) {
          Finish(Outcome::kNoReply, name_ + " stopped answering (no reply to " + what + " " + within + ")");
        } else {
          Finish(Outcome::kNotEtherNetIp,
                 name_ + " is not an EtherNet/IP device (no reply to " + what + " " + within + ")");
        }
        break;
      case MessageChannel::Failure::kClosed:
        if (inSession) {
          Finish(Outcome::kNoReply, name_ + " stopped answering (it closed the connection after " + what + ")");
        } else {
          Finish(Outcome::kNotEtherNetIp, name_ + " is not an EtherNet/IP device (it closed the connection)");
        }
        break;
      case MessageChannel::Failure::kHost:
        Finish(Outcome::kHostFailure, "cannot talk to " + name_ + ": " + net::Describe(exchange.status));
        break;
    }
    return std::nullopt;
  }

  bool Matches(const Reply& reply, std::uint16_t command, std::uint32_t session, const SenderContext& context,
               const std::string& what) {
    if (reply.command != command) {
      NotEtherNetIp(what + " answered by command " + Hex(reply.command, 4));
      return false;
    }
    if (reply.context != context) {
      NotEtherNetIp(what + " answered with another sender context");
      return false;
    }
    // A nonzero status reply may lack a router reply; only a successful SendRRData must carry one.
    if (session != 0 && reply.session != session) {
      NotEtherNetIp(what + " answered in another session");
      return false;
    }
    if (reply.status == 0 && command == kSendRRData && !reply.router) {
      NotEtherNetIp(what + " answered without a message router reply");
      return false;
    }
    return true;
  }

  void ConnectFailed(const net::Status& status) {
    // Timeout or unreachable becomes kNoAnswer, refused becomes kNoListener; the default returns
    // before detail is set because its text already holds the description.
    switch (status.kind) {
      case net::ErrorKind::kTimedOut:
      case net::ErrorKind::kUnreachable:
        Finish(Outcome::kNoAnswer, "nothing answers at " + name_);
        break;
      case net::ErrorKind::kConnectionRefused:
        Finish(Outcome::kNoListener, name_ + " refuses EtherNet/IP (no listener on TCP " + std::to_string(kPort) + ")");
        break;
      default:
        Finish(Outcome::kHostFailure, "cannot connect to " + name_ + ": " + net::Describe(status));
        return;
    }
    result_.detail = net::Describe(status);
  }

  void NotEtherNetIp(const std::string& fault) {
    // The text stays general; the exact fault goes into detail.
    Finish(Outcome::kNotEtherNetIp, name_ + " is not an EtherNet/IP device (malformed reply)");
    result_.detail = fault;
  }

  void Finish(Outcome outcome, std::string text) {
    result_.outcome = outcome;
    result_.text = std::move(text);
  }

  // Records kStopped itself, so a caller only has to return.
  bool Stopped() {
    if (!stop_.stop_requested()) return false;
    Finish(Outcome::kStopped, "stopped");
    return true;
  }

  void Step(AddressSourceStep step) const {
    if (progress_) progress_(step);
  }

  // A step's time: the reply time, cut to what is left of the whole.
  milliseconds StepTime() const {
    // E.g. reply 3000 ms, whole 10000 ms: after 8500 ms, 1500 ms are left and used; past the end
    // the negative rest clamps to 0.
    const auto left = std::chrono::duration_cast<milliseconds>(end_ - clock_());
    return std::clamp(left, milliseconds(0), times_.reply);
  }

  net::HostServices& host_;
  const AddressSourceTimes& times_;
  const AddressSourceClient::Clock& clock_;
  const std::chrono::steady_clock::time_point end_;
  const std::string name_;
  const AddressSourceClient::Progress& progress_;
  std::stop_token stop_;
  std::uint32_t session_ = 0;
  AddressSourceResult result_;
};

}  // namespace

std::string_view StepText(AddressSourceStep step) {
  switch (step) {
    case AddressSourceStep::kConnecting: return "connecting";
    case AddressSourceStep::kReading: return "reading the address source";
    case AddressSourceStep::kSetting: return "setting the address source";
    case AddressSourceStep::kConfirming: return "reading it back";
    case AddressSourceStep::kIdentifying: return "waiting for the identity";
  }
  // Reached only for a value outside the enumerators.
  return "";
}

std::string IdentityLine(const Identity& identity) {
  return net::DisplayText(identity.productName.empty() ? "(no product name)" : identity.productName) +
         ", vendor id " + std::to_string(identity.vendorId) + ", serial " + Hex(identity.serialNumber, 8);
}

std::string IdentityDetails(const Identity& identity) {
  return "device type " + std::to_string(identity.deviceType) + ", product code " +
         std::to_string(identity.productCode) + ", revision " + std::to_string(identity.revisionMajor) + "." +
         std::to_string(identity.revisionMinor) + ", status " + Hex(identity.status, 4) + ", state " +
         std::to_string(identity.state);
}

AddressSourceClient::AddressSourceClient(net::HostServices& host, AddressSourceTimes times, Clock clock)
    : host_(host), times_(times), clock_(std::move(clock)) {
  // Replies are matched to requests by this context; a stray datagram to our
  // port cannot guess it.
  std::random_device random;
  // The first draw fills the high half and the second is XORed into the low half.
  contextBase_ = (std::uint64_t{random()} << 32) ^ random();
}

SenderContext AddressSourceClient::NextContext() {
  // Consecutive calls give base, base + 1, and so on.
  const std::uint64_t value = contextBase_ + counter_++;
  SenderContext context{};
  // Byte i holds bits 8i to 8i+7 of the value, lowest byte first.
  for (std::size_t i = 0; i < context.size(); ++i) context[i] = static_cast<std::uint8_t>(value >> (8 * i));
  return context;
}

AddressSourceResult AddressSourceClient::Run(net::Ipv4Address device, std::optional<AddressMethod> wanted,
                                             const Progress& progress, std::stop_token stop) {
  Operation operation(host_, times_, clock_, device, wanted, progress, std::move(stop));
  // The first context goes to the identity probe; the callback supplies one for each later
  // request.
  return operation.Run(NextContext(), [this] { return NextContext(); });
}

}  // namespace tarnwick::enip
