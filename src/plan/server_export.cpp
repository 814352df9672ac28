#include "plan/server_export.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "net/display_text.h"

#ifndef TARNWICK_KEA_BOOTP_HOOK
#define TARNWICK_KEA_BOOTP_HOOK "/usr/lib/x86_64-linux-gnu/kea/hooks/libdhcp_bootp.so"
#endif

namespace tarnwick::plan {

const std::string_view kKeaBootpHookPath = TARNWICK_KEA_BOOTP_HOOK;

namespace {

using net::Ipv4Text;

bool IsLabelCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// "aabbccddeeff", for identifiers that must be unique per device.
std::string MacDigits(const wire::MacAddress& mac) {
  std::string digits;
  for (char c : wire::FormatMac(mac)) {
    if (c != ':') digits += c;
  }
  return digits;
}

std::string JsonString(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;  // a plan's names hold no control characters
  }
  return quoted + "\"";
}

// The one place a plan's text becomes a comment line of dnsmasq's or dhcpd's file.
std::string HashComment(std::string_view text) { return "# " + net::DisplayText(text) + "\n"; }

// The largest lease time a DHCP message carries, which clients read as infinite.
constexpr std::string_view kInfiniteSeconds = "4294967295";

// The entry's DNS servers, joined by `separator`.
std::string JoinedServers(const PlanEntry& entry, std::string_view separator) {
  std::string text;
  for (const net::Ipv4Address server : entry.dns) text += (text.empty() ? "" : std::string(separator)) + Ipv4Text(server);
  return text;
}

// A subnet of the plan, as its network and mask.
struct Subnet {
  net::Ipv4Address network;
  net::Ipv4Address mask;

