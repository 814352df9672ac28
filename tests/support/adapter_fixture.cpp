/*
 * Turns an AdapterFixture into the records FakeHostServices serves. Info() fills an AdapterInfo
 * describing an up Ethernet adapter with a 6-byte hardware address. AddAdapter appends that record
 * and an address row to the fake, and RemoveAdapter drops both again, matched by interface index.
 */
#include "support/adapter_fixture.h"

#include <vector>

namespace tarnwick::testing {

net::AdapterInfo AdapterFixture::Info() const {
  net::AdapterInfo info;
  info.interfaceIndex = index;
  info.interfaceType = net::kInterfaceEthernet;
  info.operStatus = net::kOperUp;
  info.hardwareAddressLength = 6;
  info.friendlyName = friendlyName;
  info.description = description;
  info.firstUnicast = address;
  info.firstGateway = gateway;
  return info;
}

void AddAdapter(FakeHostServices& host, const AdapterFixture& adapter) {
  host.adapters.push_back(adapter.Info());
  host.addressTable.push_back({adapter.index, adapter.address, adapter.mask});
}

void RemoveAdapter(FakeHostServices& host, const AdapterFixture& adapter) {
  // Matching is by index alone, so any other adapter or row with the same index is removed too.
  std::erase_if(host.adapters, [&](const net::AdapterInfo& a) { return a.interfaceIndex == adapter.index; });
  std::erase_if(host.addressTable, [&](const net::AddressRow& r) { return r.interfaceIndex == adapter.index; });
}

}  // namespace tarnwick::testing
