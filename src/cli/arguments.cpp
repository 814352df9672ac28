/*
 * Turns the command line into a ParsedCommand checked against the static command table, then into
 * one options struct per command. ParseArguments checks only shape: a known command and known
 * options, operand counts, required options present, no repeats. The OptionsOf functions then
 * check the values, and they rely on those checks, since they use at() on required options and on
 * the first operand. UsageText renders the same table, so help and parsing follow one list.
 */
#include "cli/arguments.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace tarnwick::cli {

namespace {

const CommandRule* FindCommand(std::string_view name) {
  const auto& commands = Commands();
  const auto found =
      std::find_if(commands.begin(), commands.end(), [&](const CommandRule& c) { return c.name == name; });
  return found == commands.end() ? nullptr : &*found;
}

const OptionRule* FindOption(const CommandRule& command, std::string_view name) {
  const auto found = std::find_if(command.options.begin(), command.options.end(),
                                  [&](const OptionRule& o) { return o.name == name; });
  return found == command.options.end() ? nullptr : &*found;
}

}  // namespace

const std::vector<CommandRule>& Commands() {
  // Built once, on the first call. Each row gives name, summary, options (name, value word,
  // whether required), and for address-source the operand text with its least and most operand
  // counts, 1 and 2. The "\n      " inside a summary indents its second line as deep as UsageText
  // indents the first.
  static const std::vector<CommandRule> commands{
      {"adapters",
       "list the usable adapters, as the dialog lists them; with --all, every adapter\n"
       "      of the computer and why it is or is not usable",
       {{"all", "", false}}},
      {"listen",
       "print each request that arrives on port 67 of the adapter: time, MAC, maker,\n"
       "      kind, host name, vendor class, request count; with --json as JSON, one a line",
       {{"adapter", "NAME", true}, {"seconds", "N", false}, {"json", "", false}}},
      {"export",
       "print the plan as configuration for a DHCP server: with --adapter, its complete\n"
       "      configuration for serving the plan on that adapter; without, a fragment to merge",
       {{"format", "dnsmasq|isc-dhcpd|kea", true}, {"plan", "FILE", true}, {"adapter", "NAME", false}}},
      {"commission",
       "answer the plan's devices on the adapter; check with ARP that each took its address",
       {{"adapter", "NAME", true}, {"plan", "FILE", true}, {"timeout", "SECONDS", false}}},
      {"address-source",
       "show an EtherNet/IP device's identity and where it takes its address at start-up;\n"
       "      with static, bootp or dhcp, set that and confirm it by reading it back",
       {},
       "IP [static|bootp|dhcp]",
       1,
       2},
  };
  return commands;
}

std::variant<ParsedCommand, UsageError> ParseArguments(std::span<const std::string_view> args) {
  ParsedCommand parsed;
  const CommandRule* command = nullptr;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // Help and version are recognised at any position and do not end the loop, so an error in a
    // later argument is still reported.
    if (arg == "--help" || arg == "-h") {
      parsed.help = true;
      continue;
    }
    if (arg == "--version") {
      parsed.version = true;
      continue;
    }
    if (!command) {
      // Before the command, anything starting with '-' is refused; the first other word must name
      // a command.
      if (arg.starts_with("-")) return UsageError{"unknown option " + std::string(arg) + " (a command comes first)"};
      command = FindCommand(arg);
      if (!command) return UsageError{"unknown command " + std::string(arg)};
      parsed.command = std::string(arg);
      continue;
    }
    // After the command, every argument not starting with "--" is an operand, "-x" and a lone "-"
    // included, up to the command's maximum.
    if (!arg.starts_with("--")) {
      if (parsed.operands.size() >= command->maxOperands) return UsageError{"unexpected argument " + std::string(arg)};
      parsed.operands.emplace_back(arg);
      continue;
    }
    std::string_view name = arg.substr(2);
    std::optional<std::string_view> value;
    // Split at the first '=': "--plan=a=b.csv" gives plan the value "a=b.csv", and "--plan=" gives
    // an empty value, which the OptionsOf functions refuse.
    if (const auto equals = name.find('='); equals != std::string_view::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
    }
    const OptionRule* option = FindOption(*command, name);
    if (!option) return UsageError{"unknown option --" + std::string(name) + " for " + parsed.command};
    if (option->isSwitch()) {
      // A switch refuses any attached value, even the empty one of "--all="; the empty view then
      // marks it as present.
      if (value) return UsageError{"--" + std::string(name) + " takes no value"};
      value = std::string_view();
    } else if (!value) {
      if (i + 1 >= args.size()) return UsageError{"--" + std::string(name) + " needs a value"};
      // The next argument is taken as the value whatever it looks like, so "--adapter --help" sets
      // adapter to "--help".
      value = args[++i];
    }
    // The map holds each option once; a repeat is an error even when it has the same value.
    if (!parsed.options.emplace(std::string(name), std::string(*value)).second) {
      return UsageError{"--" + std::string(name) + " is given twice"};
    }
  }
  // With --help or --version, the command, operand and required-option checks are skipped, so
  // "--help" alone parses.
  if (parsed.help || parsed.version) return parsed;
  if (!command) return UsageError{"no command given"};
  if (parsed.operands.size() < command->minOperands) {
    return UsageError{parsed.command + " needs " + std::string(command->operands)};
  }
  // Checked in table order; only the first missing option is reported.
  for (const OptionRule& option : command->options) {
    if (option.required && !parsed.options.contains(std::string(option.name))) {
      return UsageError{parsed.command + " needs --" + std::string(option.name) + " " + std::string(option.valueName)};
    }
  }
  return parsed;
}

