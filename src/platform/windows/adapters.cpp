/*
 * Reads the Windows IP Helper tables for IPv4 and turns them into the program's types: adapters
 * with their first IPv4 address and gateway, the address table, and the neighbour cache. The sized
 * tables go through ReadSized, which repeats the size-then-fill query. The system allocates the
 * neighbour table, and it is freed after its rows are copied out. InterfaceTypeOf and
 * VirtualKindOf normalise adapter types and descriptions, while IsResolved and IsReachable judge
 * neighbour rows by their state and hardware address.
 */
#include "platform/windows/adapters.h"

#include <winsock2.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>
#include <netioapi.h>
#include <windows.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/windows/system_error.h"
#include "platform/windows/wide_text.h"

namespace tarnwick::platform {

namespace {

net::Ipv4Address FromSockaddr(const SOCKADDR* address) {
  const auto* in = reinterpret_cast<const sockaddr_in*>(address);
  // The bytes of sin_addr are already in network order, so they map to the octets first to last.
  const auto* b = reinterpret_cast<const std::uint8_t*>(&in->sin_addr);
  return net::Ipv4Address(b[0], b[1], b[2], b[3]);
}

net::Ipv4Address FromNetworkDword(DWORD value) {
  // These table fields hold the address in network order inside a DWORD, so the bytes in memory
  // order are the octets.
  const auto* b = reinterpret_cast<const std::uint8_t*>(&value);
  return net::Ipv4Address(b[0], b[1], b[2], b[3]);
}

std::string Utf8(const wchar_t* text) { return text ? Utf8FromWide(std::wstring_view(text)) : std::string(); }

// The IP Helper's two-step read: a size query, then the table, again while
// the table grew in between.
template <typename Query>
net::Result<std::vector<std::uint8_t>> ReadSized(const char* operation, Query query) {
  ULONG size = 0;
  ULONG rc = query(nullptr, &size);
  std::vector<std::uint8_t> buffer;
  // There are at most four fill attempts. A first report of 5000 bytes gets a 6024-byte buffer; if
  // the table outgrew even that, the loop retries with the newly reported size. An overflow code
  // after the fourth attempt becomes a failure below.
  for (int attempt = 0; attempt < 4 && (rc == ERROR_BUFFER_OVERFLOW || rc == ERROR_INSUFFICIENT_BUFFER); ++attempt) {
    buffer.assign(size + 1024, 0);  // slack for entries that appear meanwhile
    size = static_cast<ULONG>(buffer.size());
    rc = query(buffer.data(), &size);
  }
  // Callers see an empty buffer and skip parsing.
  if (rc == ERROR_NO_DATA) return net::Success(std::vector<std::uint8_t>{});  // an empty table
  if (rc != NO_ERROR) return WindowsFailure<std::vector<std::uint8_t>>(operation, rc);
  return net::Success(std::move(buffer));
}

}  // namespace

std::uint32_t InterfaceTypeOf(std::uint32_t ifType) {
  switch (ifType) {
    case IF_TYPE_ETHERNET_CSMACD:
    case IF_TYPE_PROP_VIRTUAL:  // Hyper-V, VPN and TAP adapters of the Ethernet kind
    case IF_TYPE_L2_VLAN:
    case 117:                   // gigabitEthernet (IANA)
      return net::kInterfaceEthernet;
    default:
      return ifType;
  }
}

std::string VirtualKindOf(std::string_view description) {
  static constexpr std::pair<std::string_view, std::string_view> kKinds[] = {
      {"Hyper-V", "Hyper-V switch"}, {"VirtualBox", "VirtualBox"}, {"VMware", "VMware"},
      {"TAP-", "VPN (TAP)"},         {"Wintun", "VPN (Wintun)"},   {"WireGuard", "VPN (WireGuard)"},
      {"VPN", "VPN"},
  };
  // The search is case-sensitive and the first match in table order wins, so the specific names
  // are checked before the generic "VPN": "Wintun VPN Adapter" gives "VPN (Wintun)".
  for (const auto& [word, kind] : kKinds) {
    if (description.find(word) != std::string_view::npos) return std::string(kind);
  }
  return {};
}

net::Result<std::vector<net::AdapterInfo>> ReadAdapters() {
  constexpr ULONG kFlags = GAA_FLAG_INCLUDE_GATEWAYS | GAA_FLAG_INCLUDE_ALL_INTERFACES;
  const auto raw = ReadSized("GetAdaptersAddresses", [](std::uint8_t* buffer, ULONG* size) {
    return GetAdaptersAddresses(AF_INET, kFlags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer), size);
  });
  if (!raw) return net::Failure<std::vector<net::AdapterInfo>>(raw.status);
  std::vector<net::AdapterInfo> adapters;
  // An empty buffer has no first record to walk, so it means no adapters.
  if (raw.value.empty()) return net::Success(std::move(adapters));
  for (auto* a = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(raw.value.data()); a != nullptr; a = a->Next) {
    net::AdapterInfo info;
    info.interfaceIndex = a->IfIndex;
    info.interfaceType = InterfaceTypeOf(a->IfType);
    // Every status other than up, such as dormant or testing, counts as down.
    info.operStatus = a->OperStatus == IfOperStatusUp ? net::kOperUp : net::kOperDown;
    info.hardwareAddressLength = a->PhysicalAddressLength;
    info.friendlyName = Utf8(a->FriendlyName);
    info.description = Utf8(a->Description);
    info.kind = VirtualKindOf(info.description);
    // Only the first IPv4 unicast address and, below, the first IPv4 gateway are kept. An adapter
    // without one keeps the field's default.
    for (auto* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
      if (u->Address.lpSockaddr != nullptr && u->Address.lpSockaddr->sa_family == AF_INET) {
        info.firstUnicast = FromSockaddr(u->Address.lpSockaddr);
        break;
      }
    }
    for (auto* g = a->FirstGatewayAddress; g != nullptr; g = g->Next) {
      if (g->Address.lpSockaddr != nullptr && g->Address.lpSockaddr->sa_family == AF_INET) {
        info.firstGateway = FromSockaddr(g->Address.lpSockaddr);
        break;
      }
    }
    adapters.push_back(std::move(info));
  }
  return net::Success(std::move(adapters));
}

