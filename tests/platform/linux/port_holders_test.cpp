// Reading the kernel's UDP tables for who holds a port (no root needed).

#include "platform/linux/port_holders.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/linux/unique_fd.h"

namespace tarnwick::platform {
namespace {

// As /proc/net/udp prints them on this (little-endian) machine; the parser
// reads the words back in the machine's own byte order, so the same bytes
// come out on any.
std::string Word(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  // Lays the four bytes into memory in the given order and reads them back as one machine word. On
  // a little-endian host, Word(192, 168, 77, 1) becomes 0x014DA8C0 and prints as "014DA8C0", the
  // form the kernel table shows.
  const std::uint8_t bytes[4] = {a, b, c, d};
  std::uint32_t word = 0;
  std::memcpy(&word, bytes, 4);
  char text[9];
  // Eight hex digits plus the terminating NUL fill text exactly.
  std::snprintf(text, sizeof text, "%08X", word);
  return text;
}

// Of the five lines, only two rows come back: the header, the line without fields and the row
// whose address is not hex are dropped, and the parse does not fail.
TEST(PortHolders, ParsesTheIpv4TableAndSkipsItsHeaderAndJunk) {
  const std::string table =
      "   sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode ref pointer drops\n"
      "  512: " + Word(0, 0, 0, 0) + ":0043 00000000:0000 07 00000000:00000000 00:00000000 00000000     0        0 "
      "40213 2 0000000000000000 0\n"
      "  700: " + Word(192, 168, 77, 1) + ":0044 00000000:0000 07 00000000:00000000 00:00000000 00000000  1000        0 "
      "40999 2 0000000000000000 0\n"
      "garbage line\n"
      "  701: XYZ:0044 00000000:0000 07 00000000:00000000 00:00000000 00000000  1000        0 1 2 0 0\n";
  const auto rows = ParseUdpTable(table, false);
  ASSERT_EQ(rows.size(), 2u);
  // Ports are hex in the table: 0043 is 67 and 0044 is 68.
  EXPECT_EQ(rows[0].port, 67);
  EXPECT_EQ(rows[0].uid, 0u);
  EXPECT_EQ(rows[0].inode, 40213u);
  EXPECT_EQ(rows[1].port, 68);
  EXPECT_EQ(rows[1].uid, 1000u);
  EXPECT_EQ(rows[1].inode, 40999u);
  EXPECT_EQ((std::array<std::uint8_t, 4>{rows[1].address[0], rows[1].address[1], rows[1].address[2],
                                         rows[1].address[3]}),
            (std::array<std::uint8_t, 4>{192, 168, 77, 1}));
}

// A row holds the port when the ports match and its address is the wildcard, the server's own
// address, the IPv6 wildcard or the IPv4-mapped form ::ffff:a.b.c.d of the server. A
// default-constructed server address accepts any row on the port.
TEST(PortHolders, TheWildcardTheAddressItselfAndItsMappedFormHoldThePort) {
  const net::Ipv4Address server(192, 168, 77, 1);
  const auto row4 = [](std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, std::uint16_t port) {
    UdpTableRow row;
    row.address = {a, b, c, d};
    row.port = port;
    return row;
  };
  const auto row6 = [](std::array<std::uint8_t, 16> address) {
    UdpTableRow row;
    row.ipv6 = true;
    row.address = address;
    row.port = 67;
    return row;
  };
  EXPECT_TRUE(HoldsPortFor(row4(0, 0, 0, 0, 67), server, 67));
  EXPECT_TRUE(HoldsPortFor(row4(192, 168, 77, 1, 67), server, 67));
  EXPECT_FALSE(HoldsPortFor(row4(10, 0, 0, 1, 67), server, 67)) << "another address";
  EXPECT_FALSE(HoldsPortFor(row4(0, 0, 0, 0, 68), server, 67)) << "another port";
  EXPECT_TRUE(HoldsPortFor(row4(10, 0, 0, 1, 67), net::Ipv4Address{}, 67)) << "for every interface, any socket";
  EXPECT_TRUE(HoldsPortFor(row6({}), server, 67)) << ":: takes IPv4 too";
  EXPECT_TRUE(HoldsPortFor(row6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 168, 77, 1}), server, 67));
  EXPECT_FALSE(HoldsPortFor(row6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 10, 0, 0, 1}), server, 67));
  // The same last four bytes under a link-local prefix are not the mapped form, so this row does
  // not match.
  EXPECT_FALSE(HoldsPortFor(row6({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 192, 168, 77, 1}), server, 67));
}

TEST(PortHolders, ParsesTheIpv6Table) {
  const std::string table =
      "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
      "tm->when retrnsmt   uid  timeout inode ref pointer drops\n"
      "  100: " + Word(0, 0, 0, 0) + Word(0, 0, 0, 0) + Word(0, 0, 0xff, 0xff) + Word(192, 168, 77, 1) +
      ":0043 00000000000000000000000000000000:0000 07 00000000:00000000 00:00000000 00000000   104        0 777 2 "
      "0000000000000000 0\n";
  const auto rows = ParseUdpTable(table, true);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(HoldsPortFor(rows[0], {192, 168, 77, 1}, 67));
  EXPECT_EQ(rows[0].uid, 104u);
  EXPECT_EQ(rows[0].inode, 777u);
  // The same row read as the IPv4 table has a 32-digit address, which is not taken as an address,
  // so nothing comes back.
  EXPECT_TRUE(ParseUdpTable(table, false).empty()) << "an IPv6 address is no IPv4 one";
}

// Only a link target of the form socket:[digits] yields an inode. Empty brackets, another kind of
// object, a plain path or trailing non-digits all give 0.
TEST(PortHolders, SocketInodeOnlyFromASocketLink) {
  EXPECT_EQ(SocketInodeOf("socket:[40213]"), 40213u);
  EXPECT_EQ(SocketInodeOf("socket:[]"), 0u);
  EXPECT_EQ(SocketInodeOf("pipe:[40213]"), 0u);
  EXPECT_EQ(SocketInodeOf("/dev/null"), 0u);
  EXPECT_EQ(SocketInodeOf("socket:[12x]"), 0u);
}

// This process's own socket, on a free port of the loopback address: found
// with this process's id and name, as any user sees their own programs.
TEST(PortHolders, FindsThisProcessHoldingAPort) {
  const UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(fd);
  // sin_port stays zero from the value-initialisation, so bind picks a free port, which
  // getsockname then reads back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::uint16_t port = ntohs(address.sin_port);

  const auto holders = FindUdpPortHolders({127, 0, 0, 1}, port);
  ASSERT_TRUE(holders.ok()) << net::Describe(holders.status);
  ASSERT_EQ(holders.value.size(), 1u);
  EXPECT_EQ(holders.value[0].processId, static_cast<std::uint32_t>(getpid()));
  // The kernel keeps at most 15 characters of a program's name, so the expected name is cut to
  // that length.
  EXPECT_EQ(holders.value[0].program, std::string("linux_adapters_tests").substr(0, 15));
  EXPECT_EQ(holders.value[0].hiddenOwner, "");
  // The socket is bound to loopback only, so a query for another address on the same port must
  // find no holder.
  const auto other = FindUdpPortHolders({10, 9, 8, 7}, port);
  ASSERT_TRUE(other.ok());
  EXPECT_TRUE(other.value.empty()) << "a socket on another address holds nothing for this one";
}

}  // namespace
}  // namespace tarnwick::platform
