#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "net/ipv4.h"

namespace tarnwick::net {

// What went wrong in a host call, in terms the program decides on. The
// backend maps its platform's codes to these.
enum class ErrorKind : std::uint8_t {
  kNone = 0,
  kPermissionDenied,     // the process lacks the right for the call
  kAddressInUse,         // another socket holds the port
  kAddressNotAvailable,  // no interface holds the address
  kNoSuchDevice,
  kUnreachable,          // no route to the destination
  kTimedOut,             // nobody answered in time (an ARP probe too, on every backend)
  kWouldBlock,           // nothing to read now
  kInvalidArgument,
  kConnectionRefused,    // nothing listens on that port (TCP)
  kConnectionReset,      // the peer dropped the connection (TCP)
  kOther,
};

// A short lower-case name of the kind, for diagnostics.
const char* ErrorKindName(ErrorKind kind);

// Outcome of a host call. `operation` names the call and `systemCode` keeps
// the platform's own code, both for the diagnostic line only.
struct Status {
  ErrorKind kind = ErrorKind::kNone;
  int systemCode = 0;
  const char* operation = "";

  static Status Ok() { return {}; }
  static Status Failed(const char* operation, ErrorKind kind, int systemCode = 0) {
    return {kind == ErrorKind::kNone ? ErrorKind::kOther : kind, systemCode, operation};
  }
  bool ok() const { return kind == ErrorKind::kNone; }
  explicit operator bool() const { return ok(); }
};

// "operation: kind (system code N)", for a log line.
std::string Describe(const Status& status);

template <typename T>
struct Result {
  T value{};
  Status status;

  bool ok() const { return status.ok(); }
  explicit operator bool() const { return ok(); }
};

template <typename T>
Result<T> Success(T value) {
  return Result<T>{std::move(value), Status::Ok()};
}
template <typename T>
Result<T> Failure(Status status) {
  return Result<T>{T{}, status.ok() ? Status::Failed(status.operation, ErrorKind::kOther) : status};
}
template <typename T>
Result<T> Failure(const char* operation, ErrorKind kind, int systemCode = 0) {
  return Failure<T>(Status::Failed(operation, kind, systemCode));
}

// Interface types reported for an adapter, with the values the adapter filter
// compares against.
enum InterfaceType : std::uint32_t {
  kInterfaceOther = 1,
  kInterfaceEthernet = 6,
  kInterfaceLoopback = 24,
  kInterfaceWireless = 71,
};
enum OperationalStatus : std::uint32_t {
  kOperUp = 1,
  kOperDown = 2,
};

struct AdapterInfo {
  std::uint32_t interfaceIndex = 0;
  std::uint32_t interfaceType = kInterfaceOther;
  std::uint32_t operStatus = kOperDown;
  std::uint32_t hardwareAddressLength = 0;
  std::string friendlyName;  // UTF-8
  std::string description;   // UTF-8
  std::optional<Ipv4Address> firstUnicast;
  std::optional<Ipv4Address> firstGateway;
  // What kind of software adapter this is ("veth", "bridge", "Hyper-V"...),
  // for the operator; empty for hardware or where the host does not say.
  std::string kind;
  // Named for use in the settings although it is virtual (Windows; on Linux
  // an administrator's alias does the same).
  bool included = false;
};

// One row of the host's IPv4 address table.
struct AddressRow {
  std::uint32_t interfaceIndex = 0;
  Ipv4Address address;
  Ipv4Address mask;
};

// One IPv4 neighbour of the host's ARP cache.
struct ArpEntry {
  std::array<std::uint8_t, 8> physicalAddress{};
  std::uint32_t physicalAddressLength = 0;
  Ipv4Address address;
};

struct ArpAnswer {
  std::array<std::uint8_t, 8> hardwareAddress{};
  std::uint32_t length = 0;  // bytes written to hardwareAddress, at most 6
};

// How a datagram reached us, from its IP and UDP headers.
struct Arrival {
  Ipv4Address source;  // 0.0.0.0 from a client without an address, or when the host cannot tell
  std::uint16_t sourcePort = 0;
  // The IP header's destination: this host's own address, 255.255.255.255,
  // a subnet's broadcast address; 0.0.0.0 when the host cannot tell.
  Ipv4Address destination;
  bool broadcast = false;  // sent to a broadcast (or multicast) address, not to this host alone

  bool operator==(const Arrival&) const = default;
};

// One datagram read: how many bytes were stored, and how it arrived.
struct Received {
  std::size_t size = 0;
  Arrival arrival;
};

// A UDP/IPv4 socket. Destroying it closes it.
class UdpSocket {
 public:
  virtual ~UdpSocket() = default;

