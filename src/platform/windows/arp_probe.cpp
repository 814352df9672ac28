/*
 * Resolves an IPv4 neighbour's hardware address through SendARP, or, when SendARP returns
 * ERROR_NOT_SUPPORTED, by sending one UDP datagram and polling the neighbour table for a reachable
 * entry until the time left runs out. Both paths report a missing reply as kTimedOut through
 * NoAnswer, and ProbeArp writes one debug line naming the path taken and its outcome.
 */
#include "platform/windows/arp_probe.h"

#include <winsock2.h>
#include <iphlpapi.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/windows/adapters.h"
#include "platform/windows/system_error.h"
#include "platform/windows/udp_socket.h"

namespace tarnwick::platform {

namespace {

using Clock = std::chrono::steady_clock;

// The discard port: the datagram exists only to make the host resolve the destination, not to be
// answered.
constexpr std::uint16_t kDiscardPort = 9;
constexpr std::chrono::milliseconds kNeighbourPollInterval{20};

// Copies the octets first to last as they lie in memory, which is the network byte order SendARP
// takes in an IPAddr.
IPAddr NetworkOrder(net::Ipv4Address address) {
  IPAddr value = 0;
  std::memcpy(&value, address.octets().data(), 4);
  return value;
}

// To the debugger channel always; to standard error when TARNWICK_DEBUG is set.
void DebugLine(ArpPath path, net::Ipv4Address destination, const net::Status& status) {
  char line[160];
  std::snprintf(line, sizeof line, "Tarnwick: ARP probe of %s by %s: %s\n", net::Ipv4Text(destination).c_str(),
                path == ArpPath::kSendArp ? "SendARP" : "UDP datagram and neighbour table",
                status.ok() ? "answered" : net::Describe(status).c_str());
  OutputDebugStringA(line);
  if (std::getenv("TARNWICK_DEBUG") != nullptr) std::fputs(line, stderr);
}

// Nobody answered within the time: the one kind for it on every platform.
net::Status NoAnswer(unsigned long code) { return net::Status::Failed("arp", net::ErrorKind::kTimedOut, static_cast<int>(code)); }

}  // namespace

// ERROR_TIMEOUT joins the two no-reply codes; every other code gets the generic Windows mapping
// under the name SendARP.
net::Status SendArpStatus(unsigned long code) {
  switch (code) {
    case NO_ERROR: return net::Status::Ok();
    case ERROR_BAD_NET_NAME:  // Vista and later: no ARP reply
    case ERROR_GEN_FAILURE:   // the same on older systems
    case ERROR_TIMEOUT: return NoAnswer(code);
    default: return WindowsStatus("SendARP", code);
  }
}

net::Result<net::ArpAnswer> ProbeArpByNeighbourTable(net::Ipv4Address destination, net::Ipv4Address source,
                                           std::chrono::milliseconds timeout) {
  // Fixed before socket setup, so binding and sending count against the timeout too.
  const auto deadline = Clock::now() + timeout;
  auto socket = CreateWinsockUdpSocket();
  if (!socket) return net::Failure<net::ArpAnswer>(socket.status);
  if (auto bound = socket.value->Bind(source, 0); !bound) return net::Failure<net::ArpAnswer>(bound);
  static constexpr std::uint8_t kNothing[1] = {0};
  if (auto sent = socket.value->SendTo(kNothing, destination, kDiscardPort); !sent) return net::Failure<net::ArpAnswer>(sent);
  for (;;) {
    const auto rows = ReadNeighbours();
    if (!rows) return net::Failure<net::ArpAnswer>(rows.status);
    for (const NeighbourRow& row : rows.value) {
      if (row.entry.address != destination || !IsReachable(row)) continue;
      net::ArpAnswer answer;
      // Capped at 6 so the copy stays within six bytes; a reported length of 8 copies only the
      // first 6.
      answer.length = std::min<std::uint32_t>(row.entry.physicalAddressLength, 6);
      std::copy_n(row.entry.physicalAddress.begin(), answer.length, answer.hardwareAddress.begin());
      return net::Success(answer);
    }
    // Checked only after a table read, so even a zero timeout reads the table once.
    if (Clock::now() >= deadline) return net::Failure<net::ArpAnswer>(NoAnswer(ERROR_TIMEOUT));
    std::this_thread::sleep_for(kNeighbourPollInterval);
  }
}

net::Result<net::ArpAnswer> ProbeArp(net::Ipv4Address destination, net::Ipv4Address source, std::chrono::milliseconds timeout) {
  const auto start = Clock::now();
  // Eight bytes of room; length starts at 6, and SendARP sets it to the number of bytes it filled.
  ULONG mac[2] = {0, 0};
  ULONG length = 6;
  const DWORD rc = SendARP(NetworkOrder(destination), NetworkOrder(source), mac, &length);
  if (rc == ERROR_NOT_SUPPORTED) {
    // Negative when SendARP itself overran the timeout; it is clamped to zero below, which gives
    // the fallback a single table read.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(timeout - (Clock::now() - start));
    auto answer = ProbeArpByNeighbourTable(destination, source, std::max(left, std::chrono::milliseconds{0}));
    DebugLine(ArpPath::kNeighbourTable, destination, answer.status);
    return answer;
  }
  net::Result<net::ArpAnswer> answer;
  if (rc != NO_ERROR) {
    answer = net::Failure<net::ArpAnswer>(SendArpStatus(rc));
  } else if (Clock::now() - start > timeout) {
    answer = net::Failure<net::ArpAnswer>(SendArpStatus(ERROR_TIMEOUT));
  } else {
    answer.value.length = std::min<ULONG>(length, 6);
    std::memcpy(answer.value.hardwareAddress.data(), mac, answer.value.length);
  }
  DebugLine(ArpPath::kSendArp, destination, answer.status);
  return answer;
}

}  // namespace tarnwick::platform
