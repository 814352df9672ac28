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
    if (!info) continue;
    UsableAdapter adapter{std::string(), item, *info};
    if (adapters.ok()) {
      for (const net::AdapterInfo& a : adapters.value) {
        if (a.interfaceIndex == info->interfaceIndex && net::AdapterDisplayName(a) == item) {
          adapter.interfaceName = a.friendlyName;
        }
      }
    }
    usable.push_back(std::move(adapter));
  }
  return usable;
}

const UsableAdapter* FindUsableAdapter(const std::vector<UsableAdapter>& adapters, const std::string& name) {
  auto found = std::find_if(adapters.begin(), adapters.end(),
                            [&](const UsableAdapter& a) { return a.displayName == name; });
  if (found == adapters.end()) {
    found = std::find_if(adapters.begin(), adapters.end(),
                         [&](const UsableAdapter& a) { return !a.interfaceName.empty() && a.interfaceName == name; });
  }
  return found == adapters.end() ? nullptr : &*found;
}

std::string AdapterLine(const UsableAdapter& adapter) {
  // Each field escaped on its own, a tab too: the columns stay columns.
  std::string line = (adapter.interfaceName.empty() ? "?" : net::DisplayText(adapter.interfaceName)) + "\t" +
                     adapter.info.address;
  if (!adapter.info.mask.empty()) line += "/" + adapter.info.mask;
  line += "\t" + (adapter.info.gateway.empty() ? std::string("-") : adapter.info.gateway);
  return line + "\t" + net::DisplayText(adapter.displayName);
}

}  // namespace tarnwick::cli
