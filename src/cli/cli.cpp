/*
 * Runs the command line: RunCli wraps standard output and error in TerminalStream filters and
 * passes a copy of the Environment holding them to RunCommand, which parses the arguments and
 * dispatches on the command name. Each command with typed options goes through WithOptions, so a
 * failed conversion becomes a usage failure with status 2. Listen and Commission share one loop
 * shape: they wait on the server port in short slices until an end time taken from env.now, so a
 * timed run stops close to its end. Commission builds the commissioner, ARP probe pool, address
 * keeper and CommissionKeeping around one socket; it feeds each request to the rival detector and
 * the commissioner, then polls checks and sources after each slice.
 */
#include "cli/cli.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <variant>

#include "cli/adapter_list.h"
#include "cli/address_source_command.h"
#include "cli/arguments.h"
#include "cli/commission_keeping.h"
#include "cli/commission_report.h"
#include "cli/listen_report.h"
#include "cli/request_monitor.h"
#include "cli/terminal_stream.h"
#include "maker/maker.h"
#include "plan/plan.h"
#include "plan/server_export.h"
#include "server/address_assignment.h"
#include "server/address_keeper.h"
#include "server/arp_probe_pool.h"
#include "server/commissioner.h"
#include "server/port_holder.h"
#include "server/request_listener.h"
#include "server/rival_servers.h"
#include "server/server_port.h"

#ifndef TARNWICK_VERSION
// VersionText prints this when the build defines no version.
#define TARNWICK_VERSION "unknown"
#endif

