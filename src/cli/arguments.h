#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "enip/configuration_control.h"
#include "net/ipv4.h"
#include "plan/server_export.h"

namespace tarnwick::cli {

// An option of a command: one that takes one value ("--name VALUE" or
// "--name=VALUE"), or a switch that takes none ("--name").
struct OptionRule {
  std::string_view name;  // without the leading "--"
  std::string_view valueName;  // empty for a switch
  bool required = false;
  bool isSwitch() const { return valueName.empty(); }
};

struct CommandRule {
  std::string_view name;
  std::string_view summary;
  std::vector<OptionRule> options;
  // Words after the command that are no option, as the help shows them
  // (e.g. "IP [static|bootp|dhcp]"), and how many of them it takes.
  std::string_view operands = {};
  std::size_t minOperands = 0;
  std::size_t maxOperands = 0;
};

// The commands, in the order the help lists them. A new command is a new row
// here and a case in RunCli.
const std::vector<CommandRule>& Commands();

// A command line split by the table, before any value is interpreted.
struct ParsedCommand {
  std::string command;                         // empty with --help or --version alone
  std::map<std::string, std::string> options;  // by name without "--"; a switch given has empty text
  std::vector<std::string> operands;           // the words that are no option, in order
  bool help = false;
  bool version = false;
};

struct UsageError {
  std::string message;
};

// Splits the arguments after the program name. Unknown commands and options,
// a missing value, a repeated option and a missing required option are
// usage errors (unless --help or --version was asked for).
std::variant<ParsedCommand, UsageError> ParseArguments(std::span<const std::string_view> args);

// --- the typed options of each command

struct ListenOptions {
  std::string adapter;
  std::optional<int> seconds;  // none: until interrupted
  bool json = false;           // one JSON object a line instead of columns
};
std::variant<ListenOptions, UsageError> ListenOptionsOf(const ParsedCommand& parsed);

struct ExportOptions {
  plan::ServerFormat format = plan::ServerFormat::kDnsmasq;
  std::string planPath;                // "-": standard input
  std::optional<std::string> adapter;  // set: the complete configuration for it
};
std::variant<ExportOptions, UsageError> ExportOptionsOf(const ParsedCommand& parsed);

struct CommissionOptions {
  std::string adapter;
  std::string planPath;  // "-": standard input
  int timeoutSeconds = 120;
};
std::variant<CommissionOptions, UsageError> CommissionOptionsOf(const ParsedCommand& parsed);

struct AddressSourceOptions {
  net::Ipv4Address device;
  std::optional<enip::AddressMethod> wanted;  // none: only read it
};
std::variant<AddressSourceOptions, UsageError> AddressSourceOptionsOf(const ParsedCommand& parsed);

// The text of --help.
std::string UsageText();

}  // namespace tarnwick::cli
