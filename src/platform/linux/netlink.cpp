#include "platform/linux/netlink.h"
#include "platform/linux/system_error.h"

#include <linux/rtnetlink.h>
#include <netlink/addr.h>
#include <netlink/cache.h>
#include <netlink/errno.h>
#include <netlink/netlink.h>
#include <netlink/route/addr.h>
#include <netlink/route/link.h>
#include <netlink/route/neighbour.h>
#include <netlink/route/nexthop.h>
#include <netlink/route/route.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace tarnwick::net::linux_host {

namespace {

struct SocketDeleter {
  void operator()(nl_sock* sock) const { nl_socket_free(sock); }
};
struct CacheDeleter {
  void operator()(nl_cache* cache) const { nl_cache_free(cache); }
};
using SocketPtr = std::unique_ptr<nl_sock, SocketDeleter>;
using CachePtr = std::unique_ptr<nl_cache, CacheDeleter>;

// libnl reports its own negative codes; turn them back into errno values.
int ErrnoOf(int nlError) {
  switch (nlError < 0 ? -nlError : nlError) {
    case NLE_NOMEM: return ENOMEM;
    case NLE_PERM: return EPERM;
    case NLE_NOACCESS: return EACCES;
    case NLE_AGAIN: return EAGAIN;
    case NLE_INTR: return EINTR;
    case NLE_BUSY: return EBUSY;
    case NLE_OPNOTSUPP: return EOPNOTSUPP;
    case NLE_AF_NOSUPPORT: return EAFNOSUPPORT;
    case NLE_BAD_SOCK: return EBADF;
    case NLE_DUMP_INTR: return EINTR;
    default: return EIO;
  }
}

// Fills `cache` with a fresh dump through a new socket; 0 or an errno value.
template <typename Alloc>
int Dump(CachePtr& cache, Alloc alloc) {
  SocketPtr sock(nl_socket_alloc());
  if (!sock) return ENOMEM;
  if (int e = nl_connect(sock.get(), NETLINK_ROUTE); e < 0) return ErrnoOf(e);
  nl_cache* raw = nullptr;
  if (int e = alloc(sock.get(), &raw); e < 0) return ErrnoOf(e);
  cache.reset(raw);
  return 0;
}

template <typename Object, typename Fn>
void ForEach(nl_cache* cache, Fn fn) {
  for (nl_object* o = nl_cache_get_first(cache); o; o = nl_cache_get_next(o)) fn(reinterpret_cast<Object*>(o));
}

std::optional<Ipv4Address> Ipv4Of(nl_addr* addr) {
  if (!addr || nl_addr_get_family(addr) != AF_INET || nl_addr_get_len(addr) != 4) return std::nullopt;
  const auto* bytes = static_cast<const std::uint8_t*>(nl_addr_get_binary_addr(addr));
  return Ipv4Address(bytes[0], bytes[1], bytes[2], bytes[3]);
}

std::vector<std::uint8_t> BytesOf(nl_addr* addr) {
  if (!addr) return {};
  const auto* bytes = static_cast<const std::uint8_t*>(nl_addr_get_binary_addr(addr));
  return {bytes, bytes + nl_addr_get_len(addr)};
}

}  // namespace

Ipv4Address MaskFromPrefix(unsigned prefixLength) {
  if (prefixLength == 0) return Ipv4Address();
  if (prefixLength >= 32) return Ipv4Address(255, 255, 255, 255);
  return Ipv4Address::FromHostOrder(~std::uint32_t{0} << (32 - prefixLength));
}

Result<std::vector<LinkRecord>> ReadLinks() {
  CachePtr cache;
  if (int e = Dump(cache, [](nl_sock* s, nl_cache** c) { return rtnl_link_alloc_cache(s, AF_UNSPEC, c); }))
    return ErrnoFailure<std::vector<LinkRecord>>("RTM_GETLINK", e);
  std::vector<LinkRecord> links;
  ForEach<rtnl_link>(cache.get(), [&](rtnl_link* link) {
    LinkRecord r;
    r.index = static_cast<std::uint32_t>(rtnl_link_get_ifindex(link));
    if (const char* name = rtnl_link_get_name(link)) r.name = name;
    r.arpType = rtnl_link_get_arptype(link);
    r.operState = rtnl_link_get_operstate(link);
    r.flags = rtnl_link_get_flags(link);
    r.hardwareAddress = BytesOf(rtnl_link_get_addr(link));
    if (const char* alias = rtnl_link_get_ifalias(link)) r.alias = alias;
    if (const char* kind = rtnl_link_get_type(link)) r.kind = kind;
    links.push_back(std::move(r));
  });
  return Success(std::move(links));
}

