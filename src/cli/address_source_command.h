#pragma once

#include "cli/arguments.h"
#include "cli/cli.h"

namespace tarnwick::cli {

// `address-source IP [static|bootp|dhcp]`: the device's identity and where
// it takes its address at start-up; with a source, sets it and reads it back.
// Exit 0 read or confirmed, 1 refused or not confirmed, 4 no EtherNet/IP device there.
int AddressSource(const AddressSourceOptions& options, Environment& env);

}  // namespace tarnwick::cli