namespace tarnwick::cli {

namespace {

constexpr std::string_view kProgram = "tarnwick-cli";
// Short waits keep a --seconds run close to its end.
constexpr auto kWaitSlice = std::chrono::milliseconds(200);
// commission looks at finished ARP checks this often, so that a device is
// reported well within 100 ms of answering at its address; requests are read
// the moment they arrive.
constexpr auto kCommissionSlice = std::chrono::milliseconds(10);
// Requests read before the checks are looked at again; a segment of a few
// dozen devices never queues that many.
constexpr int kMaxRequestsPerSlice = 64;

// The callers return its status as their own, except LoadPlan, which drops it and signals the
// failure through an empty optional.
int UsageFailure(Environment& env, const std::string& message) {
  env.err << kProgram << ": " << message << "\n"
          << "Try '" << kProgram << " --help'.\n";
  return kExitUsage;
}

// With --all, every line AllAdapterLines gives is printed; otherwise only usable adapters. An
// empty usable list is explained on standard error, with a hint of what was left out, yet the
// status stays kExitOk: no adapter is not a failure here.
int ListAdapters(const ParsedCommand& command, Environment& env) {
  const auto host = env.makeHost();
  if (command.options.contains("all")) {
    for (const std::string& line : AllAdapterLines(*host)) env.out << line << "\n";
    return kExitOk;
  }
  const auto adapters = UsableAdapters(*host);
  if (adapters.empty()) {
    env.err << kProgram << ": no usable adapter (the dialog shows " << net::kNoAdapterPlaceholder
            << "): an Ethernet adapter that is up and has an IPv4 address\n";
    if (const std::string hint = LeftOutHint(*host); !hint.empty()) {
      env.err << kProgram << ": " << hint << " (see '" << kProgram << " adapters --all')\n";
    }
    return kExitOk;
  }
  for (const UsableAdapter& adapter : adapters) env.out << AdapterLine(adapter) << "\n";
  return kExitOk;
}

int NoAdapter(Environment& env, const std::string& name) {
  return UsageFailure(env, "no usable adapter '" + name + "' (see '" + std::string(kProgram) + " adapters')");
}

// Returns kExitNoPort (3), which callers pass on as the exit status.
int NoPort(Environment& env, const net::Status& opened, net::HostServices& host, net::Ipv4Address address) {
  // The dialog's own texts, chosen as the dialog chooses them, with the
  // holder of the port on a line of its own.
  env.err << server::SocketFailureText(opened.kind, host, address) << "\n"
          << kProgram << ": " << net::Describe(opened) << "\n";
  return kExitNoPort;
}

// On standard error, so that what standard output lists stays as it is.
void WarnOfRival(Environment& env, const server::RivalServer& rival) {
  env.err << kProgram << ": " << server::RivalServerText(rival) << std::endl;
}

// The adapter is looked up among usable adapters only. Without --seconds the end is
// time_point::max, so the loop runs until the process is interrupted or a read fails, which gives
// status 1.
int Listen(const ListenOptions& options, Environment& env) {
  const auto host = env.makeHost();
  const auto adapters = UsableAdapters(*host);
  const UsableAdapter* adapter = FindUsableAdapter(adapters, options.adapter);
  if (!adapter) return NoAdapter(env, options.adapter);
  const auto address = adapter->info.address;

  RequestMonitor monitor(*host, env.timeOfDay);
  if (const net::Status opened = monitor.Open(address); !opened.ok()) return NoPort(env, opened, *host, address);
  // The lambda holds env by reference; the monitor is local to Listen, so it is gone before env
  // is.
  monitor.SetRivalObserver([&env](const server::RivalServer& rival) { WarnOfRival(env, rival); });
  env.err << kProgram << ": listening on " << adapter->displayName << " (" << net::Ipv4Text(address) << ", port "
          << wire::kServerPort << ")\n";

  const auto end = options.seconds ? env.now() + std::chrono::seconds(*options.seconds)
                                   : std::chrono::steady_clock::time_point::max();
  ListenColumns columns;
  for (auto now = env.now(); now < end; now = env.now()) {
    // Each wait is the smaller of what is left and 200 ms: with --seconds 5 and 70 ms left, the
    // last wait is 70 ms, not 200.
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(end - now);
    const auto next = monitor.Next(std::min<std::chrono::microseconds>(left, kWaitSlice));
    if (!next.ok()) {
      env.err << kProgram << ": " << net::Describe(next.status) << "\n";
      return kExitFailure;
    }
    // One line as each request arrives.
    if (next.value) env.out << (options.json ? ListenJson(*next.value) : columns.Line(*next.value)) << std::endl;
  }
  return kExitOk;
}

// The plan's entries; none after a message and exit status 2.
std::optional<std::vector<plan::PlanEntry>> LoadPlan(const std::string& path, Environment& env) {
  // readFile stops after kMaxPlanBytes + 1 bytes, one past the limit. An unreadable file and a
  // plan that fails to parse both print a message and give nothing, which the callers turn into
  // status 2.
  const auto text = env.readFile(path, plan::kMaxPlanBytes);
  if (!text) {
    UsageFailure(env, "cannot read the plan " + path);
    return std::nullopt;
  }
  auto plan = plan::ReadPlan(*text);
  // The Windows-1252 notice is printed even when parsing then fails.
  if (plan.readAsWindows1252) env.err << kProgram << ": " << path << ": " << plan::kWindows1252Notice << "\n";
  if (!plan.ok()) {
    env.err << kProgram << ": " << path << ": " << plan::Describe(*plan.error) << "\n";
    return std::nullopt;
  }
  return std::move(plan.entries);
}

// Without --adapter, only the plan's export is written. With it, the name is first looked up among
// usable adapters and replaced by that adapter's interface name; an unlisted name is kept as
// given, so a configuration can name an interface of another machine. A name IsConfigInterfaceName
// rejects is a usage error.
int Export(const ExportOptions& options, Environment& env) {
  const auto entries = LoadPlan(options.planPath, env);
  if (!entries) return kExitUsage;
  if (!options.adapter) {
    env.out << plan::ExportPlan(*entries, options.format);
  } else {
    // The file is for a server, often on another machine: any interface name
    // it can hold, the dialog's text of an adapter standing for its interface.
    const auto host = env.makeHost();
    const auto usable = UsableAdapters(*host);
    const UsableAdapter* listed = FindUsableAdapter(usable, *options.adapter);
    const std::string interfaceName = listed ? listed->interfaceName : *options.adapter;
    if (!plan::IsConfigInterfaceName(interfaceName)) {
      return UsageFailure(env, "the interface name '" + interfaceName +
                                   "' can't be written into a server's configuration");
    }
    // A failed GetAdapters or GetAddressTable is treated as an empty list, so the export still
    // runs.
    const auto adapters = host->GetAdapters();
    const auto table = host->GetAddressTable();
    const plan::ServerAdapter site = plan::FindServerAdapter(
        interfaceName, adapters.ok() ? adapters.value : std::vector<net::AdapterInfo>{},
        table.ok() ? table.value : std::vector<net::AddressRow>{});
    // No local address draws only a warning; the configuration is written anyway.
    if (!site.local) {
      env.err << kProgram << ": " << interfaceName
              << " has no IPv4 address here (or is not an interface of this computer): the plan's subnets are "
                 "written for it\n";
    }
    env.out << plan::ExportServerConfig(*entries, options.format, site);
  }
  // Flushing first makes a failed write show in the stream state, so a full disk or a closed pipe
  // gives status 1, not 0.
  env.out.flush();
  return env.out ? kExitOk : kExitFailure;
}

// One line on standard output per change, as it happens; an assignment is
// followed by setting the plan's source.
class ChangePrinter final : public server::CommissionObserver {
 public:
  ChangePrinter(Environment& env, CommissionKeeping& keeping) : env_(env), keeping_(keeping) {}
  // The assigned line is printed before the source job is submitted, so it always comes before the
  // line of that job's result.
  void DeviceChanged(const server::DeviceStatus& device) override {
    Print(DeviceText(device));
    keeping_.DeviceChanged(device);
  }
  // Without the request count; SummaryText prints the count at the end.
  void UnplannedSeen(const server::UnplannedDevice& device) override { Print(UnplannedText(device, false)); }

