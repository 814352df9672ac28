#pragma once

// The one rule that decides which of the host's adapters the program offers,
// with the reasons for each one it leaves out. The catalogue, the command
// line's adapter list and the dialog's hint all ask it; it needs nothing but
// the adapter's own facts, so any part of the program may share it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/host_services.h"

namespace tarnwick::net {

// What the rule found about an adapter, in the order it checks.
enum class AdapterReason : std::uint8_t {
  kNotEthernet,
  kWireless,
  kDown,  // down, or no link (no carrier)
  kNoHardwareAddress,
  kVirtual,  // its description says "Virtual", and it is not named for use
  kNoIpv4Address,
  // Offered, but its (first) address is a link-local one (169.254.0.0/16):
  // the host gave itself that because no address was set and no DHCP server
  // answered.
  kLinkLocalAddress,
};

// Whether the reason keeps the adapter out of the list (all but the
// link-local address, which is a warning only).
bool LeavesOut(AdapterReason reason);

struct AdapterVerdict {
  std::vector<AdapterReason> reasons;  // in the rule's order; empty: usable, nothing to say
  bool usable() const;                 // no reason that leaves it out
};

// The rule: an Ethernet adapter that is up, has a hardware address, is not
// virtual (a description holding "Virtual", case-sensitive, unless it is
// named for use) and has an IPv4 address.
AdapterVerdict JudgeAdapter(const AdapterInfo& adapter);
inline bool IsUsableAdapter(const AdapterInfo& adapter) { return JudgeAdapter(adapter).usable(); }

bool IsLinkLocal(Ipv4Address address);

// The reason as the end of a sentence about the adapter: "has no IPv4
// address", "is virtual (veth)", "is not Ethernet (loopback)".
std::string ReasonText(const AdapterInfo& adapter, AdapterReason reason);
// What the operator can do about it, or empty text.
std::string ReasonAdvice(AdapterReason reason);

// An adapter of the host with the rule's verdict on it.
struct JudgedAdapter {
  AdapterInfo info;
  AdapterVerdict verdict;
};
std::vector<JudgedAdapter> JudgeAdapters(const std::vector<AdapterInfo>& adapters);

// The short name an operator knows the adapter by (its friendly or interface
// name), as valid UTF-8.
std::string AdapterShortName(const AdapterInfo& adapter);

// What to tell the operator about the adapters not offered (and those offered
// with a warning): one item per adapter, its first reason with its advice,
// e.g. "eth1 has no IPv4 address (give the PC an address in the devices'
// subnet)". The loopback interface is never mentioned: nobody cables a
// device to it.
struct AdapterHint {
  std::vector<std::string> leftOut;
  std::vector<std::string> warnings;
  bool empty() const { return leftOut.empty() && warnings.empty(); }
};
AdapterHint HintOf(const std::vector<JudgedAdapter>& adapters);
// "2 adapters left out: <item>; <item>", then each warning; the parts joined
// by `partSeparator`. Empty text for an empty hint.
std::string HintText(const AdapterHint& hint, std::string_view partSeparator);

// Marks the adapters whose friendly name is one of `names` (compared without
// regard to ASCII case, blanks around a name ignored) as named for use: the
// rule then lets them in although they are virtual.
void MarkIncluded(std::vector<AdapterInfo>& adapters, const std::vector<std::string>& names);

}  // namespace tarnwick::net
