#pragma once

#include <optional>
#include <string>

#include "net/ipv4.h"

namespace tarnwick::bootp {

// What the operator typed for a Write, with what the program knows of the
// adapter it answers on.
struct AddressInput {
  net::Ipv4Address ip;
  net::Ipv4Address mask;
  net::Ipv4Address gateway;  // 0.0.0.0: no router
  net::Ipv4Address server;   // the adapter's own address
  std::optional<net::Ipv4Address> adapterMask;
};

// True when the mask is a run of ones followed by a run of zeros.
bool IsContiguousMask(net::Ipv4Address mask);

// Why the input can never work (an address no device may hold, a broken
// mask, a router outside the device's subnet, the server's own address), in
// a sentence for a warning box; nothing when it may be sent.
std::optional<std::string> FindWrongInput(const AddressInput& input);

// Why the input is merely unusual (the device would land outside the
// adapter's subnet), as a question whether to write anyway; nothing when it
// is ordinary.
std::optional<std::string> FindUnusualInput(const AddressInput& input);

}  // namespace tarnwick::bootp
