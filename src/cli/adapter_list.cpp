/*
 * Lists the host's network adapters for the command line, in the dialog's terms. Each function
 * builds its own CNICUtil and refreshes it, so every call reads the host afresh and no state is
 * shared between calls. UsableAdapters adds the interface name from the host's adapter list to
 * each dialog entry, and FindUsableAdapter matches against those names. AdapterLine and
 * AllAdapterLines render tab-separated columns, with each text field passed through DisplayText.
 */
#include "cli/adapter_list.h"

#include <algorithm>

#include "net/display_text.h"

namespace tarnwick::cli {

std::vector<UsableAdapter> UsableAdapters(net::HostServices& host) {
  net::CNICUtil nics(host);
  nics.Refresh();
  std::vector<UsableAdapter> usable;
  if (nics.empty()) return usable;
  // The catalogue keeps display texts only; the host's list gives the interface name.
  const auto adapters = host.GetAdapters();
  for (const std::string& item : net::AdapterComboItems(nics)) {
    const net::NicInfo* info = nics.FindAdapter(item);
    // Items that FindAdapter cannot match are skipped rather than listed.
    if (!info) continue;
    usable.push_back(
        UsableAdapter{adapters.ok() ? net::InterfaceNameOf(adapters.value, *info, item) : std::string(), item, *info});
  }
  return usable;
}

const UsableAdapter* FindUsableAdapter(const std::vector<UsableAdapter>& adapters, const std::string& name) {
  auto found = std::find_if(adapters.begin(), adapters.end(),
                            [&](const UsableAdapter& a) { return a.displayName == name; });
  // Display text wins: when one adapter's display text equals another's interface name, the first
  // adapter is returned.
  if (found == adapters.end()) {
    found = std::find_if(adapters.begin(), adapters.end(),
                         [&](const UsableAdapter& a) { return !a.interfaceName.empty() && a.interfaceName == name; });
  }
  return found == adapters.end() ? nullptr : &*found;
}

std::string AdapterLine(const UsableAdapter& adapter) {
  // Each field escaped on its own, a tab too: the columns stay columns.
  std::string line = (adapter.interfaceName.empty() ? "?" : net::DisplayText(adapter.interfaceName)) + "\t" +
                     net::Ipv4Text(adapter.info.address);
  if (adapter.info.mask) line += "/" + net::Ipv4Text(*adapter.info.mask);
  line += "\t" + (adapter.info.gateway ? net::Ipv4Text(*adapter.info.gateway) : std::string("-"));
  return line + "\t" + net::DisplayText(adapter.displayName);
}

namespace {

std::string VerdictText(const net::JudgedAdapter& adapter) {
  std::string text;
  for (const net::AdapterReason reason : adapter.verdict.reasons) {
    text += text.empty() ? "" : "; ";
    text += net::ReasonText(adapter.info, reason);
    if (const std::string advice = net::ReasonAdvice(reason); !advice.empty()) text += " (" + advice + ")";
  }
  // Example: reasons A and B give "left out: A; B", each followed by its advice in parentheses
  // where there is some; a usable adapter gives "usable" with no reasons and "usable; A" with one.
  if (!adapter.verdict.usable()) return "left out: " + text;
  return text.empty() ? "usable" : "usable; " + text;
}

}  // namespace

std::vector<std::string> AllAdapterLines(net::HostServices& host) {
  net::CNICUtil nics(host);
  nics.Refresh();
  // Read once for all adapters; if it fails, every line shows its address without a mask.
  const auto table = host.GetAddressTable();
  std::vector<std::string> lines;
  for (const net::JudgedAdapter& adapter : nics.judged()) {
    const net::AdapterInfo& info = adapter.info;
    std::string line = (info.friendlyName.empty() ? "?" : net::DisplayText(info.friendlyName)) + "\t";
    if (info.firstUnicast) {
      line += net::Ipv4Text(*info.firstUnicast);
      if (const auto mask = table.ok() ? net::AdapterMask(table.value, info.interfaceIndex, *info.firstUnicast)
                                       : std::nullopt) {
        line += "/" + net::Ipv4Text(*mask);
      }
    } else {
      line += "-";
    }
    line += "\t" + (info.firstGateway ? net::Ipv4Text(*info.firstGateway) : std::string("-"));
    line += "\t" + net::DisplayText(net::AdapterDisplayName(info));
    lines.push_back(line + "\t" + net::DisplayText(VerdictText(adapter)));
  }
  return lines;
}

std::string LeftOutHint(net::HostServices& host) {
  net::CNICUtil nics(host);
  nics.Refresh();
  return nics.Hint("; ");
}

}  // namespace tarnwick::cli
