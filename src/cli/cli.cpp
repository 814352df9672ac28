#include "cli/cli.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <variant>

#include "bootp/plan.h"
#include "bootp/request_listener.h"
#include "bootp/server_export.h"
#include "cli/adapter_list.h"
#include "cli/arguments.h"
#include "cli/request_monitor.h"

#ifndef TARNWICK_VERSION
#define TARNWICK_VERSION "unknown"
#endif

namespace tarnwick::cli {

namespace {

constexpr std::string_view kProgram = "tarnwick-cli";
// Short waits keep a --seconds run close to its end.
constexpr auto kWaitSlice = std::chrono::milliseconds(200);

int UsageFailure(Environment& env, const std::string& message) {
  env.err << kProgram << ": " << message << "\n"
          << "Try '" << kProgram << " --help'.\n";
  return kExitUsage;
}

int ListAdapters(Environment& env) {
  const auto host = env.makeHost();
  const auto adapters = UsableAdapters(*host);
  if (adapters.empty()) {
    env.err << kProgram << ": no usable adapter (the dialog shows " << net::kNoAdapterPlaceholder
            << "): an Ethernet adapter that is up and has an IPv4 address\n";
    return kExitOk;
  }
  for (const UsableAdapter& adapter : adapters) env.out << AdapterLine(adapter) << "\n";
  return kExitOk;
}

int Listen(const ListenOptions& options, Environment& env) {
  const auto host = env.makeHost();
  const auto adapters = UsableAdapters(*host);
  const UsableAdapter* adapter = FindUsableAdapter(adapters, options.adapter);
  if (!adapter) {
    return UsageFailure(env, "no usable adapter '" + options.adapter + "' (see '" + std::string(kProgram) +
                                 " adapters')");
  }
  const auto address = net::ParseIpv4(adapter->info.address).value_or(net::Ipv4Address{});

  RequestMonitor monitor(*host, env.timeOfDay);
  if (const net::Status opened = monitor.Open(address); !opened.ok()) {
    // The dialog's own texts, chosen as the dialog chooses them.
    env.err << (opened.kind == net::ErrorKind::kPermissionDenied ? bootp::kSocketRightsMessage
                                                                 : bootp::kSocketErrorMessage)
            << "\n"
            << kProgram << ": " << net::Describe(opened) << "\n";
    return kExitNoPort;
  }
  env.err << kProgram << ": listening on " << adapter->displayName << " (" << adapter->info.address << ", port "
          << bootp::kServerPort << ")\n";

  const auto end = options.seconds ? env.now() + std::chrono::seconds(*options.seconds)
                                   : std::chrono::steady_clock::time_point::max();
  for (auto now = env.now(); now < end; now = env.now()) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(end - now);
    const auto next = monitor.Next(std::min<std::chrono::microseconds>(left, kWaitSlice));
    if (!next.ok()) {
      env.err << kProgram << ": " << net::Describe(next.status) << "\n";
      return kExitFailure;
    }
    if (next.value) env.out << *next.value << std::endl;  // one line as each request arrives
  }
  return kExitOk;
}

int Export(const ExportOptions& options, Environment& env) {
  const auto text = env.readFile(options.planPath, bootp::kMaxPlanBytes);
  if (!text) return UsageFailure(env, "cannot read the plan " + options.planPath);
  const auto plan = bootp::ReadPlan(*text);
  if (!plan.ok()) {
    env.err << kProgram << ": " << options.planPath << ": " << bootp::Describe(*plan.error) << "\n";
    return kExitUsage;
  }
  env.out << bootp::ExportPlan(plan.entries, options.format);
  env.out.flush();
  return env.out ? kExitOk : kExitFailure;
}

template <typename Options>
int WithOptions(const std::variant<Options, UsageError>& typed, Environment& env,
                int (*run)(const Options&, Environment&)) {
  if (const auto* error = std::get_if<UsageError>(&typed)) return UsageFailure(env, error->message);
  return run(std::get<Options>(typed), env);
}

}  // namespace

std::string VersionText() { return std::string(kProgram) + " " + TARNWICK_VERSION; }

std::optional<std::string> Environment::ReadFile(const std::string& path, std::size_t limit) {
  std::ifstream file;
  std::istream* in = &std::cin;
  if (path != "-") {
    file.open(path, std::ios::binary);
    if (!file) return std::nullopt;
    in = &file;
  }
  std::string text;
  char block[4096];
  while (text.size() <= limit && in->read(block, sizeof block).gcount() > 0) {
    text.append(block, static_cast<std::size_t>(in->gcount()));
  }
  if (in->bad()) return std::nullopt;
  if (text.size() > limit + 1) text.resize(limit + 1);
  return text;
}

int RunCli(std::span<const std::string_view> args, Environment& env) {
  const auto parsed = ParseArguments(args);
  if (const auto* error = std::get_if<UsageError>(&parsed)) return UsageFailure(env, error->message);
  const ParsedCommand& command = std::get<ParsedCommand>(parsed);
  if (command.help) {
    env.out << UsageText();
    return kExitOk;
  }
  if (command.version) {
    env.out << VersionText() << "\n";
    return kExitOk;
  }
  if (command.command == "adapters") return ListAdapters(env);
  if (command.command == "listen") return WithOptions(ListenOptionsOf(command), env, Listen);
  if (command.command == "export") return WithOptions(ExportOptionsOf(command), env, Export);
  return UsageFailure(env, "command " + command.command + " is not available");
}

}  // namespace tarnwick::cli
