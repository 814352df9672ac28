#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/ipv4.h"
#include "plan/address_check.h"
#include "plan/plan_entry.h"
#include "wire/bootp_message.h"

namespace tarnwick::plan {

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
  bool readAsWindows1252 = false;  // the text was not UTF-8 (see kWindows1252Notice)

  bool ok() const { return !error.has_value(); }
};

inline constexpr std::string_view kPlanHeader = "mac,ip,mask,gateway,name";
// An optional column: where the device is to take its address at start-up,
// set right after it is assigned (static, bootp, dhcp or empty).
inline constexpr std::string_view kPlanSourceColumn = "source";
// Said once to the operator when a plan was read as Windows-1252.
inline constexpr std::string_view kWindows1252Notice = "the plan is not UTF-8 text; it was read as Windows-1252";
// Far above a plant's device count; keeps a wrong file from being read whole.
inline constexpr std::size_t kMaxPlanBytes = 1024 * 1024;
inline constexpr std::size_t kMaxPlanLines = 20000;
inline constexpr std::size_t kMaxPlanNameBytes = 255;

// Reads a plan: CSV with the header `mac,ip,mask,gateway,name`, as a
// spreadsheet exports it, optionally followed by the columns `source`, `dns`
// and `domain` (each once, in any order; names in any case).
// - The separator is the header's: ',', ';' (spreadsheets in many European
//   locales) or a tab. Empty columns at the end of the header and of rows are
//   ignored, and so are rows whose fields are all empty.
// - UTF-8 with or without a byte order mark; text that is not UTF-8 (and has
//   no mark) is read as Windows-1252 and the result says so.
// - CRLF or LF line ends, blank lines and blanks around fields are accepted;
//   a line whose first non-blank character is `#` is a comment. Elsewhere `#`
//   is text.
// - Fields may be quoted ("..." with "" for a quote); a quoted field stays on
//   its line. A row may leave out its last fields from the name column on.
// - MAC: six pairs of hex digits joined by ':' or by '-', twelve hex digits,
//   or three groups of four joined by '.' (0011.2233.4455), any case; not a
//   group (multicast) address, not all zero.
// - ip, mask, gateway: strict dotted decimal, checked by the one address
//   rule (CheckDeviceAddresses): the mask is contiguous, /1 to /31; the ip is
//   a unicast host of its subnet (not its network or broadcast address below
//   /31); the gateway is empty or another host of that subnet.
// - The name: UTF-8 without control characters, at most 255 bytes.
// - The source (only under a header that names it): static, bootp, dhcp in
//   any case, or empty.
// - dns: empty, or one or two strict dotted addresses separated by blanks,
//   each a unicast host address (CheckHostAddress); domain: empty or a DNS
//   name (IsDomainName).
// - A MAC or an IP listed twice is refused at its second line.
// The first fault ends the reading; its line is counted in the file as given.
PlanReadResult ReadPlan(std::string_view text);

// The plan as ReadPlan reads it back, in the canonical form (comma, UTF-8):
// the header, then one LF-ended line per entry with the MAC as
// aa:bb:cc:dd:ee:ff; a name that needs it is quoted. The source column is
// written only when an entry has a source, the columns dns and domain only
// when an entry has DNS servers or a domain name.
std::string WritePlan(std::span<const PlanEntry> entries);
// "static", "bootp", "dhcp": a source as the plan writes it.
std::string_view PlanSourceWord(enip::AddressMethod method);

// The plan's MAC forms, any case, nothing else around them: six pairs of hex
// digits all joined by ':' or all by '-', twelve hex digits, or
// 0011.2233.4455. (ParseMac keeps the dialog's looser reading.)
std::optional<wire::MacAddress> ParsePlanMac(std::string_view text);

// The plan's rules for a row's MAC (not a group address, not all zero) and
// name (UTF-8 without control characters, at most kMaxPlanNameBytes), in
// the plan reader's words; nothing when the plan can hold it.
std::optional<std::string> FindWrongPlanMac(const wire::MacAddress& mac);
std::optional<std::string> FindWrongPlanName(std::string_view name);

// An address fault (CheckDeviceAddresses) in the plan reader's words, e.g.
// "ip 240.0.0.1 is not a unicast host address".
std::string PlanFaultText(AddressFault fault, const DeviceAddresses& device);

}  // namespace tarnwick::plan
