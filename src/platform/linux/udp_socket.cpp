#include "platform/linux/udp_socket.h"

#include <linux/filter.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <iterator>
#include <optional>

#include "platform/linux/capabilities.h"
#include "platform/linux/net_helper_client.h"
#include "platform/linux/netlink.h"
#include "platform/linux/system_error.h"
#include "platform/linux/unique_fd.h"
#include "platform/socket_address.h"

namespace tarnwick::platform {

namespace {

constexpr std::uint16_t kBootpServerPort = 67;

class LinuxUdpSocket final : public net::UdpSocket {
 public:
  LinuxUdpSocket(UniqueFd fd, NetHelperClient* helper) : fd_(std::move(fd)), helper_(helper) {}
  LinuxUdpSocket(const LinuxUdpSocket&) = delete;
  LinuxUdpSocket& operator=(const LinuxUdpSocket&) = delete;

  net::Status Bind(net::Ipv4Address address, std::uint16_t port) override {
    if (helper_ && port == kBootpServerPort) return BindThroughHelper(address);
    if (!address.IsZero()) {
      // A socket bound to the address itself never hears a client's
      // broadcast: bind the wildcard address on the device that holds it.
      const auto held = FindLinkHolding(address, "bind");
      if (!held) return held.status;
      // Before the bind this needs no right (a later change would need cap_net_raw).
      if (setsockopt(fd_.get(), SOL_SOCKET, SO_BINDTODEVICE, held.value.linkName.c_str(),
                     static_cast<socklen_t>(held.value.linkName.size())) != 0) {
        return ErrnoStatus("setsockopt(SO_BINDTODEVICE)", errno);
      }
    }
    const sockaddr_in any = SocketAddress(net::Ipv4Address(), port);
    int result;
    {
      std::optional<ScopedRight> right;
      if (port != 0 && port < 1024) right.emplace(Right::BindLowPort);
      result = bind(fd_.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any);
    }
    // errno still that of bind: EACCES/EPERM for missing rights, EADDRINUSE for a port in use.
    if (result != 0) return ErrnoStatus("bind", errno);
    AskForDestinations();
    return net::Status::Ok();
  }

  // Every datagram then comes with its IP header's destination (IP_PKTINFO),
  // which tells a broadcast from a datagram sent to us. Needs no right; where
  // it failed, Receive reports the destination as unknown.
  void AskForDestinations() {
    const int on = 1;
    setsockopt(fd_.get(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
  }

  // The helper binds and hands the socket over; it replaces ours.
  // Only on the device that holds the address: with none (no usable
  // adapter) the helper binds nothing, and we do not ask.
  net::Status BindThroughHelper(net::Ipv4Address address) {
    if (address.IsZero()) return ErrnoStatus("bind(helper)", ENODEV);
    const auto held = FindLinkHolding(address, "bind");
    if (!held) return held.status;
    HelperSocketReply reply = helper_->OpenBootpSocket(held.value.linkName);
    // No helper to ask is a missing right like any other.
    if (!reply.available) return ErrnoStatus("bind(helper)", EACCES);
    if (reply.error != 0) return ErrnoStatus("bind(helper)", reply.error);
    fd_ = std::move(reply.socket);
    AskForDestinations();
    return net::Status::Ok();
  }

  net::Status EnableBroadcast() override {
    const int on = 1;
    if (setsockopt(fd_.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
      return ErrnoStatus("setsockopt(SO_BROADCAST)", errno);
    }
    return net::Status::Ok();
  }

  net::Status FilterBootRequests() override {
    // Classic BPF over what a UDP socket's filter sees: the UDP header (8
    // bytes), then the payload. Accept a payload of at least the 236-byte
    // fixed header whose first byte (op) is 1; drop everything else.
    constexpr std::uint32_t kUdpHeader = 8;
    constexpr std::uint32_t kFixedHeader = 236;
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_LEN, 0),
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, kUdpHeader + kFixedHeader, 0, 3),
        BPF_STMT(BPF_LD | BPF_B | BPF_ABS, kUdpHeader),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 1, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0xffffffff),
        BPF_STMT(BPF_RET | BPF_K, 0),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(code)), code};
    if (setsockopt(fd_.get(), SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) != 0) {
      return ErrnoStatus("setsockopt(SO_ATTACH_FILTER)", errno);
    }
    return net::Status::Ok();
  }

  net::Result<bool> WaitReadable(std::chrono::microseconds timeout) override {
    pollfd fd{fd_.get(), POLLIN, 0};
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    const timespec wait{static_cast<time_t>(seconds.count()),
                        static_cast<long>(std::chrono::nanoseconds(timeout - seconds).count())};
    const int n = ppoll(&fd, 1, &wait, nullptr);
    if (n < 0) return ErrnoFailure<bool>("ppoll", errno);
    return net::Success(n > 0 && (fd.revents & POLLIN) != 0);
  }

  net::Result<net::Received> Receive(std::span<std::uint8_t> buffer) override {
    sockaddr_in from{};
    iovec data{buffer.data(), buffer.size()};
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(in_pktinfo))> control{};
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    // Never blocks the caller's thread: it asks WaitReadable first.
    const ssize_t n = recvmsg(fd_.get(), &message, MSG_DONTWAIT);
    if (n < 0) return ErrnoFailure<net::Received>("recvmsg", errno);
    net::Received received;
    received.size = static_cast<std::size_t>(n);
    if (message.msg_namelen >= sizeof from) NoteSender(from, received.arrival);
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO) continue;
      in_pktinfo info{};
      std::memcpy(&info, CMSG_DATA(c), sizeof info);
      received.arrival.destination = AddressOf(info.ipi_addr);
      // The local address the kernel names is the destination itself for a
      // datagram sent to one of ours; for a broadcast it is the address a
      // reply would leave from.
      received.arrival.broadcast = info.ipi_addr.s_addr != info.ipi_spec_dst.s_addr;
    }
    return net::Success(received);
  }

  net::Status SendTo(std::span<const std::uint8_t> data, net::Ipv4Address address, std::uint16_t port) override {
    const sockaddr_in to = SocketAddress(address, port);
    if (sendto(fd_.get(), data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
      return ErrnoStatus("sendto", errno);
    }
    return net::Status::Ok();
  }

 private:
  UniqueFd fd_;
  NetHelperClient* helper_;
};

}  // namespace

net::Result<std::unique_ptr<net::UdpSocket>> CreateLinuxUdpSocket(NetHelperClient* helper) {
  UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd) return ErrnoFailure<std::unique_ptr<net::UdpSocket>>("socket", errno);
  return net::Success<std::unique_ptr<net::UdpSocket>>(std::make_unique<LinuxUdpSocket>(std::move(fd), helper));
}

}  // namespace tarnwick::platform
