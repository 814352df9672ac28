// Sends DHCP DISCOVERs of many made-up devices out of one link, as devices on
// a segment would: each from a MAC of another registered prefix (so that a
// listener that shows makers looks each one up), naming itself and its
// vendor class. scripts/measure-program runs it in a network namespace of
// its own, on the device end of a veth pair.
//
//   request_sender LINK COUNT [local]
//       COUNT requests from COUNT MACs, broadcast from 0.0.0.0:68 to port 67;
//       with "local", locally administered MACs (no maker to look up).
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "maker/maker.h"
#include "support/bootp_frames.h"

namespace {

using tarnwick::maker::MakerLevel;

// The MAC of a random MA-L prefix of the registry (a fixed sequence), with `n` below it.
tarnwick::wire::MacAddress RegisteredMac(std::mt19937& random, unsigned n) {
  const MakerLevel& level = tarnwick::maker::IeeeRegistry().levels[2];
  const std::size_t high = random() % level.highs.size();
  const std::size_t low = level.starts[high] + random() % (level.starts[high + 1] - level.starts[high]);
  const std::uint32_t prefix = level.highs[high] << 12 | level.lows[low];
  return {static_cast<std::uint8_t>(prefix >> 16), static_cast<std::uint8_t>(prefix >> 8),
          static_cast<std::uint8_t>(prefix), 0x00, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
}

std::vector<std::uint8_t> Discover(const tarnwick::wire::MacAddress& mac, unsigned n) {
  const std::string host = "device-" + std::to_string(n);
  const std::string vendor = "bench-vendor-" + std::to_string(n % 7);
  std::vector<std::uint8_t> options{53, 1, 1, 55, 4, 1, 3, 6, 15};
  options.push_back(12);
  options.push_back(static_cast<std::uint8_t>(host.size()));
  options.insert(options.end(), host.begin(), host.end());
  options.push_back(60);
  options.push_back(static_cast<std::uint8_t>(vendor.size()));
  options.insert(options.end(), vendor.begin(), vendor.end());
  options.push_back(255);
  return tarnwick::testing::BootpFrame{.xid = 0x7a000000u + n, .chaddr = mac, .options = options}.Bytes();
}

}  // namespace

int main(int argc, char** argv) {
  const bool local = argc == 4 && std::strcmp(argv[3], "local") == 0;
  if (argc != 3 && !local) {
    std::fprintf(stderr, "usage: request_sender LINK COUNT [local]\n");
    return 2;
  }
  const int count = std::atoi(argv[2]);
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  const int on = 1;
  if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
      setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, argv[1], static_cast<socklen_t>(std::strlen(argv[1]) + 1)) != 0) {
    std::perror("socket");
    return 1;
  }
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_port = htons(68);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0) {
    std::perror("bind");
    return 1;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(67);
  to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
  std::mt19937 random(7);
  for (int n = 0; n < count; ++n) {
    const auto mac = local ? tarnwick::wire::MacAddress{0x02, 0x00, 0x5e, 0x00, static_cast<std::uint8_t>(n >> 8),
                                                         static_cast<std::uint8_t>(n)}
                           : RegisteredMac(random, static_cast<unsigned>(n));
    const auto datagram = Discover(mac, static_cast<unsigned>(n));
    if (sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
      std::perror("sendto");
      return 1;
    }
  }
  close(fd);
  std::printf("sent %d requests on %s\n", count, argv[1]);
  return 0;
}