  auto operator<=>(const Subnet&) const = default;
  bool Contains(net::Ipv4Address a) const { return (a & mask) == network; }
  int prefix() const { return MaskPrefixLength(mask).value_or(0); }
  std::string Cidr() const { return Ipv4Text(network) + "/" + std::to_string(prefix()); }
};

Subnet SubnetOf(const PlanEntry& entry) { return {entry.ip & entry.mask, entry.mask}; }

// The plan's subnets in address order, each with its devices in plan order.
// A subnet inside a wider one of the plan is served within that one, so
// that no server has overlapping declarations to choose between; each device
// keeps its own mask through its options.
std::map<Subnet, std::vector<const PlanEntry*>> BySubnet(std::span<const PlanEntry> entries) {
  std::set<Subnet> planned;
  for (const PlanEntry& entry : entries) planned.insert(SubnetOf(entry));
  const auto widest = [&](Subnet subnet) {
    for (const Subnet& other : planned) {
      if (other.prefix() < subnet.prefix() && other.Contains(subnet.network)) subnet = other;
    }
    return subnet;
  };
  std::map<Subnet, std::vector<const PlanEntry*>> subnets;
  for (const PlanEntry& entry : entries) subnets[widest(SubnetOf(entry))].push_back(&entry);
  return subnets;
}

// Said in the file when the adapter's own subnet is unknown.
std::string UnknownAdapterNote(const ServerAdapter& adapter) {
  return adapter.interfaceName + " has no IPv4 address on the computer that wrote this file (or is not there):";
}

// --- dnsmasq

// dnsmasq reads a dhcp-host field without ':' or '.' as a keyword or a lease
// time before it takes it as a host name: "ignore" (never answer the device),
// "infinite", and digits with an optional unit (3600, 12h, 1w). Matched in
// any case, to stay clear of a dnsmasq that reads its words so.
bool DnsmasqReadsAsKeyword(std::string_view name) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  const auto is = [&](std::string_view word) {
    return name.size() == word.size() && std::equal(name.begin(), name.end(), word.begin(),
                                                    [&](char a, char b) { return lower(a) == b; });
  };
  if (is("ignore") || is("infinite")) return true;
  std::string_view digits = name;
  if (digits.size() > 1 && std::string_view("wdhms").find(lower(digits.back())) != std::string_view::npos) {
    digits.remove_suffix(1);
  }
  return !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The host-name field of a dhcp-host line. Inside quotes dnsmasq hides the
// digits and the letters a-f from its keyword and number tests (and gives
// them back for the name), so a quoted "ignore" or "12h" is the host name.
std::string DnsmasqHostField(const std::string& hostName) {
  return DnsmasqReadsAsKeyword(hostName) ? "\"" + hostName + "\"" : hostName;
}

// Named after what it stands for, never a count, so that the files of two
// plans in one conf-dir don't hand one plan's router to the other's devices.
std::string DnsmasqTag(const PlanEntry& entry) {
  const Subnet subnet = SubnetOf(entry);
  return "tarnwick-" + Ipv4Text(subnet.network) + "-" + std::to_string(subnet.prefix()) + "-" +
         (entry.gateway ? "via-" + Ipv4Text(*entry.gateway) : std::string("no-router"));
}

// The DNS servers' and the domain name's tags, named after them as the
// router's is, so that files sharing a conf-dir agree on what a tag gives.
std::string DnsmasqDnsTag(const PlanEntry& entry) {
  std::string tag = "tarnwick-dns";
  for (const net::Ipv4Address server : entry.dns) tag += "-" + Ipv4Text(server);
  return tag;
}
std::string DnsmasqDomainTag(const PlanEntry& entry) { return "tarnwick-domain-" + entry.domain; }

// The tagged options and the dhcp-host lines; `lease` is appended to each host.
std::string DnsmasqHosts(std::span<const PlanEntry> entries, std::string_view lease) {
  // dnsmasq takes the mask, router, DNS servers and domain from options, not from dhcp-host.
  std::set<std::string> tags;
  std::string options;
  std::string hosts;
  for (const PlanEntry& entry : entries) {
    const std::string tag = DnsmasqTag(entry);
    if (tags.insert(tag).second) {
      options += "dhcp-option=tag:" + tag + ",option:netmask," + Ipv4Text(entry.mask) + "\n";
      // An option without a value keeps dnsmasq from offering itself as the router.
      options += "dhcp-option=tag:" + tag + ",option:router";
      if (entry.gateway) options += "," + Ipv4Text(*entry.gateway);
      options += "\n";
    }
    std::string nameServiceTags;
    if (!entry.dns.empty()) {
      const std::string dnsTag = DnsmasqDnsTag(entry);
      if (tags.insert(dnsTag).second) {
        options += "dhcp-option=tag:" + dnsTag + ",option:dns-server";
        for (const net::Ipv4Address server : entry.dns) options += "," + Ipv4Text(server);
        options += "\n";
      }
      nameServiceTags += ",set:" + dnsTag;
    }
    if (!entry.domain.empty()) {
      const std::string domainTag = DnsmasqDomainTag(entry);
      if (tags.insert(domainTag).second) {
        options += "dhcp-option=tag:" + domainTag + ",option:domain-name," + entry.domain + "\n";
      }
      nameServiceTags += ",set:" + domainTag;
    }
    const auto hostName = HostNameOf(entry);
    if (!entry.name.empty() && !hostName) hosts += HashComment(entry.name);
    hosts += "dhcp-host=" + wire::FormatMac(entry.mac) + ",set:" + tag + nameServiceTags + "," + Ipv4Text(entry.ip);
    if (hostName) hosts += "," + DnsmasqHostField(*hostName);
    hosts += std::string(lease) + "\n";
  }
  return options + hosts;
}

std::string ExportDnsmasq(std::span<const PlanEntry> entries) {
  return HashComment("Tarnwick plan for dnsmasq: " + std::to_string(entries.size()) + " device(s).") +
         DnsmasqHosts(entries, "");
}

std::string DnsmasqConfig(std::span<const PlanEntry> entries, const ServerAdapter& adapter) {
  std::string text = HashComment("Tarnwick plan for dnsmasq on " + adapter.interfaceName + ": " +
                                 std::to_string(entries.size()) + " device(s), infinite leases.");
  text += HashComment("Start: dnsmasq --conf-file=THIS-FILE (or put it in a conf-dir with other plans).");
  if (!adapter.local) {
    text += HashComment(UnknownAdapterNote(adapter) + " every subnet is declared shared on it.");
  }
  text += "interface=" + adapter.interfaceName + "\nbind-interfaces\n";
  for (const auto& [subnet, devices] : BySubnet(entries)) {
    // Static: only the planned devices get an address.
    text += "dhcp-range=" + Ipv4Text(subnet.network) + ",static," + Ipv4Text(subnet.mask) + ",infinite\n";
    if (!adapter.local || !subnet.Contains(adapter.local->address)) {
      // The adapter has no address here: the subnet is on its segment all the same.
      text += "shared-network=" + adapter.interfaceName + "," + Ipv4Text(subnet.network) + "\n";
    }
  }
  return text + DnsmasqHosts(entries, ",infinite");
}

// --- ISC dhcpd

std::string DhcpdHosts(std::span<const PlanEntry> entries) {
  std::string text;
  for (const PlanEntry& entry : entries) {
    const auto hostName = HostNameOf(entry);
    if (!entry.name.empty()) text += HashComment(entry.name);
    // Declaration names must be unique; the name may repeat, the MAC can't.
    text += "host tarnwick-" + MacDigits(entry.mac) + " {\n";
    text += "  hardware ethernet " + wire::FormatMac(entry.mac) + ";\n";
    text += "  fixed-address " + Ipv4Text(entry.ip) + ";\n";
    text += "  option subnet-mask " + Ipv4Text(entry.mask) + ";\n";
    if (entry.gateway) text += "  option routers " + Ipv4Text(*entry.gateway) + ";\n";
    if (!entry.dns.empty()) text += "  option domain-name-servers " + JoinedServers(entry, ", ") + ";\n";
    if (!entry.domain.empty()) text += "  option domain-name \"" + entry.domain + "\";\n";
    if (hostName) text += "  option host-name \"" + *hostName + "\";\n";
    text += "}\n";
  }
  return text;
}

std::string ExportIscDhcpd(std::span<const PlanEntry> entries) {
  return HashComment("Tarnwick plan for ISC dhcpd: " + std::to_string(entries.size()) + " device(s).") +
         DhcpdHosts(entries);
}

std::string DhcpdConfig(std::span<const PlanEntry> entries, const ServerAdapter& adapter) {
  std::string text = HashComment("Tarnwick plan for ISC dhcpd on " + adapter.interfaceName + ": " +
                                 std::to_string(entries.size()) + " device(s), infinite leases.");
  // dhcpd takes its interfaces from the command line only.
  text += HashComment("Start: dhcpd -4 -cf THIS-FILE " + adapter.interfaceName);
  if (!adapter.local) {
    text += HashComment(UnknownAdapterNote(adapter) +
                        " dhcpd listens there only when its address lies in one of the subnets below.");
  }
  text += "authoritative;\nddns-update-style none;\nallow bootp;\n";
  // dhcpd gives DHCP devices a lease up to 2038-01-19 at most (the end of its
  // 32-bit time), BOOTP devices an infinite one.
  text += "default-lease-time " + std::string(kInfiniteSeconds) + ";\n";
  text += "max-lease-time " + std::string(kInfiniteSeconds) + ";\n";
  text += "min-lease-time " + std::string(kInfiniteSeconds) + ";\n";
  // One segment: the hosts of every subnet are served on it, and dhcpd needs
  // the adapter's own subnet declared to listen there at all.
  auto subnets = BySubnet(entries);
  if (const auto& local = adapter.local) {
    const Subnet own{local->address & local->mask, local->mask};
    const bool ownListed = std::any_of(subnets.begin(), subnets.end(),
                                       [&](const auto& s) { return s.first.Contains(local->address); });
    if (!ownListed && MaskPrefixLength(local->mask).value_or(0) > 0) subnets[own];
  }
  text += "shared-network \"tarnwick-" + adapter.interfaceName + "\" {\n";
  for (const auto& [subnet, devices] : subnets) {
    text += "  subnet " + Ipv4Text(subnet.network) + " netmask " + Ipv4Text(subnet.mask) + " {\n  }\n";
  }
  text += "}\n";
  return text + DhcpdHosts(entries);
}

// --- Kea

std::string KeaReservation(const PlanEntry& entry, std::string_view indent) {
  const std::string in(indent);
  std::string text = in + "{\n";
  text += in + "  \"hw-address\": \"" + wire::FormatMac(entry.mac) + "\",\n";
  text += in + "  \"ip-address\": \"" + Ipv4Text(entry.ip) + "\",\n";
  if (const auto hostName = HostNameOf(entry)) text += in + "  \"hostname\": " + JsonString(*hostName) + ",\n";
  text += in + "  \"option-data\": [\n";
  text += in + "    { \"name\": \"subnet-mask\", \"data\": \"" + Ipv4Text(entry.mask) + "\" }";
  if (entry.gateway) {
    text += ",\n" + in + "    { \"name\": \"routers\", \"data\": \"" + Ipv4Text(*entry.gateway) + "\" }";
  }
  if (!entry.dns.empty()) {
    text += ",\n" + in + "    { \"name\": \"domain-name-servers\", \"data\": \"" + JoinedServers(entry, ", ") + "\" }";
  }
  if (!entry.domain.empty()) {
    text += ",\n" + in + "    { \"name\": \"domain-name\", \"data\": " + JsonString(entry.domain) + " }";
  }
  text += "\n" + in + "  ]";
  if (!entry.name.empty()) text += ",\n" + in + "  \"user-context\": { \"name\": " + JsonString(entry.name) + " }";
  return text + "\n" + in + "}";
}

std::string KeaReservations(const std::vector<const PlanEntry*>& entries, std::string_view indent) {
  if (entries.empty()) return "[]";
  std::string text = "[\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    text += KeaReservation(*entries[i], std::string(indent) + "  ");
    text += i + 1 < entries.size() ? ",\n" : "\n";
  }
  return text + std::string(indent) + "]";
}

