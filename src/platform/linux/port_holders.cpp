/*
 * Finds the processes that hold a UDP port. It reads the kernel's IPv4 and IPv6 UDP tables for the
 * calling thread's namespace and parses each row's endpoint, owner uid and socket inode. Rows
 * bound to the wanted address and port are kept, then every /proc/<pid>/fd link is scanned for
 * their socket inodes. Processes found this way come first, by pid and command name; a socket that
 * no readable process holds is reported by its owner's user name with pid 0, once per name.
 */
#include "platform/linux/port_holders.h"

#include <dirent.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <vector>

#include "platform/linux/system_error.h"

namespace tarnwick::platform {

namespace {

template <typename T>
bool ParseHex(std::string_view text, T& value) {
  // Succeeds only when the whole text is one hex number: empty text, trailing characters or a
  // value too large for T all fail.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  return error == std::errc() && end == text.data() + text.size();
}

template <typename T>
bool ParseDecimal(std::string_view text, T& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// "0100007F:0043": the address as 32-bit words printed in the kernel's byte
// order, the port in host order.
bool ParseEndpoint(std::string_view text, bool ipv6, UdpTableRow& row) {
  const std::size_t colon = text.find(':');
  const std::size_t words = ipv6 ? 4 : 1;
  // The colon must follow exactly 8 hex digits per word: at 8 for IPv4 ("0100007F:0043"), at 32
  // for IPv6.
  if (colon != words * 8) return false;
  for (std::size_t w = 0; w < words; ++w) {
    std::uint32_t word = 0;
    if (!ParseHex(text.substr(w * 8, 8), word)) return false;
    // The kernel prints each word from its native bytes, so copying the parsed word restores them;
    // on a little-endian host 0x0100007F becomes 7F 00 00 01, which is 127.0.0.1.
    std::memcpy(row.address.data() + w * 4, &word, 4);  // back to the bytes the kernel holds
  }
  // The port is plain hex in host order: "0043" gives 67.
  return ParseHex(text.substr(colon + 1), row.port);
}

bool IsZero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

std::optional<std::string> ReadText(const std::string& path) {
  std::ifstream file(path);
  if (!file) return std::nullopt;
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The table of the calling thread's network namespace (a test thread may
// have entered another one); /proc/self/net is the whole process's.
std::optional<std::string> ReadNetTable(const char* name) {
  // Falls back to the process-wide table when /proc/thread-self cannot be read.
  if (auto text = ReadText(std::string("/proc/thread-self/net/") + name)) return text;
  return ReadText(std::string("/proc/self/net/") + name);
}

std::string UserName(std::uint32_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  // A uid without a passwd entry still returns 0 with `found` left null, so it becomes "uid 1000",
  // for example.
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr && found->pw_name) {
    return found->pw_name;
  }
  return "uid " + std::to_string(uid);
}

std::string ProcessName(pid_t pid) {
  auto name = ReadText("/proc/" + std::to_string(pid) + "/comm").value_or(std::string());
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
  return name;
}

// Every process whose descriptors this user may read that has one of the
// sockets open: inode -> process ids.
std::map<std::uint64_t, std::set<pid_t>> ProcessesHolding(const std::set<std::uint64_t>& inodes) {
  std::map<std::uint64_t, std::set<pid_t>> holders;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return holders;
  while (const dirent* entry = readdir(proc)) {
    pid_t pid = 0;
    // Only numeric entries are processes; names such as "self" fail to parse and are skipped.
    if (!ParseDecimal(std::string_view(entry->d_name), pid) || pid <= 0) continue;
    const std::string fdDir = "/proc/" + std::string(entry->d_name) + "/fd";
    DIR* fds = opendir(fdDir.c_str());
    if (fds == nullptr) continue;  // another user's process, or gone meanwhile
    while (const dirent* fd = readdir(fds)) {
      if (fd->d_name[0] == '.') continue;
      char link[64];
      // The target is not NUL-terminated, so `length` bounds it. A target cut short at 64 bytes
      // loses its closing bracket, and SocketInodeOf then returns 0.
      const ssize_t length = readlinkat(dirfd(fds), fd->d_name, link, sizeof link);
      if (length <= 0) continue;
      const std::uint64_t inode = SocketInodeOf(std::string_view(link, static_cast<std::size_t>(length)));
      if (inode != 0 && inodes.contains(inode)) holders[inode].insert(pid);
    }
    closedir(fds);
  }
  closedir(proc);
  return holders;
}

}  // namespace

std::vector<UdpTableRow> ParseUdpTable(std::string_view text, bool ipv6) {
  std::vector<UdpTableRow> rows;
  std::istringstream lines{std::string(text)};
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    // The header line is dropped below because its first field, "sl", has no trailing colon. A row
    // with a malformed field is skipped without notice.
    for (std::string field; fields >> field && f.size() < 10;) f.push_back(field);
    // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
    if (f.size() < 10 || f[0].empty() || f[0].back() != ':') continue;
    UdpTableRow row;
    row.ipv6 = ipv6;
    if (!ParseEndpoint(f[1], ipv6, row) || !ParseDecimal(f[7], row.uid) || !ParseDecimal(f[9], row.inode)) continue;
    rows.push_back(row);
  }
  return rows;
}

bool HoldsPortFor(const UdpTableRow& row, net::Ipv4Address address, std::uint16_t port) {
  if (row.port != port) return false;
  if (address.IsZero()) return true;
  const auto& want = address.octets();
  if (!row.ipv6) {
    const std::span<const std::uint8_t> v4(row.address.data(), 4);
    return IsZero(v4) || std::equal(v4.begin(), v4.end(), want.begin());
  }
  const std::span<const std::uint8_t> bytes(row.address);
  if (IsZero(bytes)) return true;  // ::, which a dual-stack socket binds
  static constexpr std::array<std::uint8_t, 12> kMapped{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  // An IPv4-mapped address is ten zero bytes, then ff ff, then the four IPv4 bytes, which must
  // equal the asked address.
  return std::equal(kMapped.begin(), kMapped.end(), bytes.begin()) &&
         std::equal(want.begin(), want.end(), bytes.begin() + 12);
}

std::uint64_t SocketInodeOf(std::string_view linkText) {
  constexpr std::string_view kPrefix = "socket:[";
  if (!linkText.starts_with(kPrefix) || !linkText.ends_with("]")) return 0;
  std::uint64_t inode = 0;
  // "socket:[12345]" gives 12345; 0 means the link is no socket or its number did not parse.
  return ParseDecimal(linkText.substr(kPrefix.size(), linkText.size() - kPrefix.size() - 1), inode) ? inode : 0;
}

net::Result<std::vector<net::PortHolder>> FindUdpPortHolders(net::Ipv4Address address, std::uint16_t port) {
  const auto udp = ReadNetTable("udp");
  if (!udp) return ErrnoFailure<std::vector<net::PortHolder>>("read /proc/net/udp", errno);
  std::vector<UdpTableRow> rows = ParseUdpTable(*udp, false);
  if (const auto udp6 = ReadNetTable("udp6")) {  // absent where IPv6 is off
    const auto more = ParseUdpTable(*udp6, true);
    rows.insert(rows.end(), more.begin(), more.end());
  }
  // Rows with inode 0 are dropped, because 0 is also SocketInodeOf's value for "no socket" and
  // could never be matched.
  std::erase_if(rows, [&](const UdpTableRow& row) { return !HoldsPortFor(row, address, port) || row.inode == 0; });

  std::set<std::uint64_t> inodes;
  for (const UdpTableRow& row : rows) inodes.insert(row.inode);
  const auto processes = ProcessesHolding(inodes);

  std::set<pid_t> seen;
  std::vector<net::PortHolder> hidden;
  for (const UdpTableRow& row : rows) {
    const auto found = processes.find(row.inode);
    // No process whose descriptors could be read holds this socket, so only its owner is known.
    if (found == processes.end()) {
      net::PortHolder holder{0, {}, UserName(row.uid)};
      if (std::find(hidden.begin(), hidden.end(), holder) == hidden.end()) hidden.push_back(holder);
      continue;
    }
    // One socket may be open in several processes; the set merges their pids across rows.
    seen.insert(found->second.begin(), found->second.end());
  }
  std::vector<net::PortHolder> holders;
  // Holders come out in ascending pid order, because `seen` is a set.
  for (const pid_t pid : seen) holders.push_back({static_cast<std::uint32_t>(pid), ProcessName(pid), {}});
  holders.insert(holders.end(), hidden.begin(), hidden.end());
  return net::Success(std::move(holders));
}

}  // namespace tarnwick::platform
