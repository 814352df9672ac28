#pragma once

#include <string>

#include "cli/commission_keeping.h"
#include "plan/relation_book.h"
#include "server/client_table.h"
#include "server/commissioner.h"

namespace tarnwick::cli {

// " [<maker>]" of the MAC's prefix, as the registry names it; empty when it
// names none.
std::string MakerSuffix(const wire::MacAddress& mac);
// "<mac> <ip> <state>[ (detail)][ "name"][ [maker]]": answered (with the
// reply sent), assigned (with the time from the first request), "failed: "
// and why (as Write and the history say it), acknowledged through a relay
// (not checked) or waiting.
std::string DeviceText(const server::DeviceStatus& device);
// "unplanned <mac> <BOOTP|DHCP>, not answered[ (N requests)][ [maker]]".
std::string UnplannedText(const server::UnplannedDevice& device, bool withCount);

// The line printed when a device changes state: "HH:MM:SS " and the text.
std::string StampedLine(const plan::TimeOfDay& time, const std::string& text);

// The summary at the end: a count line (devices acknowledged through a relay
// counted apart, when there are any), then every planned device and every
// unplanned MAC, one a line. With `keeping` and a plan that names sources,
// the count line ends with "; K of S kept" and each device's line with what
// became of its source.
std::string SummaryText(const server::Commissioner& commissioner, const KeepTally* keeping = nullptr);

}  // namespace tarnwick::cli
