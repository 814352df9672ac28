#include "platform/linux/netlink.h"
#include "platform/linux/system_error.h"

#include <linux/if_link.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "platform/linux/unique_fd.h"

namespace tarnwick::platform {

namespace {

// One dump over a fresh NETLINK_ROUTE socket: sends a request of `type` with
// `familyHeader` and calls `each` with the family header and the attributes
// of every `answer` message; 0 or an errno value. Only the kernel's answers
// to this request are read.
template <typename T, typename Each>
int Dump(std::uint16_t type, std::uint16_t answer, const T& familyHeader, Each each) {
  UniqueFd sock(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (!sock) return errno;
  struct {
    nlmsghdr header;
    T family;
  } request{};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(T));
  request.header.nlmsg_type = type;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = 1;
  request.family = familyHeader;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(sock.get(), &request, request.header.nlmsg_len, 0, reinterpret_cast<const sockaddr*>(&kernel),
               sizeof kernel) < 0)
    return errno;

  std::vector<char> buffer(16384);
  bool interrupted = false;
  for (;;) {
    // Learn the datagram's size first, so that none is cut short.
    const ssize_t size = ::recv(sock.get(), buffer.data(), buffer.size(), MSG_PEEK | MSG_TRUNC);
    if (size < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (static_cast<std::size_t>(size) > buffer.size()) buffer.resize(static_cast<std::size_t>(size));
    sockaddr_nl from{};
    socklen_t fromSize = sizeof from;
    const ssize_t got = ::recvfrom(sock.get(), buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (from.nl_pid != 0) continue;  // not the kernel
    auto remaining = static_cast<unsigned>(got);
    for (auto* message = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(message, remaining);
         message = NLMSG_NEXT(message, remaining)) {
      if (message->nlmsg_seq != request.header.nlmsg_seq) continue;
      if (message->nlmsg_flags & NLM_F_DUMP_INTR) interrupted = true;
      if (message->nlmsg_type == NLMSG_DONE) {
        // A dump that failed part-way ends with the kernel's error in its DONE.
        int error = 0;
        if (message->nlmsg_len >= NLMSG_LENGTH(sizeof error)) std::memcpy(&error, NLMSG_DATA(message), sizeof error);
        if (error < 0) return -error;
        return interrupted ? EINTR : 0;
      }
      if (message->nlmsg_type == NLMSG_ERROR) {
        if (message->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return EIO;
        const int error = static_cast<const nlmsgerr*>(NLMSG_DATA(message))->error;
        return error < 0 ? -error : EIO;
      }
      if (message->nlmsg_type != answer || message->nlmsg_len < NLMSG_LENGTH(sizeof(T))) continue;
      const auto* body = static_cast<const T*>(NLMSG_DATA(message));
      const auto* first = reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(body) + NLMSG_ALIGN(sizeof(T)));
      each(*body, first, static_cast<unsigned>(message->nlmsg_len - NLMSG_LENGTH(NLMSG_ALIGN(sizeof(T)))));
    }
  }
}

// The attributes of one message (or of one nested attribute), by type; the
// later of two of the same type wins, as the kernel never sends two.
class Attributes {
 public:
  Attributes(const rtattr* first, unsigned length) {
    for (const rtattr* a = first; RTA_OK(a, length); a = RTA_NEXT(a, length)) {
      const unsigned short kind = a->rta_type & NLA_TYPE_MASK;
      if (kind < kCount) found_[kind] = a;
    }
  }
  const rtattr* find(unsigned short kind) const { return kind < kCount ? found_[kind] : nullptr; }
  std::vector<std::uint8_t> bytes(unsigned short kind) const {
    const rtattr* a = find(kind);
    if (!a) return {};
    const auto* data = static_cast<const std::uint8_t*>(RTA_DATA(a));
    return {data, data + RTA_PAYLOAD(a)};
  }
  std::string text(unsigned short kind) const {
    const rtattr* a = find(kind);
    if (!a) return {};
    const auto* data = static_cast<const char*>(RTA_DATA(a));
    return {data, strnlen(data, RTA_PAYLOAD(a))};
  }
  std::optional<std::uint32_t> u32(unsigned short kind) const {
    const rtattr* a = find(kind);
    if (!a || RTA_PAYLOAD(a) < sizeof(std::uint32_t)) return std::nullopt;
    std::uint32_t value;
    std::memcpy(&value, RTA_DATA(a), sizeof value);
    return value;
  }
  std::optional<std::uint8_t> u8(unsigned short kind) const {
    const rtattr* a = find(kind);
    if (!a || RTA_PAYLOAD(a) < 1) return std::nullopt;
    return *static_cast<const std::uint8_t*>(RTA_DATA(a));
  }
  std::optional<net::Ipv4Address> ipv4(unsigned short kind) const {
    const rtattr* a = find(kind);
    if (!a || RTA_PAYLOAD(a) != 4) return std::nullopt;
    const auto* b = static_cast<const std::uint8_t*>(RTA_DATA(a));
    return net::Ipv4Address(b[0], b[1], b[2], b[3]);
  }
  // The attributes nested in attribute `kind` (none when it is missing).
  Attributes nested(unsigned short kind) const {
    const rtattr* a = find(kind);
    return a ? Attributes(static_cast<const rtattr*>(RTA_DATA(a)), RTA_PAYLOAD(a)) : Attributes(nullptr, 0);
  }

 private:
  static constexpr unsigned short kCount = 64;  // above every attribute read here
  const rtattr* found_[kCount] = {};
};

// Every family header starts with its address family, where the kernel looks
// for it (struct rtgenmsg).
static_assert(offsetof(ifinfomsg, ifi_family) == 0 && offsetof(ifaddrmsg, ifa_family) == 0 &&
              offsetof(rtmsg, rtm_family) == 0 && offsetof(ndmsg, ndm_family) == 0);

// Every record of a dump, named after `request` where it failed: Dump again
// from the start while the kernel says the table changed under it (a
// neighbour learned during the dump, say), at most a few times. `each` adds
// what one answer message gives to the records. The request's family header
// T is zero but for its address family.
template <typename Record, typename T, typename Each>
net::Result<std::vector<Record>> DumpRecords(const char* request, std::uint16_t type, std::uint16_t answer,
                                             unsigned char family, Each each) {
  constexpr int kAttempts = 5;
  static_assert(std::is_standard_layout_v<T>);
  T familyHeader{};
  std::memcpy(&familyHeader, &family, sizeof family);
  std::vector<Record> records;
  int e = 0;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    records.clear();
    e = Dump(type, answer, familyHeader, [&](const T& body, const rtattr* first, unsigned length) {
      each(body, Attributes(first, length), records);
    });
    if (e != EINTR) break;
  }
  if (e) return ErrnoFailure<std::vector<Record>>(request, e);
  return net::Success(std::move(records));
}

}  // namespace

net::Ipv4Address MaskFromPrefix(unsigned prefixLength) {
  if (prefixLength == 0) return net::Ipv4Address();
  if (prefixLength >= 32) return net::Ipv4Address(255, 255, 255, 255);
  return net::Ipv4Address::FromHostOrder(~std::uint32_t{0} << (32 - prefixLength));
}

net::Result<std::vector<LinkRecord>> ReadLinks() {
  return DumpRecords<LinkRecord, ifinfomsg>("RTM_GETLINK", RTM_GETLINK, RTM_NEWLINK, AF_UNSPEC,
                                 [](const ifinfomsg& info, const Attributes& attributes, std::vector<LinkRecord>& links) {
    LinkRecord r;
    r.index = static_cast<std::uint32_t>(info.ifi_index);
    r.name = attributes.text(IFLA_IFNAME);
    r.arpType = info.ifi_type;
    r.operState = attributes.u8(IFLA_OPERSTATE).value_or(0);
    r.flags = info.ifi_flags;
    r.hardwareAddress = attributes.bytes(IFLA_ADDRESS);
    r.alias = attributes.text(IFLA_IFALIAS);
    r.kind = attributes.nested(IFLA_LINKINFO).text(IFLA_INFO_KIND);
    links.push_back(std::move(r));
  });
}

net::Result<std::vector<AddressRecord>> ReadIpv4Addresses() {
  return DumpRecords<AddressRecord, ifaddrmsg>("RTM_GETADDR", RTM_GETADDR, RTM_NEWADDR, AF_INET,
                                    [](const ifaddrmsg& info, const Attributes& attributes,
                                       std::vector<AddressRecord>& addresses) {
    if (info.ifa_family != AF_INET) return;
    // IFA_LOCAL is the address itself; IFA_ADDRESS, the peer's on a point-to-point link, stands in when it is missing.
    auto local = attributes.ipv4(IFA_LOCAL);
    if (!attributes.find(IFA_LOCAL)) local = attributes.ipv4(IFA_ADDRESS);
    if (!local) return;
    addresses.push_back({info.ifa_index, *local, info.ifa_prefixlen});
  });
}

net::Result<std::vector<GatewayRecord>> ReadDefaultGateways() {
  return DumpRecords<GatewayRecord, rtmsg>("RTM_GETROUTE", RTM_GETROUTE, RTM_NEWROUTE, AF_INET,
                                    [](const rtmsg& route, const Attributes& attributes,
                                       std::vector<GatewayRecord>& gateways) {
    // RTA_TABLE holds table numbers above 255, which rtm_table cannot.
    const std::uint32_t table = attributes.u32(RTA_TABLE).value_or(route.rtm_table);
    if (route.rtm_family != AF_INET || table != RT_TABLE_MAIN || route.rtm_type != RTN_UNICAST ||
        route.rtm_dst_len != 0)
      return;
    const std::uint32_t metric = attributes.u32(RTA_PRIORITY).value_or(0);
    if (const rtattr* multipath = attributes.find(RTA_MULTIPATH)) {
      auto remaining = static_cast<int>(RTA_PAYLOAD(multipath));
      for (const auto* hop = static_cast<const rtnexthop*>(RTA_DATA(multipath));
           RTNH_OK(hop, remaining); remaining -= static_cast<int>(NLMSG_ALIGN(hop->rtnh_len)), hop = RTNH_NEXT(hop)) {
        const auto gateway = Attributes(RTNH_DATA(hop), hop->rtnh_len - RTNH_LENGTH(0)).ipv4(RTA_GATEWAY);
        if (gateway) gateways.push_back({static_cast<std::uint32_t>(hop->rtnh_ifindex), *gateway, metric});
      }
      return;
    }
    const auto gateway = attributes.ipv4(RTA_GATEWAY);
    if (gateway) gateways.push_back({attributes.u32(RTA_OIF).value_or(0), *gateway, metric});
  });
}

net::Result<std::vector<NeighbourRecord>> ReadIpv4Neighbours() {
  return DumpRecords<NeighbourRecord, ndmsg>("RTM_GETNEIGH", RTM_GETNEIGH, RTM_NEWNEIGH, AF_INET,
                                      [](const ndmsg& neigh, const Attributes& attributes,
                                         std::vector<NeighbourRecord>& neighbours) {
    if (neigh.ndm_family != AF_INET) return;
    const auto address = attributes.ipv4(NDA_DST);
    if (!address) return;
    neighbours.push_back({static_cast<std::uint32_t>(neigh.ndm_ifindex), *address, attributes.bytes(NDA_LLADDR),
                          static_cast<unsigned>(neigh.ndm_state)});
  });
}


net::Result<HeldAddress> FindLinkHolding(net::Ipv4Address address, const char* operation) {
  const auto addresses = ReadIpv4Addresses();
  if (!addresses) return net::Failure<HeldAddress>(addresses.status);
  for (const AddressRecord& record : addresses.value) {
    if (record.address != address) continue;
    const auto links = ReadLinks();
    if (!links) return net::Failure<HeldAddress>(links.status);
    for (const LinkRecord& link : links.value) {
      if (link.index == record.index) return net::Success(HeldAddress{link.index, link.name, record.prefixLength});
    }
  }
  return ErrnoFailure<HeldAddress>(operation, EADDRNOTAVAIL);
}

}  // namespace tarnwick::platform
