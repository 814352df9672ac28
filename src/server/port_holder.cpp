/*
 * Builds the operator message that names which programs hold a UDP port, from the holders the host
 * reports. Each holder is named by its program and process number, or by its hidden owner, or
 * generically, and remarks about unnamed holders are appended at the end.
 */
#include "server/port_holder.h"

#include <algorithm>

#include "net/display_text.h"

namespace tarnwick::server {

namespace {

// A process number is shown when known, with the program name if there is one. Otherwise the
// program name is used, then the owning user, then a generic phrase.
std::string HolderText(const net::PortHolder& holder) {
  const std::string program = net::DisplayText(holder.program);
  if (holder.processId != 0) {
    const std::string process = "process " + std::to_string(holder.processId);
    return program.empty() ? process : program + " (" + process + ")";
  }
  if (!program.empty()) return program;
  if (!holder.hiddenOwner.empty()) return "a program of user " + net::DisplayText(holder.hiddenOwner);
  return "another program";
}

}  // namespace

std::string PortHolderText(const std::vector<net::PortHolder>& holders, net::Ipv4Address address,
                           std::uint16_t port) {
  if (holders.empty()) return {};
  std::string text = "Port " + std::to_string(port);
  if (!address.IsZero()) text += " on " + net::Ipv4Text(address);
  text += " is held by ";
  for (std::size_t i = 0; i < holders.size(); ++i) {
    // Three holders read "A, B and C"; two read "A and B".
    if (i != 0) text += i + 1 == holders.size() ? " and " : ", ";
    text += HolderText(holders[i]);
  }
  // A holder without a process number but with a known owner is hidden, and one without name or
  // owner is unnamed. Each remark is added at most once, however many holders match.
  const bool hidden = std::any_of(holders.begin(), holders.end(),
                                  [](const net::PortHolder& h) { return h.processId == 0 && !h.hiddenOwner.empty(); });
  const bool unnamed = std::any_of(holders.begin(), holders.end(), [](const net::PortHolder& h) {
    return h.processId == 0 && h.program.empty() && h.hiddenOwner.empty();
  });
  // A user sees only their own processes: say so, and how to see the rest.
  if (hidden) text += " (only your own programs can be named; sudo ss -lunp 'sport = :" + std::to_string(port) + "' names it)";
  if (unnamed) text += " (the system does not say which)";
  return text;
}

std::string PortHolderLine(net::HostServices& host, net::Ipv4Address address, std::uint16_t port) {
  const auto holders = host.FindUdpPortHolders(address, port);
  // A failed lookup gives empty text, just as no holders do.
  return holders.ok() ? PortHolderText(holders.value, address, port) : std::string();
}

}  // namespace tarnwick::server
