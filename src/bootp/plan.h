#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bootp/bootp_message.h"
#include "net/ipv4.h"

namespace tarnwick::bootp {

// One device of a commissioning plan: the address it is to get, and an
// optional free-text name (a label for people, such as "Pump 3, hall B").
struct PlanEntry {
  MacAddress mac{};
  Ipv4Address ip;
  Ipv4Address mask;
  std::optional<Ipv4Address> gateway;  // none: the device gets no router
  std::string name;

  bool operator==(const PlanEntry&) const = default;
};

// Why a plan was refused. `line` counts from 1; 0 for the file as a whole.
struct PlanError {
  std::size_t line = 0;
  std::string reason;

  bool operator==(const PlanError&) const = default;
};

// "line 3: <reason>", or the reason alone for the file as a whole.
std::string Describe(const PlanError& error);

struct PlanReadResult {
  std::vector<PlanEntry> entries;
  std::optional<PlanError> error;  // set: entries is empty

  bool ok() const { return !error.has_value(); }
};

inline constexpr std::string_view kPlanHeader = "mac,ip,mask,gateway,name";
// Far above a plant's device count; keeps a wrong file from being read whole.
inline constexpr std::size_t kMaxPlanBytes = 1024 * 1024;
inline constexpr std::size_t kMaxPlanLines = 20000;
inline constexpr std::size_t kMaxPlanNameBytes = 255;

// Reads a plan: CSV with the header `mac,ip,mask,gateway,name`, as a
// spreadsheet exports it.
// - A UTF-8 byte order mark, CRLF or LF line ends, blank lines and blanks
//   around fields are accepted; `#` outside quotes starts a comment.
// - Fields may be quoted ("..." with "" for a quote); a quoted field stays on
//   its line. The name column may be left out of a row.
// - MAC: six pairs of hex digits joined by ':' or by '-', any case; not a
//   group (multicast) address, not all zero.
// - ip, mask, gateway: strict dotted decimal. The mask is contiguous, /1 to
//   /31; the ip is a unicast host of its subnet (not its network or broadcast
//   address below /31); the gateway is empty or another host of that subnet.
// - The name: UTF-8 without control characters, at most 255 bytes.
// - A MAC or an IP listed twice is refused at its second line.
// The first fault ends the reading.
PlanReadResult ReadPlan(std::string_view text);

// The plan as ReadPlan reads it back: the header, then one LF-ended line per
// entry with the MAC as aa:bb:cc:dd:ee:ff; a name that needs it is quoted.
std::string WritePlan(std::span<const PlanEntry> entries);

// The plan's own MAC form: exactly six pairs of hex digits, all joined by
// ':' or all by '-', any case, nothing else. (ParseMac keeps the dialog's
// looser reading.)
std::optional<MacAddress> ParsePlanMac(std::string_view text);

// Prefix length of a contiguous mask; none for a mask with holes.
std::optional<int> MaskPrefixLength(Ipv4Address mask);

}  // namespace tarnwick::bootp
