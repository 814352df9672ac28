/*
 * Drives the server's listener and address assignment without a window by filling the fake
 * dialog's fields and then calling the same server methods the dialog would call. Start starts the
 * socket library, refreshes the catalogue, picks the adapter, sets the server address and runs a
 * first tick.
 */
#include "server_session.h"

#include <thread>

#include "support/poll.h"

namespace tarnwick::testing {

// Members are built in declaration order, so host and dialog exist before the catalogue, table,
// listener and assignment that take them by reference.
ServerSession::ServerSession()
    : host(std::make_unique<ProbeCountingHost>(net::CreatePlatformHostServices())),
      nics(*host),
      table(*host),
      listener(*host, nics, table, dialog),
      assignment(*host, nics, table, listener, dialog) {}

bool ServerSession::Start(const std::string& link) {
  listener.StartSocketLibrary();
  nics.Refresh();
  const std::string prefix = link + " - ";
  for (const std::string& name : net::AdapterComboItems(nics)) {
    // An item matches only if it begins with the link name followed by " - ". The first such item
    // wins.
    if (name.rfind(prefix, 0) != 0) continue;
    dialog.adapterText = name;
    server::SetIpText(dialog.server, nics.GetAdapterAddress(name));
    listener.RestartListening();
    Tick();
    return true;
  }
  return false;
}

// Each poll ticks before it asks, so `done` sees the listener's latest state.
bool ServerSession::TickUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return PollUntil(
      [&] {
        Tick();
        return done();
      },
      timeout, std::chrono::milliseconds(100));
}

void ServerSession::Write(const std::string& mac, const std::string& address, const std::string& mask,
                          const std::string& gateway) {
  dialog.macText = mac;
  server::SetIpText(dialog.client, address);
  server::SetIpText(dialog.mask, mask);
  server::SetIpText(dialog.gatewayField, gateway);
  assignment.Write();
}

}  // namespace tarnwick::testing
