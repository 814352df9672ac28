#include "plan/plan.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <variant>

#include "net/display_text.h"
#include "net/utf8.h"
#include "plan/text_encoding.h"

namespace tarnwick::bootp {

namespace {

using net::Ipv4Text;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Around fields; a tab is a separator in a tab-separated plan, not a blank.
struct Blanks {
  char separator = ',';
  bool operator()(char c) const { return c == ' ' || (c == '\t' && separator != '\t'); }
};

std::string_view Trim(std::string_view text, Blanks blank) {
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Field text for a message: short, and printable whatever the file held.
std::string Shown(std::string_view text) {
  constexpr std::size_t kLongest = 40;
  std::string shown;
  for (char c : text.substr(0, kLongest)) {
    const auto byte = static_cast<unsigned char>(c);
    shown += (byte < 0x20 || byte == 0x7f) ? '?' : c;
  }
  if (text.size() > kLongest) shown += "...";
  return "'" + shown + "'";
}

// Splits one line (without its line end) into trimmed fields; empty fields
// past the plan's `columns` (a spreadsheet's unused ones) are left out.
std::variant<std::vector<std::string>, std::string> SplitFields(std::string_view line, char separator,
                                                               std::size_t columns = kPlanColumns) {
  const Blanks blank{separator};
  std::vector<std::string> fields;
  std::size_t i = 0;
  const std::size_t n = line.size();
  for (;;) {
    while (i < n && blank(line[i])) ++i;
    std::string value;
    if (i < n && line[i] == '"') {
      for (++i;; ++i) {
        if (i >= n) return std::string("a quoted field has no closing quote on its line");
        if (line[i] == '"') {
          if (i + 1 < n && line[i + 1] == '"') {
            value += '"';
            ++i;
            continue;
          }
          ++i;
          break;
        }
        value += line[i];
      }
      while (i < n && blank(line[i])) ++i;
      if (i < n && line[i] != separator) return std::string("text after the closing quote of a field");
    } else {
      const std::size_t start = i;
      for (; i < n && line[i] != separator; ++i) {
        if (line[i] == '"') return std::string("a quote inside a field that does not start with one");
      }
      value = Trim(line.substr(start, i - start), blank);
    }
    fields.push_back(std::move(value));
    if (i >= n) break;
    ++i;  // the separator
  }
  while (fields.size() > columns && fields.back().empty()) fields.pop_back();
  return fields;
}

// A line with nothing to read: a comment, which starts the line, or blanks
// and separators only (a spreadsheet's empty row).
bool IsSkipped(std::string_view line) {
  const std::size_t first = line.find_first_not_of(" \t");
  if (first != std::string_view::npos && line[first] == '#') return true;
  return line.find_first_not_of(" \t,;") == std::string_view::npos;
}

// The columns a header names: the five, or the five and `source`; 0 for a
// line that is no header. Names in any case.
std::size_t HeaderColumns(const std::vector<std::string>& fields) {
  static const std::vector<std::string> kNames{"mac", "ip", "mask", "gateway", "name", std::string(kPlanSourceColumn)};
  if (fields.size() != kPlanColumns && fields.size() != kPlanColumnsWithSource) return 0;
  for (std::size_t k = 0; k < fields.size(); ++k) {
    const std::string& field = fields[k];
    if (field.size() != kNames[k].size()) return 0;
    for (std::size_t c = 0; c < field.size(); ++c) {
      const char lower = (field[c] >= 'A' && field[c] <= 'Z') ? static_cast<char>(field[c] - 'A' + 'a') : field[c];
      if (lower != kNames[k][c]) return 0;
    }
  }
  return fields.size();
}

struct Header {
  char separator = ',';
  std::size_t columns = kPlanColumns;
};

// The separator the header line is written with (',', ';' or tab), and its columns.
std::optional<Header> ReadHeader(std::string_view line) {
  for (char separator : {',', ';', '\t'}) {
    const auto split = SplitFields(line, separator);
    const auto* fields = std::get_if<std::vector<std::string>>(&split);
    if (!fields) continue;
    if (const std::size_t columns = HeaderColumns(*fields); columns != 0) return Header{separator, columns};
  }
  return std::nullopt;
}

std::string Cidr(Ipv4Address network, int prefix) { return Ipv4Text(network) + "/" + std::to_string(prefix); }

// The reason the row is refused, or nothing.
std::optional<std::string> CheckRow(const std::vector<std::string>& fields, std::size_t columns, PlanEntry& entry) {
  if (fields.size() < 4 || fields.size() > columns) {
    return std::to_string(fields.size()) + " fields; expected mac,ip,mask,gateway" +
           (columns == kPlanColumns ? "[,name]" : "[,name[,source]]");
  }
  const auto mac = ParsePlanMac(fields[0]);
  if (!mac) {
    return "MAC " + Shown(fields[0]) + " is not six hex pairs (aa:bb:cc:dd:ee:ff, aa-bb-cc-dd-ee-ff, " +
           "aabbccddeeff or aabb.ccdd.eeff)";
  }
  if (auto wrong = FindWrongPlanMac(*mac)) return wrong;
  entry.mac = *mac;

  const auto ip = net::ParseIpv4(fields[1]);
  if (!ip) return "ip " + Shown(fields[1]) + " is not a dotted IPv4 address";
  const auto mask = net::ParseIpv4(fields[2]);
  if (!mask) return "mask " + Shown(fields[2]) + " is not a dotted IPv4 address";
  std::optional<Ipv4Address> gateway;
  if (!fields[3].empty()) {
    gateway = net::ParseIpv4(fields[3]);
    if (!gateway) return "gateway " + Shown(fields[3]) + " is not a dotted IPv4 address";
  }
  const DeviceAddresses addresses{*ip, *mask, gateway};
  if (const AddressFault fault = CheckDeviceAddresses(addresses); fault != AddressFault::kNone) {
    return PlanFaultText(fault, addresses);
  }
  entry.ip = *ip;
  entry.mask = *mask;
  entry.gateway = gateway;

  entry.name = fields.size() >= 5 ? fields[4] : std::string();
  if (auto wrong = FindWrongPlanName(entry.name)) return wrong;

  if (fields.size() == kPlanColumnsWithSource && !fields[5].empty()) {
    entry.source = enip::ParseAddressMethod(fields[5]);
    if (!entry.source) return "source " + Shown(fields[5]) + " is not static, bootp or dhcp (or empty)";
  }
  return std::nullopt;
}

bool NeedsQuotes(std::string_view name) {
  if (name.empty()) return false;
  return name.find_first_of(",\"") != std::string_view::npos || IsBlank(name.front()) || IsBlank(name.back());
}

}  // namespace

std::string Describe(const PlanError& error) {
  if (error.line == 0) return error.reason;
  return "line " + std::to_string(error.line) + ": " + error.reason;
}

std::optional<MacAddress> ParsePlanMac(std::string_view text) {
  // Where the hex digits stand, by the form's length: 12 bare digits, three
  // dotted groups of four as switches print them, six pairs joined by ':' or '-'.
  std::string digits;
  if (text.size() == 12) {
    digits = text;
  } else if (text.size() == 14) {
    if (text[4] != '.' || text[9] != '.') return std::nullopt;
    digits = std::string(text.substr(0, 4)) + std::string(text.substr(5, 4)) + std::string(text.substr(10, 4));
  } else if (text.size() == 17) {
    const char separator = text[2];
    if (separator != ':' && separator != '-') return std::nullopt;
    for (std::size_t group = 0; group < 6; ++group) {
      const std::size_t at = group * 3;
      if (group > 0 && text[at - 1] != separator) return std::nullopt;
      digits += text.substr(at, 2);
    }
  } else {
    return std::nullopt;
  }
  MacAddress mac{};
  for (std::size_t k = 0; k < mac.size(); ++k) {
    const int high = HexValue(digits[2 * k]);
    const int low = HexValue(digits[2 * k + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    mac[k] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return mac;
}

std::optional<std::string> FindWrongPlanMac(const MacAddress& mac) {
  if (mac[0] & 0x01) return "MAC " + FormatMac(mac) + " is a group (multicast) address";
  if (std::all_of(mac.begin(), mac.end(), [](std::uint8_t b) { return b == 0; })) return "MAC is all zero";
  return std::nullopt;
}

std::optional<std::string> FindWrongPlanName(std::string_view name) {
  if (name.size() > kMaxPlanNameBytes) return "name is longer than " + std::to_string(kMaxPlanNameBytes) + " bytes";
  // C1 and bidi controls too: a name is printed and exported as it is.
  if (net::HoldsControlCharacter(name)) return "name holds a control character";
  if (!net::IsValidUtf8(name)) return "name is not UTF-8 text";
  return std::nullopt;
}

std::string PlanFaultText(AddressFault fault, const DeviceAddresses& device) {
  const std::string ip = "ip " + Ipv4Text(device.ip);
  const std::string mask = "mask " + Ipv4Text(device.mask);
  const std::string gateway = "gateway " + (device.gateway ? Ipv4Text(*device.gateway) : std::string());
  const std::string subnet = Cidr(device.ip & device.mask, MaskPrefixLength(device.mask).value_or(0));
  switch (fault) {
    case AddressFault::kNone: return {};
    case AddressFault::kThisNetwork:
    case AddressFault::kLimitedBroadcast:
    case AddressFault::kLoopback:
    case AddressFault::kMulticast:
    case AddressFault::kReserved: return ip + " is not a unicast host address";
    case AddressFault::kMaskNotContiguous: return mask + " is not contiguous";
    case AddressFault::kMaskLeavesNoSubnet: return mask + " leaves no subnet (use /1 to /31)";
    case AddressFault::kNetworkAddress: return ip + " is the network address of " + subnet;
    case AddressFault::kBroadcastAddress: return ip + " is the broadcast address of " + subnet;
    case AddressFault::kGatewayOutside: return gateway + " is outside " + subnet;
    case AddressFault::kGatewayIsDevice: return gateway + " is the device's own address";
    case AddressFault::kGatewayNetworkAddress: return gateway + " is the network address of " + subnet;
    case AddressFault::kGatewayBroadcastAddress: return gateway + " is the broadcast address of " + subnet;
    case AddressFault::kServersOwnAddress: return ip + " is the server's own address";
  }
  return {};
}

PlanReadResult ReadPlan(std::string_view text) {
  const auto fail = [](std::size_t line, std::string reason) {
    return PlanReadResult{{}, PlanError{line, std::move(reason)}};
  };
  if (text.size() > kMaxPlanBytes) return fail(0, "the plan is larger than 1 MiB");
  // Without the mark, text that is not UTF-8 is a Windows spreadsheet's; with
  // it, it is broken UTF-8, and the name check says so.
  std::string recoded;
  bool readAsWindows1252 = false;
  if (const std::string_view unmarked = WithoutByteOrderMark(text); unmarked.size() != text.size()) {
    text = unmarked;
  } else if (!net::IsValidUtf8(text)) {
    recoded = Windows1252ToUtf8(text);
    text = recoded;
    readAsWindows1252 = true;
  }

  PlanReadResult result;
  result.readAsWindows1252 = readAsWindows1252;
  std::map<MacAddress, std::size_t> lineOfMac;
  std::map<Ipv4Address, std::size_t> lineOfIp;
  std::optional<Header> header;  // known once it is read
  std::size_t lineNumber = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (++lineNumber > kMaxPlanLines) {
      return fail(0, "the plan has more than " + std::to_string(kMaxPlanLines) + " lines");
    }
    if (IsSkipped(line)) continue;
    if (!header) {
      header = ReadHeader(line);
      if (!header) return fail(lineNumber, "expected the header " + std::string(kPlanHeader));
      continue;
    }

    auto split = SplitFields(line, header->separator, header->columns);
    if (auto* reason = std::get_if<std::string>(&split)) return fail(lineNumber, *reason);
    const auto& fields = std::get<std::vector<std::string>>(split);
    if (std::all_of(fields.begin(), fields.end(), [](const std::string& f) { return f.empty(); })) continue;

    PlanEntry entry;
    if (auto reason = CheckRow(fields, header->columns, entry)) return fail(lineNumber, *reason);
    if (const auto [at, added] = lineOfMac.emplace(entry.mac, lineNumber); !added) {
      return fail(lineNumber, "MAC " + FormatMac(entry.mac) + " is already planned on line " + std::to_string(at->second));
    }
    if (const auto [at, added] = lineOfIp.emplace(entry.ip, lineNumber); !added) {
      return fail(lineNumber, "ip " + Ipv4Text(entry.ip) + " is already planned on line " + std::to_string(at->second));
    }
    result.entries.push_back(std::move(entry));
  }
  if (!header) return fail(0, "the plan is empty: it starts with the header " + std::string(kPlanHeader));
  return result;
}

std::string_view PlanSourceWord(enip::AddressMethod method) {
  switch (method) {
    case enip::AddressMethod::kStatic: return "static";
    case enip::AddressMethod::kBootp: return "bootp";
    case enip::AddressMethod::kDhcp: return "dhcp";
  }
  return "static";
}

std::string WritePlan(std::span<const PlanEntry> entries) {
  // The source column only when a device has one: such a file reads as before.
  const bool withSource =
      std::any_of(entries.begin(), entries.end(), [](const PlanEntry& entry) { return entry.source.has_value(); });
  std::string text(kPlanHeader);
  if (withSource) text += "," + std::string(kPlanSourceColumn);
  text += '\n';
  for (const PlanEntry& entry : entries) {
    text += FormatMac(entry.mac) + ',' + Ipv4Text(entry.ip) + ',' + Ipv4Text(entry.mask) + ',';
    if (entry.gateway) text += Ipv4Text(*entry.gateway);
    text += ',';
    if (NeedsQuotes(entry.name)) {
      text += '"';
      for (char c : entry.name) text += c == '"' ? std::string("\"\"") : std::string(1, c);
      text += '"';
    } else {
      text += entry.name;
    }
    if (withSource) {
      text += ',';
      if (entry.source) text += PlanSourceWord(*entry.source);
    }
    text += '\n';
  }
  return text;
}

}  // namespace tarnwick::bootp
