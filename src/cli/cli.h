#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "net/host_services.h"
#include "server/address_keeper.h"
#include "server/arp_probe_pool.h"
#include "server/client_table.h"

namespace tarnwick::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;    // something failed while running
inline constexpr int kExitUsage = 2;      // bad arguments or a bad plan
inline constexpr int kExitNoPort = 3;     // port 67 taken, or no right to it
inline constexpr int kExitNoDevice = 4;   // address-source: nothing answers, or no EtherNet/IP device
// commission: every device answered, some only through a relay agent where
// no ARP check reaches them (not checked; neither success nor failure).
inline constexpr int kExitUnchecked = 5;

// The text of --version: the program's version, and the date of the IEEE
// registry it names makers from.
std::string VersionText();

// What the commands use of the outside world; main() gives the real one,
// tests their own.
struct Environment {
  std::ostream& out;
  std::ostream& err;
  // Made on first use only: `export` needs no network.
  std::function<std::unique_ptr<net::HostServices>()> makeHost;
  // The file's bytes, at most `limit` + 1 of them; none when it can't be read.
  std::function<std::optional<std::string>(const std::string& path, std::size_t limit)> readFile = ReadFile;
  server::ClientTable::Clock timeOfDay = plan::LocalTimeOfDay;
  std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
  // Where `commission` runs its ARP probes; empty: the probe pool's own threads.
  server::ProbeExecutor runProbe = {};
  // How long address-source waits for the connect and each reply (the
  // settings file's value in the program).
  std::function<std::chrono::milliseconds()> replyTime = [] { return std::chrono::milliseconds(3000); };
  // Where `commission` sets a device's address source after it is assigned;
  // empty: worker threads of its own.
  server::ProbeExecutor runKeep = {};
  // Its time between tries at a device that does not listen yet.
  server::KeepPacing keepPacing = {};

  // A file, or standard input for "-".
  static std::optional<std::string> ReadFile(const std::string& path, std::size_t limit);
};

// Runs the command line (without the program name); the exit status.
int RunCli(std::span<const std::string_view> args, Environment& env);

}  // namespace tarnwick::cli