namespace {

// A whole number of seconds from 1 to `most`.
std::optional<int> ParseSeconds(const std::string& text, int most) {
  int value = 0;
  // Example: "30" gives 30; "30s", " 30" and "+30" fail because from_chars must consume the whole
  // text and takes no blanks or plus sign; "0" and "-5" fail the range, and a number too big for
  // int fails with an error.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > most) return std::nullopt;
  return value;
}

}  // namespace

std::variant<ListenOptions, UsageError> ListenOptionsOf(const ParsedCommand& parsed) {
  ListenOptions options;
  // at() relies on ParseArguments having checked that --adapter is given; a ParsedCommand from
  // elsewhere may lack it and throw std::out_of_range.
  options.adapter = parsed.options.at("adapter");
  if (options.adapter.empty()) return UsageError{"--adapter needs a name"};
  if (const auto seconds = parsed.options.find("seconds"); seconds != parsed.options.end()) {
    // No upper bound but int's; without --seconds the field keeps the value ListenOptions gives
    // it.
    const auto value = ParseSeconds(seconds->second, std::numeric_limits<int>::max());
    if (!value) return UsageError{"--seconds takes a whole number of seconds from 1, not '" + seconds->second + "'"};
    options.seconds = *value;
  }
  options.json = parsed.options.contains("json");
  return options;
}

std::variant<CommissionOptions, UsageError> CommissionOptionsOf(const ParsedCommand& parsed) {
  CommissionOptions options;
  options.adapter = parsed.options.at("adapter");
  if (options.adapter.empty()) return UsageError{"--adapter needs a name"};
  options.planPath = parsed.options.at("plan");
  if (options.planPath.empty()) return UsageError{"--plan needs a file name"};
  if (const auto timeout = parsed.options.find("timeout"); timeout != parsed.options.end()) {
    // A day is far above a plant start-up, and keeps the deadline's arithmetic small.
    const auto value = ParseSeconds(timeout->second, 86400);
    if (!value) {
      return UsageError{"--timeout takes a whole number of seconds from 1 to 86400, not '" + timeout->second + "'"};
    }
    options.timeoutSeconds = *value;
  }
  return options;
}

std::variant<ExportOptions, UsageError> ExportOptionsOf(const ParsedCommand& parsed) {
  ExportOptions options;
  const std::string& format = parsed.options.at("format");
  const auto parsedFormat = plan::ParseServerFormat(format);
  // The format is checked before the plan path, so a bad format is the error reported when both
  // are wrong.
  if (!parsedFormat) return UsageError{"unknown format '" + format + "' (dnsmasq, isc-dhcpd or kea)"};
  options.format = *parsedFormat;
  options.planPath = parsed.options.at("plan");
  if (options.planPath.empty()) return UsageError{"--plan needs a file name"};
  if (const auto adapter = parsed.options.find("adapter"); adapter != parsed.options.end()) {
    // The option is optional, but "--adapter=" with an empty name is refused rather than read as
    // absent.
    if (adapter->second.empty()) return UsageError{"--adapter needs a name"};
    options.adapter = adapter->second;
  }
  return options;
}

