#pragma once

#include <string>
#include <vector>

#include "net/host_services.h"
#include "net/nic_util.h"

namespace tarnwick::cli {

// An adapter the dialog would offer, with the interface name behind it.
struct UsableAdapter {
  std::string interfaceName;
  std::string displayName;  // the dialog's text for it
  net::NicInfo info;
};

// The adapters of the dialog's list, in its order; empty where the dialog
// shows only its placeholder.
std::vector<UsableAdapter> UsableAdapters(net::HostServices& host);

// The adapter whose display text is `name`, else the one whose interface name
// it is; null when there is none.
const UsableAdapter* FindUsableAdapter(const std::vector<UsableAdapter>& adapters, const std::string& name);

// "<interface>\t<address>/<mask>\t<gateway or ->\t<display text>", a line of `adapters`.
std::string AdapterLine(const UsableAdapter& adapter);

// Every adapter of the host in the host's order, as a line of `adapters
// --all`: the columns of AdapterLine ("-" for a missing address), then
// "usable", or "left out: " and every reason the rule found, with advice.
std::vector<std::string> AllAdapterLines(net::HostServices& host);

// Why no adapter is usable, for the message that says so: empty text when
// the host reports none at all.
std::string LeftOutHint(net::HostServices& host);

}  // namespace tarnwick::cli