std::string ExportKea(std::span<const PlanEntry> entries) {
  std::vector<const PlanEntry*> all;
  for (const PlanEntry& entry : entries) all.push_back(&entry);
  return KeaReservations(all, "") + "\n";
}

std::string KeaConfig(std::span<const PlanEntry> entries, const ServerAdapter& adapter) {
  const std::string interface = JsonString(adapter.interfaceName);
  const std::string infinite(kInfiniteSeconds);
  std::string text = "// Tarnwick plan for Kea on " + adapter.interfaceName + ": " + std::to_string(entries.size()) +
                     " device(s), infinite leases.\n// Start: kea-dhcp4 -c THIS-FILE\n";
  if (!adapter.local) text += "// " + UnknownAdapterNote(adapter) + " Kea serves the subnets below on it.\n";
  text += "{\n\"Dhcp4\": {\n";
  text += "  \"interfaces-config\": { \"interfaces\": [ " + interface + " ] },\n";
  text += "  \"lease-database\": { \"type\": \"memfile\", \"persist\": true, \"lfc-interval\": 3600 },\n";
  // BOOTP devices are answered only with the hook loaded.
  text += "  // BOOTP devices are answered only with Kea's BOOTP hook. Where Kea's hooks lie\n"
          "  // elsewhere on this server, change the path (dpkg -L kea-common | grep bootp).\n";
  text += "  \"hooks-libraries\": [ { \"library\": " + JsonString(kKeaBootpHookPath) + " } ],\n";
  text += "  \"valid-lifetime\": " + infinite + ",\n";
  text += "  \"min-valid-lifetime\": " + infinite + ",\n";
  text += "  \"max-valid-lifetime\": " + infinite + ",\n";
  // One segment: a device is found in whichever subnet of it holds its reservation.
  text += "  \"shared-networks\": [ {\n";
  text += "    \"name\": " + JsonString("tarnwick-" + adapter.interfaceName) + ",\n";
  text += "    \"interface\": " + interface + ",\n";
  text += "    \"subnet4\": [";
  const auto subnets = BySubnet(entries);
  int id = 0;
  for (const auto& [subnet, devices] : subnets) {
    text += id == 0 ? "\n" : ",\n";
    text += "      {\n";
    text += "        \"id\": " + std::to_string(++id) + ",\n";
    text += "        \"subnet\": \"" + subnet.Cidr() + "\",\n";
    text += "        \"reservations\": " + KeaReservations(devices, "        ") + "\n";
    text += "      }";
  }
  text += subnets.empty() ? "]\n" : "\n    ]\n";
  text += "  } ]\n";
  return text + "}\n}\n";
}

}  // namespace