 private:
  void Print(const std::string& text) { env_.out << StampedLine(env_.timeOfDay(), text) << std::endl; }
  Environment& env_;
  CommissionKeeping& keeping_;
};

// Checks come in order: a readable, non-empty plan, a usable adapter, and no entry wanting the
// adapter's own address, each a usage error (2); only then is port 67 opened (3 on failure).
int Commission(const CommissionOptions& options, Environment& env) {
  auto entries = LoadPlan(options.planPath, env);
  if (!entries) return kExitUsage;
  if (entries->empty()) {
    env.err << kProgram << ": " << options.planPath << ": the plan names no device\n";
    return kExitUsage;
  }
  const auto host = env.makeHost();
  const auto adapters = UsableAdapters(*host);
  const UsableAdapter* adapter = FindUsableAdapter(adapters, options.adapter);
  if (!adapter) return NoAdapter(env, options.adapter);
  const auto address = adapter->info.address;
  for (const plan::PlanEntry& entry : *entries) {
    if (entry.ip == address) {
      env.err << kProgram << ": " << options.planPath << ": " << wire::FormatMac(entry.mac) << " is to get "
              << net::Ipv4Text(address) << ", the address of " << adapter->displayName << " itself\n";
      return kExitUsage;
    }
  }

  server::OpenedServerPort opened = server::OpenServerPort(*host, address);
  if (!opened.ok()) return NoPort(env, opened.status, *host, address);
  const std::unique_ptr<net::UdpSocket> socket = std::move(opened.socket);

  const std::size_t planned = entries->size();
  const auto sources = static_cast<std::size_t>(std::count_if(
      entries->begin(), entries->end(), [](const plan::PlanEntry& entry) { return entry.source.has_value(); }));
  server::ArpProbePool probes(*host, env.runProbe);
  enip::AddressSourceTimes keepTimes;
  keepTimes.reply = env.replyTime();
  server::AddressKeeper keeper(*host, keepTimes, env.runKeep, env.keepPacing);
  CommissionKeeping keeping(keeper, sources, env.out, env.timeOfDay);
  // printer is declared after keeping and env, so both outlive it while the commissioner reports
  // to it.
  server::Commissioner commissioner(std::move(*entries), address, probes, env.now);
  ChangePrinter printer(env, keeping);
  commissioner.SetObserver(&printer);
  env.err << kProgram << ": answering " << planned << (planned == 1 ? " device" : " devices") << " on "
          << adapter->displayName << " (" << net::Ipv4Text(address) << ", port " << wire::kServerPort << ") for up to "
          << options.timeoutSeconds << " s\n";

  const auto end = env.now() + std::chrono::seconds(options.timeoutSeconds);
  server::RivalServers rivals(*host);
  std::array<std::uint8_t, server::RequestListener::kReceiveBufferSize> buffer{};
  // Until every device is answered and every source set, or the time-out.
  for (auto now = env.now(); now < end && !(commissioner.AllAnswered() && keeping.Idle()); now = env.now()) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(end - now);
    auto readable = socket->WaitReadable(std::min<std::chrono::microseconds>(left, kCommissionSlice));
    // Up to 64 queued datagrams are read per slice, each next one checked with a zero wait, so
    // even under a flood the ARP checks are polled every slice.
    for (int count = 0; readable.ok() && readable.value && count < kMaxRequestsPerSlice; ++count) {
      const auto received = socket->Receive(buffer);
      // A failed Receive or bytes that don't parse give no request and are skipped; the buffer is
      // cut to the received size before parsing.
      const auto request = received.ok() ? wire::ParseBootRequest(std::span<const std::uint8_t>(buffer).first(
                                                                        received.value.size),
                                                                    received.value.arrival)
                                         : std::nullopt;
      if (request) {
        if (const auto rival = rivals.Notice(*request, address)) WarnOfRival(env, *rival);
      }
      if (request && commissioner.HandleRequest(*request, *socket) == server::RequestOutcome::kSendFailed) {
        // The dialog's text, with the device it was for; its next request is answered again.
        env.err << server::kSendErrorMessage << " (" << wire::FormatMac(request->mac()) << ")\n";
      }
      readable = socket->WaitReadable(std::chrono::microseconds(0));
    }
    // A failed wait ends the run at once: both are finished, the summary is still printed, and the
    // status is 1.
    if (!readable.ok()) {
      env.err << kProgram << ": " << net::Describe(readable.status) << "\n";
      commissioner.Finish();
      keeping.Finish();
      env.out << SummaryText(commissioner, &keeping.tally()) << std::flush;
      return kExitFailure;
    }
    commissioner.Poll();
    keeping.Poll();
  }
  // Finish runs before the summary so that devices still being checked are settled in the counts.
  commissioner.Finish();
  // A source being set when the time ran out is waited for: its device is assigned.
  keeping.Finish();
  env.out << SummaryText(commissioner, &keeping.tally()) << std::flush;
  // Status 1 when a device went unanswered or a source failed; a device with no EtherNet/IP counts
  // as no failure. Otherwise 5 (kExitUnchecked) when not every device reached assigned, else 0:
  // four assigned and one acknowledged through a relay give 5.
  if (!commissioner.AllAnswered() || keeping.tally().failed() != 0) return kExitFailure;
  return commissioner.AllAssigned() ? kExitOk : kExitUnchecked;
}

template <typename Options>
int WithOptions(const std::variant<Options, UsageError>& typed, Environment& env,
                int (*run)(const Options&, Environment&)) {
  if (const auto* error = std::get_if<UsageError>(&typed)) return UsageFailure(env, error->message);
  return run(std::get<Options>(typed), env);
}

}  // namespace

