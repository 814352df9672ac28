#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/ipv4.h"
#include "plan/address_check.h"

namespace tarnwick::plan {

// The DNS servers and domain name a device is handed (options 6 and 15): in a
// plan's `dns` and `domain` columns, a relation list entry, and the Write
// options. Each place words its refusals its own way; the rules are these.

inline constexpr std::size_t kMaxDnsServers = 2;
inline constexpr std::size_t kMaxDomainNameBytes = 253;

// One or two strict dotted addresses separated by blanks, e.g.
// "192.168.77.2 192.168.77.3"; empty or blank text is none. Nothing when the
// text is not that.
std::optional<std::vector<net::Ipv4Address>> ParseDnsServers(std::string_view text);
// The servers as ParseDnsServers reads them back: separated by one space.
std::string DnsServersText(std::span<const net::Ipv4Address> servers);

// The first server a device can't ask (CheckHostAddress), with the reason.
std::optional<std::pair<net::Ipv4Address, AddressFault>> FindWrongDnsServer(
    std::span<const net::Ipv4Address> servers);

// A DNS name: labels of letters, digits and inner hyphens, 1 to 63
// characters each, joined by dots, at most 253 characters in all.
bool IsDomainName(std::string_view name);

// In Write's sentences (the relation list, the Write options): why the
// servers or the domain name can't be handed out; nothing when they can.
std::optional<std::string> FindWrongNameService(std::span<const net::Ipv4Address> servers, std::string_view domain);
// The sentence for DNS server text that ParseDnsServers can't read.
std::string DnsServersFormSentence(std::string_view text);

}  // namespace tarnwick::plan
