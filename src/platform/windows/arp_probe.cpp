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

namespace tarnwick::net::windows_host {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kDiscardPort = 9;
constexpr std::chrono::milliseconds kNeighbourPollInterval{20};

IPAddr NetworkOrder(Ipv4Address address) {
  IPAddr value = 0;
  std::memcpy(&value, address.octets().data(), 4);
  return value;
}

// To the debugger channel always; to standard error when TARNWICK_DEBUG is set.
void DebugLine(ArpPath path, Ipv4Address destination, const Status& status) {
  char line[160];
  std::snprintf(line, sizeof line, "Tarnwick: ARP probe of %s by %s: %s\n", Ipv4Text(destination).c_str(),
                path == ArpPath::kSendArp ? "SendARP" : "UDP datagram and neighbour table",
                status.ok() ? "answered" : Describe(status).c_str());
  OutputDebugStringA(line);
  if (std::getenv("TARNWICK_DEBUG") != nullptr) std::fputs(line, stderr);
}

// Nobody answered within the time: the one kind for it on every platform.
Status NoAnswer(unsigned long code) { return Status::Failed("arp", ErrorKind::kTimedOut, static_cast<int>(code)); }

}  // namespace

Status SendArpStatus(unsigned long code) {
  switch (code) {
    case NO_ERROR: return Status::Ok();
    case ERROR_BAD_NET_NAME:  // Vista and later: no ARP reply
    case ERROR_GEN_FAILURE:   // the same on older systems
    case ERROR_TIMEOUT: return NoAnswer(code);
    default: return WindowsStatus("SendARP", code);
  }
}

Result<ArpAnswer> ProbeArpByNeighbourTable(Ipv4Address destination, Ipv4Address source,
                                           std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  auto socket = CreateWinsockUdpSocket();
  if (!socket) return Failure<ArpAnswer>(socket.status);
  if (auto bound = socket.value->Bind(source, 0); !bound) return Failure<ArpAnswer>(bound);
  static constexpr std::uint8_t kNothing[1] = {0};
  if (auto sent = socket.value->SendTo(kNothing, destination, kDiscardPort); !sent) return Failure<ArpAnswer>(sent);
  for (;;) {
    const auto rows = ReadNeighbours();
    if (!rows) return Failure<ArpAnswer>(rows.status);
    for (const NeighbourRow& row : rows.value) {
      if (row.entry.address != destination || !IsReachable(row)) continue;
      ArpAnswer answer;
      answer.length = std::min<std::uint32_t>(row.entry.physicalAddressLength, 6);
      std::copy_n(row.entry.physicalAddress.begin(), answer.length, answer.hardwareAddress.begin());
      return Success(answer);
    }
    if (Clock::now() >= deadline) return Failure<ArpAnswer>(NoAnswer(ERROR_TIMEOUT));
    std::this_thread::sleep_for(kNeighbourPollInterval);
  }
}

Result<ArpAnswer> ProbeArp(Ipv4Address destination, Ipv4Address source, std::chrono::milliseconds timeout) {
  const auto start = Clock::now();
  ULONG mac[2] = {0, 0};
  ULONG length = 6;
  const DWORD rc = SendARP(NetworkOrder(destination), NetworkOrder(source), mac, &length);
  if (rc == ERROR_NOT_SUPPORTED) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(timeout - (Clock::now() - start));
    auto answer = ProbeArpByNeighbourTable(destination, source, std::max(left, std::chrono::milliseconds{0}));
    DebugLine(ArpPath::kNeighbourTable, destination, answer.status);
    return answer;
  }
  Result<ArpAnswer> answer;
  if (rc != NO_ERROR) {
    answer = Failure<ArpAnswer>(SendArpStatus(rc));
  } else if (Clock::now() - start > timeout) {
    answer = Failure<ArpAnswer>(SendArpStatus(ERROR_TIMEOUT));
  } else {
    answer.value.length = std::min<ULONG>(length, 6);
    std::memcpy(answer.value.hardwareAddress.data(), mac, answer.value.length);
  }
  DebugLine(ArpPath::kSendArp, destination, answer.status);
  return answer;
}

}  // namespace tarnwick::net::windows_host
