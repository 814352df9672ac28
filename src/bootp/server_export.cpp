/*
 * Turns a read plan into configuration text for dnsmasq, ISC dhcpd or Kea, chosen by ExportPlan
 * from the ServerFormat that ParseServerFormat reads. Each exporter walks the entries in plan
 * order and builds its text by appending. For each entry it asks HostNameOf whether the name can
 * go out as a host name, or is kept only as a comment (as user context in Kea).
 */
#include "bootp/server_export.h"

#include <map>
#include <utility>

#include "net/display_text.h"

namespace tarnwick::bootp {

namespace {

using net::Ipv4Text;

// ASCII letters, digits and '-' only: a space, dot or underscore makes HostNameOf refuse the name.
bool IsLabelCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// "aabbccddeeff", for identifiers that must be unique per device.
std::string MacDigits(const MacAddress& mac) {
  // Used in ISC declaration names, which stay unique because a read plan refuses a MAC listed
  // twice.
  std::string digits;
  for (char c : FormatMac(mac)) {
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

std::string ExportDnsmasq(std::span<const PlanEntry> entries) {
  std::string text = "# Tarnwick plan for dnsmasq: " + std::to_string(entries.size()) + " device(s).\n";
  // dnsmasq takes the mask and router from options, not from dhcp-host: one
  // tag per distinct mask and gateway.
  std::map<std::pair<Ipv4Address, std::optional<Ipv4Address>>, std::string> tags;
  // Tag definitions go to `text` as each new mask and gateway pair appears, and host lines go to
  // `hosts`; joining them at the end puts every definition before the first dhcp-host line.
  std::string hosts;
  for (const PlanEntry& entry : entries) {
    auto [at, added] = tags.emplace(std::pair(entry.mask, entry.gateway), "");
    if (added) {
      at->second = "tarnwick-" + std::to_string(tags.size());
      text += "dhcp-option=tag:" + at->second + ",option:netmask," + Ipv4Text(entry.mask) + "\n";
      // An option without a value keeps dnsmasq from offering itself as the router.
      text += "dhcp-option=tag:" + at->second + ",option:router";
      if (entry.gateway) text += "," + Ipv4Text(*entry.gateway);
      text += "\n";
    }
    const auto hostName = HostNameOf(entry);
    // A name is kept as a comment only when it cannot be the host name; a valid one ends the
    // dhcp-host line instead.
    if (!entry.name.empty() && !hostName) hosts += "# " + net::DisplayText(entry.name) + "\n";
    hosts += "dhcp-host=" + FormatMac(entry.mac) + ",set:" + at->second + "," + Ipv4Text(entry.ip);
    if (hostName) hosts += "," + *hostName;
    hosts += "\n";
  }
  return text + hosts;
}

std::string ExportIscDhcpd(std::span<const PlanEntry> entries) {
  std::string text = "# Tarnwick plan for ISC dhcpd: " + std::to_string(entries.size()) + " device(s).\n";
  for (const PlanEntry& entry : entries) {
    const auto hostName = HostNameOf(entry);
    // Unlike dnsmasq, every named entry gets its comment here, whether or not the name is also the
    // host name.
    if (!entry.name.empty()) text += "# " + net::DisplayText(entry.name) + "\n";
    // Declaration names must be unique; the name may repeat, the MAC can't.
    text += "host tarnwick-" + MacDigits(entry.mac) + " {\n";
    text += "  hardware ethernet " + FormatMac(entry.mac) + ";\n";
    text += "  fixed-address " + Ipv4Text(entry.ip) + ";\n";
    text += "  option subnet-mask " + Ipv4Text(entry.mask) + ";\n";
    if (entry.gateway) text += "  option routers " + Ipv4Text(*entry.gateway) + ";\n";
    if (hostName) text += "  option host-name \"" + *hostName + "\";\n";
    text += "}\n";
  }
  return text;
}

std::string ExportKea(std::span<const PlanEntry> entries) {
  if (entries.empty()) return "[]\n";
  std::string text = "[\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const PlanEntry& entry = entries[i];
    text += "  {\n";
    text += "    \"hw-address\": \"" + FormatMac(entry.mac) + "\",\n";
    text += "    \"ip-address\": \"" + Ipv4Text(entry.ip) + "\",\n";
    if (const auto hostName = HostNameOf(entry)) text += "    \"hostname\": " + JsonString(*hostName) + ",\n";
    text += "    \"option-data\": [\n";
    text += "      { \"name\": \"subnet-mask\", \"data\": \"" + Ipv4Text(entry.mask) + "\" }";
    if (entry.gateway) text += ",\n      { \"name\": \"routers\", \"data\": \"" + Ipv4Text(*entry.gateway) + "\" }";
    text += "\n    ]";
    if (!entry.name.empty()) text += ",\n    \"user-context\": { \"name\": " + JsonString(entry.name) + " }";
    // Every object but the last ends with a comma, since JSON allows no trailing one.
    text += i + 1 < entries.size() ? "\n  },\n" : "\n  }\n";
  }
  return text + "]\n";
}

}  // namespace

std::optional<ServerFormat> ParseServerFormat(std::string_view text) {
  if (text == "dnsmasq") return ServerFormat::kDnsmasq;
  if (text == "isc-dhcpd") return ServerFormat::kIscDhcpd;
  if (text == "kea") return ServerFormat::kKea;
  return std::nullopt;
}

std::optional<std::string> HostNameOf(const PlanEntry& entry) {
  const std::string& name = entry.name;
  // Example: "pump-3" is returned as it stands; "Pump 3, hall B" and "-pump" give none, as does
  // any name over 63 bytes, though a plan allows 255.
  if (name.empty() || name.size() > 63 || name.front() == '-' || name.back() == '-') return std::nullopt;
  for (char c : name) {
    if (!IsLabelCharacter(c)) return std::nullopt;
  }
  return name;
}

std::string ExportPlan(std::span<const PlanEntry> entries, ServerFormat format) {
  switch (format) {
    case ServerFormat::kDnsmasq: return ExportDnsmasq(entries);
    case ServerFormat::kIscDhcpd: return ExportIscDhcpd(entries);
    case ServerFormat::kKea: return ExportKea(entries);
  }
  // Reached only for a value outside the three enumerators; it yields empty text.
  return {};
}

}  // namespace tarnwick::bootp
