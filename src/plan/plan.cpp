/*
 * Reads a device plan from spreadsheet text and writes one back. ReadPlan settles the encoding,
 * splits the text into lines and skips comments and empty rows. It takes the first remaining line
 * as the header, whose separator (',', ';' or tab) and columns then govern every row. Each row
 * goes through SplitFields and CheckRow into a PlanEntry, maps refuse a MAC or ip planned twice,
 * and the first error ends the read. WritePlan writes entries in the form ReadPlan reads, with
 * commas and with optional columns only when some entry uses them.
 */
#include "plan/plan.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <variant>

#include "net/display_text.h"
#include "net/utf8.h"
#include "plan/name_service.h"
#include "plan/text_encoding.h"

namespace tarnwick::plan {

namespace {

using net::Ipv4Text;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Around fields; a tab is a separator in a tab-separated plan, not a blank.
struct Blanks {
  char separator = ',';
  // A tab counts as blank only when it is not the separator; trimming it in a tab-separated plan
  // would merge fields.
  bool operator()(char c) const { return c == ' ' || (c == '\t' && separator != '\t'); }
};

std::string_view Trim(std::string_view text, Blanks blank) {
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// -1 marks a character that is not a hex digit; ParsePlanMac refuses the form on it.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Field text for a message: short, and printable whatever the file held.
std::string Shown(std::string_view text) {
  // Keeps at most 40 bytes and adds "..." after longer text. Bytes below 0x20 and 0x7f become '?',
  // so a message stays on one printable line.
  constexpr std::size_t kLongest = 40;
  std::string shown;
  for (char c : text.substr(0, kLongest)) {
    const auto byte = static_cast<unsigned char>(c);
    shown += (byte < 0x20 || byte == 0x7f) ? '?' : c;
  }
  if (text.size() > kLongest) shown += "...";
  return "'" + shown + "'";
}

// The columns of a plan: the five every plan has, in this order, then the
// optional ones the header names, each once, in any order.
enum class Column { kMac, kIp, kMask, kGateway, kName, kSource, kDns, kDomain };
struct ColumnName {
  Column column;
  std::string_view name;
};
// The five required columns come first, in the order rows use. HeaderColumns compares each
// position below kRequiredColumns against this table's order, and treats any later entry as
// optional.
constexpr ColumnName kColumnNames[] = {{Column::kMac, "mac"},   {Column::kIp, "ip"},   {Column::kMask, "mask"},
                                       {Column::kGateway, "gateway"}, {Column::kName, "name"},
                                       {Column::kSource, kPlanSourceColumn},
                                       {Column::kDns, "dns"},   {Column::kDomain, "domain"}};
constexpr std::size_t kRequiredColumns = 5;

// Splits one line (without its line end) into trimmed fields; empty fields
// past the plan's `columns` (a spreadsheet's unused ones) are left out.
std::variant<std::vector<std::string>, std::string> SplitFields(std::string_view line, char separator,
                                                                std::size_t columns = kRequiredColumns) {
  // Gives the fields, or the reason the line can't be split. `columns` only limits the trimming of
  // trailing empty fields.
  const Blanks blank{separator};
  std::vector<std::string> fields;
  std::size_t i = 0;
  const std::size_t n = line.size();
  for (;;) {
    while (i < n && blank(line[i])) ++i;
    std::string value;
    // A quoted field: a doubled quote stands for one quote, and separators and blanks inside are
    // kept. After the closing quote, only blanks may come before the separator.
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
      // An unquoted field runs to the next separator, and a quote inside it is refused.
      for (; i < n && line[i] != separator; ++i) {
        if (line[i] == '"') return std::string("a quote inside a field that does not start with one");
      }
      value = Trim(line.substr(start, i - start), blank);
    }
    fields.push_back(std::move(value));
    // A separator at the very end leaves i at n after the increment, so one more, empty field is
    // pushed: "a,b," gives a, b and "".
    if (i >= n) break;
    ++i;  // the separator
  }
  while (fields.size() > columns && fields.back().empty()) fields.pop_back();
  return fields;
}

// A line with nothing to read: a comment, which starts the line, or blanks
// and separators only (a spreadsheet's empty row).
bool IsSkipped(std::string_view line) {
  // A '#' after leading blanks makes a comment. An empty line, or one of blanks, commas and
  // semicolons only, has nothing to read; tabs count as blanks here whatever the separator.
  const std::size_t first = line.find_first_not_of(" \t");
  if (first != std::string_view::npos && line[first] == '#') return true;
  return line.find_first_not_of(" \t,;") == std::string_view::npos;
}

bool IsColumnName(std::string_view field, std::string_view name) {
  // ASCII case-insensitive: the field's capitals are folded and the table's names are lower case,
  // so "MAC" matches "mac".
  return field.size() == name.size() && std::equal(field.begin(), field.end(), name.begin(), [](char f, char n) {
           return ((f >= 'A' && f <= 'Z') ? static_cast<char>(f - 'A' + 'a') : f) == n;
         });
}

// The columns a header names, in its order: the five in order, then
// optional ones, each once; nothing when the fields are no header.
std::optional<std::vector<Column>> HeaderColumns(const std::vector<std::string>& fields) {
  if (fields.size() < kRequiredColumns) return std::nullopt;
  std::vector<Column> columns;
  for (std::size_t k = 0; k < fields.size(); ++k) {
    const auto known = std::find_if(std::begin(kColumnNames), std::end(kColumnNames),
                                    [&](const ColumnName& c) { return IsColumnName(fields[k], c.name); });
    if (known == std::end(kColumnNames)) return std::nullopt;
    const bool required = known - std::begin(kColumnNames) < static_cast<std::ptrdiff_t>(kRequiredColumns);
    // Below kRequiredColumns, the field must name the column at that index; past it, the field
    // must name an optional column. For example, mac,ip,mask,gateway,name,dns passes, while
    // mac,ip,mask,name,gateway fails at index 3.
    if (k < kRequiredColumns ? known->column != kColumnNames[k].column : required) return std::nullopt;
    // A column named twice refuses the header.
    if (std::find(columns.begin(), columns.end(), known->column) != columns.end()) return std::nullopt;
    columns.push_back(known->column);
  }
  return columns;
}

struct Header {
  char separator = ',';
  std::vector<Column> columns;
};

// The separator the header line is written with (',', ';' or tab) and its columns.
std::optional<Header> ReadHeader(std::string_view line) {
  // Tries comma, then semicolon, then tab, and keeps the first separator that both splits the line
  // and yields a header. Splitting with five columns drops trailing empty fields, so a header
  // ending in separators still reads.
  for (char separator : {',', ';', '\t'}) {
    const auto split = SplitFields(line, separator);
    const auto* fields = std::get_if<std::vector<std::string>>(&split);
    if (!fields) continue;
    if (auto columns = HeaderColumns(*fields)) return Header{separator, std::move(*columns)};
  }
  return std::nullopt;
}

std::string_view NameOf(Column column) {
  for (const ColumnName& c : kColumnNames) {
    if (c.column == column) return c.name;
  }
  return {};
}

std::string Cidr(net::Ipv4Address network, int prefix) { return Ipv4Text(network) + "/" + std::to_string(prefix); }

// The optional columns' fields of a row, checked into the entry.
std::optional<std::string> CheckOptionalField(Column column, const std::string& field, PlanEntry& entry) {
  // Handles only the optional columns; the required ones fall to default. An empty dns field
  // parses as no servers and passes.
  switch (column) {
    case Column::kDns: {
      const auto servers = ParseDnsServers(field);
      if (!servers) return "dns " + Shown(field) + " is not one or two dotted IPv4 addresses separated by a space";
      if (const auto wrong = FindWrongDnsServer(*servers)) {
        return "dns " + Ipv4Text(wrong->first) + " is not a unicast host address";
      }
      entry.dns = *servers;
      return std::nullopt;
    }
    case Column::kSource:
      // An empty source leaves entry.source unset, which WritePlan writes back as an empty field.
      if (!field.empty()) {
        entry.source = enip::ParseAddressMethod(field);
        if (!entry.source) return "source " + Shown(field) + " is not static, bootp or dhcp (or empty)";
      }
      return std::nullopt;
    case Column::kDomain:
      if (!field.empty() && !IsDomainName(field)) {
        return "domain " + Shown(field) +
               " is not a DNS name (letters, digits and inner hyphens; labels of 1 to 63, 253 in all)";
      }
      // An empty domain is kept as empty, meaning none.
      entry.domain = field;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// The reason the row is refused, or nothing.
std::optional<std::string> CheckRow(const std::vector<std::string>& fields, const std::vector<Column>& columns,
                                    PlanEntry& entry) {
  // A row needs at least mac, ip, mask and gateway (the gateway may be empty), and no more fields
  // than the header has columns. With the header mac,ip,mask,gateway,name,dns, the message expects
  // mac,ip,mask,gateway[,name[,dns]].
  if (fields.size() < 4 || fields.size() > columns.size()) {
    // Nested: a row may end before any column past the gateway.
    std::string expected = "mac,ip,mask,gateway";
    for (std::size_t k = 4; k < columns.size(); ++k) expected += "[," + std::string(NameOf(columns[k]));
    return std::to_string(fields.size()) + " fields; expected " + expected + std::string(columns.size() - 4, ']');
  }
  const auto mac = ParsePlanMac(fields[0]);
  if (!mac) {
    return "MAC " + Shown(fields[0]) + " is not six hex pairs (aa:bb:cc:dd:ee:ff, aa-bb-cc-dd-ee-ff, " +
           "aabbccddeeff or aabb.ccdd.eeff)";
  }
  // The multicast and all-zero checks apply only after the form has parsed.
  if (auto wrong = FindWrongPlanMac(*mac)) return wrong;
  entry.mac = *mac;

  const auto ip = net::ParseIpv4(fields[1]);
  if (!ip) return "ip " + Shown(fields[1]) + " is not a dotted IPv4 address";
  const auto mask = net::ParseIpv4(fields[2]);
  if (!mask) return "mask " + Shown(fields[2]) + " is not a dotted IPv4 address";
  std::optional<net::Ipv4Address> gateway;
  // An empty gateway field means no router.
  if (!fields[3].empty()) {
    gateway = net::ParseIpv4(fields[3]);
    if (!gateway) return "gateway " + Shown(fields[3]) + " is not a dotted IPv4 address";
  }
  const DeviceAddresses addresses{*ip, *mask, gateway};
  // No server is passed, so a plan row never gets kServersOwnAddress.
  if (const AddressFault fault = CheckDeviceAddresses(addresses); fault != AddressFault::kNone) {
    return PlanFaultText(fault, addresses);
  }
  entry.ip = *ip;
  entry.mask = *mask;
  entry.gateway = gateway;

  // A row of four fields has no name; it is still checked, as empty.
  entry.name = fields.size() >= 5 ? fields[4] : std::string();
  if (auto wrong = FindWrongPlanName(entry.name)) return wrong;
  // From index 5 on, each field is read by the column its header position names, in the header's
  // order.
  for (std::size_t k = kRequiredColumns; k < fields.size(); ++k) {
    if (auto wrong = CheckOptionalField(columns[k], fields[k], entry)) return wrong;
  }
  return std::nullopt;
}

bool NeedsQuotes(std::string_view name) {
  if (name.empty()) return false;
  // A comma or quote would split or break the field, and a leading or trailing blank would be
  // trimmed on reading. Empty text needs no quotes.
  return name.find_first_of(",\"") != std::string_view::npos || IsBlank(name.front()) || IsBlank(name.back());
}

std::string Field(std::string_view text) {
  if (!NeedsQuotes(text)) return std::string(text);
  std::string quoted = "\"";
  // Quotes inside are doubled, which is how SplitFields reads them back.
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

}  // namespace

std::string Describe(const PlanError& error) {
  // A line of 0 means the error concerns the whole plan, so no line is named.
  if (error.line == 0) return error.reason;
  return "line " + std::to_string(error.line) + ": " + error.reason;
}

std::optional<wire::MacAddress> ParsePlanMac(std::string_view text) {
  // Where the hex digits stand, by the form's length: 12 bare digits, three
  // dotted groups of four as switches print them, six pairs joined by ':' or '-'.
  std::string digits;
  if (text.size() == 12) {
    digits = text;
  } else if (text.size() == 14) {
    // The dots must stand at 4 and 9, as in aabb.ccdd.eeff.
    if (text[4] != '.' || text[9] != '.') return std::nullopt;
    digits = std::string(text.substr(0, 4)) + std::string(text.substr(5, 4)) + std::string(text.substr(10, 4));
  } else if (text.size() == 17) {
    // The separator is taken from the third character, and each later group must be preceded by
    // the same one, so mixing ':' and '-' is refused.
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
  wire::MacAddress mac{};
  // Any non-hex character in a digit position refuses the whole form. 02:00:00:11:22:33 gives the
  // digits 020000112233 and then the six bytes.
  for (std::size_t k = 0; k < mac.size(); ++k) {
    const int high = HexValue(digits[2 * k]);
    const int low = HexValue(digits[2 * k + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    mac[k] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return mac;
}

std::optional<std::string> FindWrongPlanMac(const wire::MacAddress& mac) {
  // The low bit of the first octet marks a group address; 01 as the first octet is refused.
  if (mac[0] & 0x01) return "MAC " + wire::FormatMac(mac) + " is a group (multicast) address";
  if (std::all_of(mac.begin(), mac.end(), [](std::uint8_t b) { return b == 0; })) return "MAC is all zero";
  return std::nullopt;
}

std::optional<std::string> FindWrongPlanName(std::string_view name) {
  // The length is in bytes and is checked first; the control and UTF-8 checks come after.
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
  // A mask with holes gives prefix 0 here. The subnet text is used only by faults that
  // CheckDeviceAddresses reports after the mask has passed.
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
    // `recoded` lives until the function returns, so `text` may view it for the whole loop.
    recoded = Windows1252ToUtf8(text);
    text = recoded;
    readAsWindows1252 = true;
  }

  PlanReadResult result;
  result.readAsWindows1252 = readAsWindows1252;
  // The first line each MAC and each ip was planned on, named in the duplicate messages.
  std::map<wire::MacAddress, std::size_t> lineOfMac;
  std::map<net::Ipv4Address, std::size_t> lineOfIp;
  std::optional<Header> header;  // known once the header is read
  std::size_t lineNumber = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without '\n' takes the rest of the text and ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // CRLF line ends lose their '\r' before any other test.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Skipped lines count too, so the limit is on lines of text, not on rows.
    if (++lineNumber > kMaxPlanLines) {
      return fail(0, "the plan has more than " + std::to_string(kMaxPlanLines) + " lines");
    }
    if (IsSkipped(line)) continue;
    // The first line that is not skipped must be the header; any other line there ends the read.
    if (!header) {
      header = ReadHeader(line);
      if (!header) return fail(lineNumber, "expected the header " + std::string(kPlanHeader));
      continue;
    }

    // Passing the header's column count keeps empty optional fields, so they stay aligned with
    // their columns.
    auto split = SplitFields(line, header->separator, header->columns.size());
    if (auto* reason = std::get_if<std::string>(&split)) return fail(lineNumber, *reason);
    const auto& fields = std::get<std::vector<std::string>>(split);
    // A row whose fields are all empty, such as quoted empty fields, is skipped like an empty row.
    if (std::all_of(fields.begin(), fields.end(), [](const std::string& f) { return f.empty(); })) continue;

    PlanEntry entry;
    if (auto reason = CheckRow(fields, header->columns, entry)) return fail(lineNumber, *reason);
    // emplace fails on a MAC already present, and `at` then holds the earlier line to name.
    if (const auto [at, added] = lineOfMac.emplace(entry.mac, lineNumber); !added) {
      return fail(lineNumber, "MAC " + wire::FormatMac(entry.mac) + " is already planned on line " + std::to_string(at->second));
    }
    if (const auto [at, added] = lineOfIp.emplace(entry.ip, lineNumber); !added) {
      return fail(lineNumber, "ip " + Ipv4Text(entry.ip) + " is already planned on line " + std::to_string(at->second));
    }
    result.entries.push_back(std::move(entry));
  }
  // No header after all lines means the text held only skipped lines or nothing at all.
  if (!header) return fail(0, "the plan is empty: it starts with the header " + std::string(kPlanHeader));
  return result;
}

std::string_view PlanSourceWord(enip::AddressMethod method) {
  switch (method) {
    case enip::AddressMethod::kStatic: return "static";
    case enip::AddressMethod::kBootp: return "bootp";
    case enip::AddressMethod::kDhcp: return "dhcp";
  }
  // Reached only for a method outside the enumerators.
  return "static";
}

std::string WritePlan(std::span<const PlanEntry> entries) {
  // The optional columns only when an entry uses them: a plan without them
  // reads as it always did, everywhere.
  const bool withSource =
      std::any_of(entries.begin(), entries.end(), [](const PlanEntry& entry) { return entry.source.has_value(); });
  const bool nameService = std::any_of(entries.begin(), entries.end(),
                                       [](const PlanEntry& e) { return !e.dns.empty() || !e.domain.empty(); });
  std::string text(kPlanHeader);
  if (withSource) text += "," + std::string(kPlanSourceColumn);
  // dns and domain always come as a pair, after source, which keeps the written header valid for
  // HeaderColumns.
  if (nameService) text += ",dns,domain";
  text += '\n';
  for (const PlanEntry& entry : entries) {
    text += wire::FormatMac(entry.mac) + ',' + Ipv4Text(entry.ip) + ',' + Ipv4Text(entry.mask) + ',';
    // With no gateway the field stays empty, which CheckRow reads as no router.
    if (entry.gateway) text += Ipv4Text(*entry.gateway);
    text += ',' + Field(entry.name);
    if (withSource) {
      text += ',';
      if (entry.source) text += PlanSourceWord(*entry.source);
    }
    // DnsServersText separates addresses with spaces, which need no quoting in a comma-separated
    // plan, and ParseDnsServers reads them back.
    if (nameService) text += ',' + DnsServersText(entry.dns) + ',' + Field(entry.domain);
    text += '\n';
  }
  return text;
}

}  // namespace tarnwick::plan
