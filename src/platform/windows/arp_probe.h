#pragma once

#include <chrono>

#include "net/host_services.h"

namespace tarnwick::net::windows_host {

// How an ARP probe reached its verdict, for the debug line.
enum class ArpPath { kSendArp, kNeighbourTable };

// SendARP from `source` to `destination`. SendARP blocks for its own time;
// an answer later than `timeout` counts as none. Nobody answering fails with
// kTimedOut, the kind every backend gives that event. Where SendARP is not
// supported (Wine), one UDP datagram to the destination makes the host
// resolve it, and the neighbour table is read until `timeout` for a reachable
// entry. Writes which path ran as a debug line.
Result<ArpAnswer> ProbeArp(Ipv4Address destination, Ipv4Address source, std::chrono::milliseconds timeout);

// What SendARP's return code says: ok, kTimedOut for "nobody answered"
// (ERROR_BAD_NET_NAME; ERROR_GEN_FAILURE on older systems), else the code's
// own kind.
Status SendArpStatus(unsigned long code);

// The fallback alone, for its tests.
Result<ArpAnswer> ProbeArpByNeighbourTable(Ipv4Address destination, Ipv4Address source,
                                           std::chrono::milliseconds timeout);

}  // namespace tarnwick::net::windows_host