Result<std::vector<AddressRecord>> ReadIpv4Addresses() {
  CachePtr cache;
  if (int e = Dump(cache, [](nl_sock* s, nl_cache** c) { return rtnl_addr_alloc_cache(s, c); }))
    return ErrnoFailure<std::vector<AddressRecord>>("RTM_GETADDR", e);
  std::vector<AddressRecord> addresses;
  ForEach<rtnl_addr>(cache.get(), [&](rtnl_addr* addr) {
    if (rtnl_addr_get_family(addr) != AF_INET) return;
    const auto local = Ipv4Of(rtnl_addr_get_local(addr));
    if (!local) return;
    addresses.push_back({static_cast<std::uint32_t>(rtnl_addr_get_ifindex(addr)), *local,
                         static_cast<unsigned>(rtnl_addr_get_prefixlen(addr))});
  });
  return Success(std::move(addresses));
}

Result<std::vector<GatewayRecord>> ReadDefaultGateways() {
  CachePtr cache;
  if (int e = Dump(cache, [](nl_sock* s, nl_cache** c) { return rtnl_route_alloc_cache(s, AF_INET, 0, c); }))
    return ErrnoFailure<std::vector<GatewayRecord>>("RTM_GETROUTE", e);
  std::vector<GatewayRecord> gateways;
  ForEach<rtnl_route>(cache.get(), [&](rtnl_route* route) {
    if (rtnl_route_get_family(route) != AF_INET || rtnl_route_get_table(route) != RT_TABLE_MAIN ||
        rtnl_route_get_type(route) != RTN_UNICAST)
      return;
    nl_addr* dst = rtnl_route_get_dst(route);
    if (dst && nl_addr_get_prefixlen(dst) != 0) return;
    for (int i = 0; i < rtnl_route_get_nnexthops(route); ++i) {
      rtnl_nexthop* hop = rtnl_route_nexthop_n(route, i);
      const auto gateway = Ipv4Of(rtnl_route_nh_get_gateway(hop));
      if (!gateway) continue;
      gateways.push_back({static_cast<std::uint32_t>(rtnl_route_nh_get_ifindex(hop)), *gateway,
                          rtnl_route_get_priority(route)});
    }
  });
  return Success(std::move(gateways));
}

Result<std::vector<NeighbourRecord>> ReadIpv4Neighbours() {
  CachePtr cache;
  if (int e = Dump(cache, [](nl_sock* s, nl_cache** c) { return rtnl_neigh_alloc_cache(s, c); }))
    return ErrnoFailure<std::vector<NeighbourRecord>>("RTM_GETNEIGH", e);
  std::vector<NeighbourRecord> neighbours;
  ForEach<rtnl_neigh>(cache.get(), [&](rtnl_neigh* neigh) {
    if (rtnl_neigh_get_family(neigh) != AF_INET) return;
    const auto address = Ipv4Of(rtnl_neigh_get_dst(neigh));
    if (!address) return;
    neighbours.push_back({static_cast<std::uint32_t>(rtnl_neigh_get_ifindex(neigh)), *address,
                          BytesOf(rtnl_neigh_get_lladdr(neigh)), static_cast<unsigned>(rtnl_neigh_get_state(neigh))});
  });
  return Success(std::move(neighbours));
}

}  // namespace tarnwick::net::linux_host

namespace tarnwick::net::linux_host {

Result<HeldAddress> FindLinkHolding(Ipv4Address address, const char* operation) {
  const auto addresses = ReadIpv4Addresses();
  if (!addresses) return Failure<HeldAddress>(addresses.status);
  for (const AddressRecord& record : addresses.value) {
    if (record.address != address) continue;
    const auto links = ReadLinks();
    if (!links) return Failure<HeldAddress>(links.status);
    for (const LinkRecord& link : links.value) {
      if (link.index == record.index) return Success(HeldAddress{link.index, link.name, record.prefixLength});
    }
  }
  return ErrnoFailure<HeldAddress>(operation, EADDRNOTAVAIL);
}

}  // namespace tarnwick::net::linux_host