net::Result<std::vector<net::AddressRow>> ReadAddressTable() {
  const auto raw = ReadSized("GetIpAddrTable", [](std::uint8_t* buffer, ULONG* size) {
    // FALSE asks for the rows unsorted, so they keep the system's order.
    return GetIpAddrTable(reinterpret_cast<MIB_IPADDRTABLE*>(buffer), size, FALSE);
  });
  if (!raw) return net::Failure<std::vector<net::AddressRow>>(raw.status);
  std::vector<net::AddressRow> rows;
  if (raw.value.empty()) return net::Success(std::move(rows));
  const auto* table = reinterpret_cast<const MIB_IPADDRTABLE*>(raw.value.data());
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    const MIB_IPADDRROW& row = table->table[i];
    rows.push_back({row.dwIndex, FromNetworkDword(row.dwAddr), FromNetworkDword(row.dwMask)});
  }
  return net::Success(std::move(rows));
}

net::Result<std::vector<NeighbourRow>> ReadNeighbours() {
  MIB_IPNET_TABLE2* table = nullptr;
  const DWORD rc = GetIpNetTable2(AF_INET, &table);
  if (rc == ERROR_NOT_FOUND) return net::Success(std::vector<NeighbourRow>{});  // no neighbours at all
  if (rc != NO_ERROR) return WindowsFailure<std::vector<NeighbourRow>>("GetIpNetTable2", rc);
  std::vector<NeighbourRow> rows;
  rows.reserve(table->NumEntries);
  for (ULONG i = 0; i < table->NumEntries; ++i) {
    const MIB_IPNET_ROW2& r = table->Table[i];
    if (r.Address.si_family != AF_INET) continue;
    NeighbourRow row;
    row.entry.address = FromSockaddr(reinterpret_cast<const SOCKADDR*>(&r.Address.Ipv4));
    // The length is capped at the entry's array size so the copy below cannot overrun it; a longer
    // address is truncated.
    row.entry.physicalAddressLength =
        std::min<std::uint32_t>(r.PhysicalAddressLength, static_cast<std::uint32_t>(row.entry.physicalAddress.size()));
    std::copy_n(r.PhysicalAddress, row.entry.physicalAddressLength, row.entry.physicalAddress.begin());
    row.interfaceIndex = r.InterfaceIndex;
    row.state = r.State;
    rows.push_back(row);
  }
  // The system allocated the table, so it is freed only after every row has been copied out.
  FreeMibTable(table);
  return net::Success(std::move(rows));
}

bool IsResolved(const NeighbourRow& row) {
  const auto& mac = row.entry.physicalAddress;
  const bool zero = std::all_of(mac.begin(), mac.begin() + row.entry.physicalAddressLength,
                                [](std::uint8_t b) { return b == 0; });
  // Stale, delay and probe rows pass when their hardware address is set and not all zeros.
  // Unreachable and incomplete rows never pass.
  return row.state > NlnsIncomplete && row.entry.physicalAddressLength != 0 && !zero;
}

bool IsReachable(const NeighbourRow& row) {
  // Stale, delay and probe rows count as resolved but fail this test.
  return IsResolved(row) && (row.state == NlnsReachable || row.state == NlnsPermanent);
}

}  // namespace tarnwick::platform
