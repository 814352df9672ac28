#pragma once

#include <chrono>

#include "net/host_services.h"

namespace tarnwick::platform {

// How an ARP probe reached its verdict, for the debug line.
enum class ArpPath { kSendArp, kNeighbourTable };

// SendARP from `source` to `destination`. SendARP blocks for its own time;
// an answer later than `timeout` counts as none. Nobody answering fails with
// kTimedOut, the kind every backend gives that event. Where SendARP is not
// supported (Wine), one UDP datagram to the destination makes the host
// resolve it, and the neighbour table is read until `timeout` for a reachable
// entry. Writes which path ran as a debug line.
net::Result<net::ArpAnswer> ProbeArp(net::Ipv4Address destination, net::Ipv4Address source, std::chrono::milliseconds timeout);

// What SendARP's return code says: ok, kTimedOut for "nobody answered"
// (ERROR_BAD_NET_NAME; ERROR_GEN_FAILURE on older systems), else the code's
// own kind.
net::Status SendArpStatus(unsigned long code);

// The fallback alone, for its tests.
net::Result<net::ArpAnswer> ProbeArpByNeighbourTable(net::Ipv4Address destination, net::Ipv4Address source,
                                           std::chrono::milliseconds timeout);

}  // namespace tarnwick::platform