  // Binds to `address` and `port`. On Linux a non-zero address means "the
  // interface that holds this address" (device bind on the wildcard address),
  // since a socket bound to the address itself never hears broadcasts.
  virtual Status Bind(Ipv4Address address, std::uint16_t port) = 0;
  virtual Status EnableBroadcast() = 0;
  // Asks the host to drop, before they are queued, datagrams that cannot be
  // a BOOTREQUEST (shorter than the fixed header, or op other than 1), so a
  // flood of junk cannot crowd real requests out of the queue.
  virtual Status FilterBootRequests() = 0;
  // True when a datagram can be read without blocking.
  virtual Result<bool> WaitReadable(std::chrono::microseconds timeout) = 0;
  // Reads one datagram into `buffer` (a longer one is cut to its size), with
  // its source and destination.
  virtual Result<Received> Receive(std::span<std::uint8_t> buffer) = 0;
  virtual Status SendTo(std::span<const std::uint8_t> data, Ipv4Address address, std::uint16_t port) = 0;
};

// A process that holds a UDP port, as far as this process may see it.
struct PortHolder {
  std::uint32_t processId = 0;  // 0: not known
  std::string program;          // its name; empty when not known
  // The user the socket belongs to, where the process itself is hidden from
  // this user (Linux: only one's own processes are visible); else empty.
  std::string hiddenOwner;
  bool operator==(const PortHolder&) const = default;
};

// A TCP/IPv4 connection that this process opened. Destroying it closes it.
// Every call returns within its timeout.
class TcpConnection {
 public:
  virtual ~TcpConnection() = default;

  // Sends all of `data`, waiting at most `timeout` for room to send it.
  virtual Status Send(std::span<const std::uint8_t> data, std::chrono::milliseconds timeout) = 0;
  // Reads what has arrived into `buffer`, waiting at most `timeout` for the
  // first byte (kTimedOut when none came). The value is the number of bytes
  // stored; 0 when the peer closed the connection.
  virtual Result<std::size_t> Receive(std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout) = 0;
};

// As long as a host's own neighbour resolution tries: three requests a second apart.
inline constexpr std::chrono::milliseconds kArpAnswerTime{3000};
// Enough for a few dozen devices probed at once, each for up to 3 s, where
// the host sets no lower limit of its own.
inline constexpr std::size_t kDefaultArpProbesAtOnce = 64;

// What a bind of the server port that fails with kPermissionDenied means on
// this host, so that the message names the remedy that applies there.
enum class PortRefusal : std::uint8_t {
  kMissingRight,     // the process lacks the right to bind a port below 1024 (Linux)
  kHeldExclusively,  // another program holds the port for itself (Windows' WSAEACCES)
};

// Everything the program needs of the host's network stack. One backend per
// platform is chosen by the build; tests use a scriptable fake.
class HostServices {
 public:
  virtual ~HostServices() = default;

  // Start and release of the platform's socket library (a no-op where there
  // is none to start).
  virtual Status StartSocketLibrary() = 0;
  virtual void ReleaseSocketLibrary() = 0;

  // Every interface of the host, in the host's own order.
  virtual Result<std::vector<AdapterInfo>> GetAdapters() = 0;
  // The IPv4 address table, unsorted.
  virtual Result<std::vector<AddressRow>> GetAddressTable() = 0;
  // The IPv4 ARP cache, sorted ascending by address.
  virtual Result<std::vector<ArpEntry>> GetArpTable() = 0;

  virtual Result<std::unique_ptr<UdpSocket>> CreateUdpSocket() = 0;

  // Connects to `address`:`port` from an address the host chooses. Fails
  // with kTimedOut when the connection is not made within `timeout`,
  // kConnectionRefused when the host answers that nothing listens there,
  // kUnreachable when the host knows no way to it or its neighbour never
  // answered. Needs no right. (A backend without TCP says kInvalidArgument.)
  virtual Result<std::unique_ptr<TcpConnection>> ConnectTcp(Ipv4Address address, std::uint16_t port,
                                                            std::chrono::milliseconds timeout) {
    (void)address, (void)port, (void)timeout;
    return Failure<std::unique_ptr<TcpConnection>>("connect", ErrorKind::kInvalidArgument);
  }

  // Asks `destination` for its hardware address, from `source`, on the link
  // that holds `source`. Fails with kTimedOut when nobody answers within
  // `timeout` (callers read that kind, and only it, as "nobody holds it").
  virtual Result<ArpAnswer> ProbeArp(Ipv4Address destination, Ipv4Address source,
                                     std::chrono::milliseconds timeout) = 0;
  // How many ProbeArp calls may run at once: whoever runs probes in parallel
  // keeps to it, so that no probe is refused for being one too many.
  virtual std::size_t MaxArpProbesAtOnce() const { return kDefaultArpProbesAtOnce; }
  // What kPermissionDenied from UdpSocket::Bind means here.
  virtual PortRefusal PortRefusalMeaning() const { return PortRefusal::kMissingRight; }
  // The same within the time a host's own resolution would try.
  Result<ArpAnswer> SendArp(Ipv4Address destination, Ipv4Address source) {
    return ProbeArp(destination, source, kArpAnswerTime);
  }

  // Who holds UDP `port` for `address` (a socket on that address or on the
  // wildcard address; every socket on the port for 0.0.0.0): for the message
  // after a bind failed with kAddressInUse. Empty when nobody visible holds
  // it; a failure where the host can't tell.
  virtual Result<std::vector<PortHolder>> FindUdpPortHolders(Ipv4Address address, std::uint16_t port);
};

// The backend that the build selected for this platform.
std::unique_ptr<HostServices> CreatePlatformHostServices();

}  // namespace tarnwick::net