std::string VersionText() {
  return std::string(kProgram) + " " + TARNWICK_VERSION + "\nmaker names from the IEEE registry of " +
         std::string(maker::RegistryDate());
}

// "-" reads standard input. Blocks of 4096 bytes are read while the text is no longer than the
// limit: with limit 10000, three blocks give 12288 bytes, cut to 10001, the one extra byte telling
// an over-long file from one exactly at the limit. Reaching the end is normal; only bad() gives
// nothing.
std::optional<std::string> Environment::ReadFile(const std::string& path, std::size_t limit) {
  std::ifstream file;
  std::istream* in = &std::cin;
  if (path != "-") {
    // The path is UTF-8: on Windows the file is opened by its wide name.
    file.open(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary);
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

namespace {

// A parse error comes first, then --help, then --version, and only then the command; a command
// name none of the branches handles is a usage error.
int RunCommand(std::span<const std::string_view> args, Environment& env) {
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
  if (command.command == "adapters") return ListAdapters(command, env);
  if (command.command == "listen") return WithOptions(ListenOptionsOf(command), env, Listen);
  if (command.command == "export") return WithOptions(ExportOptionsOf(command), env, Export);
  if (command.command == "commission") return WithOptions(CommissionOptionsOf(command), env, Commission);
  if (command.command == "address-source") return WithOptions(AddressSourceOptionsOf(command), env, AddressSource);
  return UsageFailure(env, "command " + command.command + " is not available");
}

}  // namespace

// The copy of the Environment keeps every function of env and replaces only the two streams; the
// TerminalStream locals outlive RunCommand, which gets only the copy.
int RunCli(std::span<const std::string_view> args, Environment& env) {
  // Everything the program prints passes here: no control character of an
  // alias, a plan or a path reaches the terminal.
  TerminalStream out(env.out);
  TerminalStream err(env.err);
  Environment shown{out, err, env.makeHost, env.readFile, env.timeOfDay, env.now, env.runProbe, env.replyTime,
                    env.runKeep, env.keepPacing};
  return RunCommand(args, shown);
}

}  // namespace tarnwick::cli
