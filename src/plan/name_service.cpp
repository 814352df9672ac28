/*
 * Reads, writes back and checks the DNS servers and domain name handed to a device.
 * ParseDnsServers splits blank-separated text into addresses, and DnsServersText joins them again
 * in the same form. FindWrongDnsServer runs CheckHostAddress on each server, and IsDomainName
 * checks a name label by label. FindWrongNameService combines these checks into one sentence for
 * Write's warnings.
 */
#include "plan/name_service.h"

#include <algorithm>

#include "net/display_text.h"

namespace tarnwick::plan {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsLabelCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

}  // namespace

// Empty or blank text gives an empty list, not nothing. Space and tab both separate, and runs of
// them count as one gap.
std::optional<std::vector<net::Ipv4Address>> ParseDnsServers(std::string_view text) {
  std::vector<net::Ipv4Address> servers;
  std::size_t i = 0;
  while (i < text.size()) {
    if (IsBlank(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && !IsBlank(text[end])) ++end;
    const auto server = net::ParseIpv4(text.substr(i, end - i));
    // The count is checked before the push, so a third address refuses the whole text, as does any
    // token that ParseIpv4 rejects.
    if (!server || servers.size() == kMaxDnsServers) return std::nullopt;
    servers.push_back(*server);
    i = end;
  }
  return servers;
}

std::string DnsServersText(std::span<const net::Ipv4Address> servers) {
  std::string text;
  // One space goes between addresses, with none at the start or the end.
  for (const net::Ipv4Address server : servers) text += (text.empty() ? "" : " ") + net::Ipv4Text(server);
  return text;
}

std::optional<std::pair<net::Ipv4Address, AddressFault>> FindWrongDnsServer(
    std::span<const net::Ipv4Address> servers) {
  // Goes in list order, so the first server at fault is the one reported.
  for (const net::Ipv4Address server : servers) {
    if (const AddressFault fault = CheckHostAddress(server); fault != AddressFault::kNone) {
      return std::pair(server, fault);
    }
  }
  return std::nullopt;
}

bool IsDomainName(std::string_view name) {
  if (name.empty() || name.size() > kMaxDomainNameBytes) return false;
  std::size_t start = 0;
  for (;;) {
    // The last label has no dot after it, so find gives npos, which is clamped to the end. A
    // leading, doubled or trailing dot gives an empty label and fails.
    const std::size_t dot = std::min(name.find('.', start), name.size());
    const std::string_view label = name.substr(start, dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
      if (!IsLabelCharacter(c)) return false;
    }
    if (dot == name.size()) return true;
    start = dot + 1;
  }
}

// Checks in order: the count, then each server, then the domain. An empty domain means none and
// passes.
std::optional<std::string> FindWrongNameService(std::span<const net::Ipv4Address> servers, std::string_view domain) {
  if (servers.size() > kMaxDnsServers) return "A device can be given at most two DNS servers.";
  if (const auto wrong = FindWrongDnsServer(servers)) return DnsServerFaultSentence(wrong->second, wrong->first);
  if (!domain.empty() && !IsDomainName(domain)) {
    return "The domain name '" + net::DisplayText(domain) +
           "' is not valid: labels of letters, digits and inner hyphens, 1 to 63 characters each, joined by dots, "
           "253 characters in all (such as plant.example).";
  }
  return std::nullopt;
}

std::string DnsServersFormSentence(std::string_view text) {
  return "The DNS servers '" + net::DisplayText(text) +
         "' are not valid: one or two IPv4 addresses separated by a space, such as 192.168.77.2 192.168.77.3.";
}

}  // namespace tarnwick::plan