ServerAdapter FindServerAdapter(const std::string& interfaceName, const std::vector<net::AdapterInfo>& adapters,
                                const std::vector<net::AddressRow>& addressTable) {
  const auto found = std::find_if(adapters.begin(), adapters.end(),
                                  [&](const net::AdapterInfo& a) { return a.friendlyName == interfaceName; });
  if (found == adapters.end() || !found->firstUnicast) return ServerAdapter(interfaceName);
  // The mask of the adapter's own address, as the adapter catalogue finds it:
  // its exact row, else the adapter's last one.
  std::optional<net::Ipv4Address> mask;
  for (const net::AddressRow& row : addressTable) {
    if (row.interfaceIndex != found->interfaceIndex) continue;
    mask = row.mask;
    if (row.address == *found->firstUnicast) break;
  }
  if (!mask) return ServerAdapter(interfaceName);
  return ServerAdapter(interfaceName, *found->firstUnicast, *mask);
}

std::optional<ServerFormat> ParseServerFormat(std::string_view text) {
  if (text == "dnsmasq") return ServerFormat::kDnsmasq;
  if (text == "isc-dhcpd") return ServerFormat::kIscDhcpd;
  if (text == "kea") return ServerFormat::kKea;
  return std::nullopt;
}

std::optional<std::string> HostNameOf(const PlanEntry& entry) {
  const std::string& name = entry.name;
  if (name.empty() || name.size() > 63 || name.front() == '-' || name.back() == '-') return std::nullopt;
  for (char c : name) {
    if (!IsLabelCharacter(c)) return std::nullopt;
  }
  return name;
}

bool IsConfigInterfaceName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                         c == '_' || c == '-' || c == '@' || c == ':';
    if (!allowed) return false;
  }
  return true;
}

std::string ExportPlan(std::span<const PlanEntry> entries, ServerFormat format) {
  switch (format) {
    case ServerFormat::kDnsmasq: return ExportDnsmasq(entries);
    case ServerFormat::kIscDhcpd: return ExportIscDhcpd(entries);
    case ServerFormat::kKea: return ExportKea(entries);
  }
  return {};
}

std::string ExportServerConfig(std::span<const PlanEntry> entries, ServerFormat format, const ServerAdapter& adapter) {
  switch (format) {
    case ServerFormat::kDnsmasq: return DnsmasqConfig(entries, adapter);
    case ServerFormat::kIscDhcpd: return DhcpdConfig(entries, adapter);
    case ServerFormat::kKea: return KeaConfig(entries, adapter);
  }
  return {};
}

}  // namespace tarnwick::plan
