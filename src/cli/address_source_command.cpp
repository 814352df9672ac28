/*
 * Runs the address-source command: a single AddressSourceClient run against the device. It prints
 * the identity, the earlier setting and the result on standard output and any failure on standard
 * error, then maps the result to an exit status.
 */
#include "cli/address_source_command.h"

#include <ostream>

#include "enip/address_source.h"
#include "net/ipv4.h"

namespace tarnwick::cli {

namespace {

constexpr std::string_view kProgram = "tarnwick-cli";

}  // namespace

int AddressSource(const AddressSourceOptions& options, Environment& env) {
  const auto host = env.makeHost();
  enip::AddressSourceTimes times;
  times.reply = env.replyTime();
  enip::AddressSourceClient client(*host, times, env.now);
  const enip::AddressSourceResult result = client.Run(options.device, options.wanted);

  const std::string name = net::Ipv4Text(options.device);
  if (result.identity) {
    env.out << name << ": " << enip::IdentityLine(*result.identity) << "\n"
            << "  " << enip::IdentityDetails(*result.identity) << "\n";
  } else if (!result.noDevice()) {
    // Reported only when the result does not say that no device is there; that case goes straight
    // to the error lines.
    env.out << name << ": no identity (no answer to ListIdentity on UDP " << enip::kPort << ")\n";
  }
  if (result.before && options.wanted) {
    env.out << "was: " << enip::DescribeControl(*result.before) << " (configuration control "
            << enip::ControlHex(*result.before) << ")\n";
  }
  if (result.ok()) {
    // Shows the control word read after the change, else the one read before, else 0.
    const std::uint32_t shown = result.after.value_or(result.before.value_or(0));
    env.out << result.text << " (configuration control " << enip::ControlHex(shown) << ")\n" << std::flush;
    return kExitOk;
  }
  // Flushed first so that the lines already written come before the error text where both streams
  // share a terminal.
  env.out << std::flush;
  env.err << kProgram << ": " << result.text << "\n";
  if (!result.detail.empty()) env.err << kProgram << ": " << result.detail << "\n";
  return result.noDevice() ? kExitNoDevice : kExitFailure;
}

}  // namespace tarnwick::cli
