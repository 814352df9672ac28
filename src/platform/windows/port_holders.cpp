/*
 * Lists the processes holding a UDP port for an IPv4 address. It reads the IPv4 and IPv6 UDP
 * tables with owning process IDs and keeps each matching PID once, in table order. It then
 * attaches image names from one process snapshot. A failed IPv4 table fails the call, while a
 * failed IPv6 table is skipped.
 */
#include "platform/windows/port_holders.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <map>
#include <string>

#include "platform/windows/system_error.h"
#include "platform/windows/wide_text.h"

namespace tarnwick::platform {

namespace {

// The table of one address family with the owning process of each socket.
net::Result<std::vector<std::uint8_t>> ReadUdpTable(ULONG family) {
  DWORD size = 0;
  DWORD rc = GetExtendedUdpTable(nullptr, &size, FALSE, family, UDP_TABLE_OWNER_PID, 0);
  std::vector<std::uint8_t> buffer;
  // Each retry sizes the buffer from the last reported size plus slack, at most four times. If the
  // table still outgrows it, the final ERROR_INSUFFICIENT_BUFFER becomes the failure. A first call
  // that already succeeds leaves the buffer empty, which callers treat as no rows.
  for (int attempt = 0; attempt < 4 && rc == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
    buffer.assign(size + 1024, 0);  // slack for sockets opened meanwhile
    size = static_cast<DWORD>(buffer.size());
    rc = GetExtendedUdpTable(buffer.data(), &size, FALSE, family, UDP_TABLE_OWNER_PID, 0);
  }
  if (rc != NO_ERROR) return WindowsFailure<std::vector<std::uint8_t>>("GetExtendedUdpTable", rc);
  return net::Success(std::move(buffer));
}

// The port sits in the low 16 bits in network order; for example, bytes 0x00 0x35 give 53.
std::uint16_t PortOf(DWORD networkOrderPort) { return ntohs(static_cast<u_short>(networkOrderPort)); }

bool Matches(const std::uint8_t* local, std::size_t length, net::Ipv4Address address) {
  // A zero query address, or a socket bound to the all-zero wildcard, matches anything.
  if (address.IsZero() || std::all_of(local, local + length, [](std::uint8_t b) { return b == 0; })) return true;
  const auto& want = address.octets();
  if (length == 4) return std::equal(want.begin(), want.end(), local);
  // IPv6 rows match only in the IPv4-mapped form: ten zero bytes, two 0xff bytes, then the four
  // octets.
  static constexpr std::uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::equal(kMapped, kMapped + 12, local) && std::equal(want.begin(), want.end(), local + 12);
}

// Image names of every process, which the process list gives without the
// right to open the process.
std::map<DWORD, std::string> ProcessNames() {
  std::map<DWORD, std::string> names;
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  // A failed snapshot gives no names, so holders then get empty names rather than the call
  // failing.
  if (snapshot == INVALID_HANDLE_VALUE) return names;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    names[entry.th32ProcessID] = Utf8FromWide(entry.szExeFile);
  }
  CloseHandle(snapshot);
  return names;
}

}  // namespace

net::Result<std::vector<net::PortHolder>> FindUdpPortHolders(net::Ipv4Address address, std::uint16_t port) {
  const auto v4 = ReadUdpTable(AF_INET);
  if (!v4) return net::Failure<std::vector<net::PortHolder>>(v4.status);
  std::vector<DWORD> pids;
  // A linear search keeps first-seen order, so a process with several matching sockets appears
  // once, at its first row.
  const auto take = [&](DWORD pid) {
    if (std::find(pids.begin(), pids.end(), pid) == pids.end()) pids.push_back(pid);
  };
  if (!v4.value.empty()) {
    const auto* table = reinterpret_cast<const MIB_UDPTABLE_OWNER_PID*>(v4.value.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
      const MIB_UDPROW_OWNER_PID& row = table->table[i];
      if (PortOf(row.dwLocalPort) != port) continue;
      if (Matches(reinterpret_cast<const std::uint8_t*>(&row.dwLocalAddr), 4, address)) take(row.dwOwningPid);
    }
  }
  // A dual-stack socket on :: takes the IPv4 port too; no IPv6 at all is no failure.
  if (const auto v6 = ReadUdpTable(AF_INET6); v6 && !v6.value.empty()) {
    const auto* table = reinterpret_cast<const MIB_UDP6TABLE_OWNER_PID*>(v6.value.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
      const MIB_UDP6ROW_OWNER_PID& row = table->table[i];
      if (PortOf(row.dwLocalPort) == port && Matches(row.ucLocalAddr, 16, address)) take(row.dwOwningPid);
    }
  }
  // Names are read after the tables, so a process that exited in between gets an empty name.
  const auto names = ProcessNames();
  std::vector<net::PortHolder> holders;
  for (const DWORD pid : pids) {
    const auto name = names.find(pid);
    // Process 0 is no process: the table could not tell the owner.
    holders.push_back({static_cast<std::uint32_t>(pid), pid != 0 && name != names.end() ? name->second : "", {}});
  }
  return net::Success(std::move(holders));
}

}  // namespace tarnwick::platform