std::variant<AddressSourceOptions, UsageError> AddressSourceOptionsOf(const ParsedCommand& parsed) {
  AddressSourceOptions options;
  // The minimum of one operand, checked by ParseArguments, guarantees that operand 0 exists.
  const std::string& ip = parsed.operands.at(0);
  const auto device = net::ParseIpv4(ip);
  // A device has one unicast address: not 0.0.0.0, no broadcast, no multicast.
  if (!device || device->IsZero() || device->octets()[0] >= 224) {
    return UsageError{"address-source takes a device's IPv4 address, not '" + ip + "'"};
  }
  options.device = *device;
  if (parsed.operands.size() > 1) {
    // A second operand that ParseAddressMethod cannot read is refused; without one, wanted stays
    // empty and the command only reads the device.
    options.wanted = enip::ParseAddressMethod(parsed.operands[1]);
    if (!options.wanted) return UsageError{"unknown address source '" + parsed.operands[1] + "' (static, bootp or dhcp)"};
  }
  return options;
}

std::string UsageText() {
  std::string text =
      "Usage: tarnwick-cli COMMAND [OPTIONS]\n"
      "       tarnwick-cli --help | --version\n"
      "\n"
      "Commands:\n";
  for (const CommandRule& command : Commands()) {
    // Required options are written bare and optional ones in brackets, as in "  listen --adapter
    // NAME [--seconds N]", and a switch without a value word; the summary follows on the next
    // line.
    std::string line = "  " + std::string(command.name);
    if (!command.operands.empty()) line += " " + std::string(command.operands);
    for (const OptionRule& option : command.options) {
      const std::string word =
          "--" + std::string(option.name) + (option.isSwitch() ? "" : " " + std::string(option.valueName));
      line += option.required ? " " + word : " [" + word + "]";
    }
    text += line + "\n      " + std::string(command.summary) + "\n";
  }
  text +=
      "\n"
      "NAME is the adapter's interface name (as `adapters` prints it first) or the\n"
      "text the dialog shows for it; `export` takes any interface name of the\n"
      "server's machine too (a bridge, a VLAN, an interface this computer lacks).\n"
      "FILE is a plan: CSV with the header\n"
      "mac,ip,mask,gateway,name (or with ';' or tabs), optionally followed by\n"
      "source (static, bootp, dhcp or empty); '-' reads it from standard input.\n"
      "Without --seconds, `listen` runs until interrupted (Ctrl+C).\n"
      "`commission` prints a line each time a device changes state and a summary\n"
      "at the end; it runs until every planned device is assigned (or acknowledged\n"
      "through a relay, where the ARP check cannot reach) or the time-out (default\n"
      "120 s) is over, and never answers a MAC the plan does not name.\n"
      "Right after a device with a source is assigned, `commission` sets that source\n"
      "on it as `address-source` does, and prints the result on a line of its own.\n"
      "`address-source` speaks EtherNet/IP (TCP and UDP port 44818) to the device at\n"
      "IP: static keeps the address the device has now at its next start-up, bootp\n"
      "and dhcp make it ask again; only the bits that choose the source change.\n"
      "Every step waits at most 3 s (REPLY_TIMEOUT_MS in section [ETHERNET_IP] of\n"
      "Tarnwick.ini), the whole command at most 10 s.\n"
      "\n"
      "Exit status: 0 success (commission: every device assigned, and every source\n"
      "confirmed or left to a device that is no EtherNet/IP device; address-source:\n"
      "read, or set and confirmed); 1 a failure while running, a planned device not\n"
      "assigned by the time-out, or a device that refused the change or did not\n"
      "confirm it; 2 bad arguments or a bad plan; 3 port 67 is held by another\n"
      "server or the rights to it are missing; 4 nothing answers at the address, or\n"
      "it is no EtherNet/IP device; 5 (commission) every device answered, some only\n"
      "through a relay and so not checked.\n";
  return text;
}

}  // namespace tarnwick::cli
