#include "platform/windows/udp_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#include <mswsock.h>
#include <windows.h>

#include <array>
#include <cstring>

#include "platform/socket_address.h"
#include "platform/windows/system_error.h"

#ifndef SIO_UDP_CONNRESET  // not in every mingw-w64's headers
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif

namespace tarnwick::platform {

namespace {

net::Status LastSocketError(const char* operation) { return WindowsStatus(operation, static_cast<unsigned long>(WSAGetLastError())); }

// WSARecvMsg is reached through its extension pointer, as Winsock gives it.
LPFN_WSARECVMSG FindRecvMsg(SOCKET s) {
  GUID id = WSAID_WSARECVMSG;
  LPFN_WSARECVMSG function = nullptr;
  DWORD returned = 0;
  if (WSAIoctl(s, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &function, sizeof function, &returned, nullptr,
               nullptr) == SOCKET_ERROR) {
    return nullptr;
  }
  return function;
}

class WinsockUdpSocket final : public net::UdpSocket {
 public:
  WinsockUdpSocket(SOCKET s, LPFN_WSARECVMSG recvMsg) : socket_(s), recvMsg_(recvMsg) {}
  ~WinsockUdpSocket() override { closesocket(socket_); }
  WinsockUdpSocket(const WinsockUdpSocket&) = delete;
  WinsockUdpSocket& operator=(const WinsockUdpSocket&) = delete;

  net::Status Bind(net::Ipv4Address address, std::uint16_t port) override {
    const sockaddr_in in = SocketAddress(address, port);
    if (bind(socket_, reinterpret_cast<const sockaddr*>(&in), sizeof in) == SOCKET_ERROR) return LastSocketError("bind");
    bound_ = address;
    return net::Status::Ok();
  }

  net::Status EnableBroadcast() override {
    const BOOL on = TRUE;  // a 32-bit 1
    if (setsockopt(socket_, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on) == SOCKET_ERROR) {
      return LastSocketError("setsockopt SO_BROADCAST");
    }
    return net::Status::Ok();
  }

  // Windows has no socket filter a user program may attach; the listener's
  // own intake checks drop what is no BOOTREQUEST.
  net::Status FilterBootRequests() override { return net::Status::Ok(); }

  net::Result<bool> WaitReadable(std::chrono::microseconds timeout) override {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket_, &readable);
    const auto us = std::max<std::chrono::microseconds::rep>(timeout.count(), 0);
    timeval tv{static_cast<long>(us / 1000000), static_cast<long>(us % 1000000)};
    const int n = select(0, &readable, nullptr, nullptr, &tv);
    if (n == SOCKET_ERROR) return net::Failure<bool>(LastSocketError("select"));
    return net::Success(n > 0);
  }

  net::Result<net::Received> Receive(std::span<std::uint8_t> buffer) override {
    sockaddr_in from{};
    WSABUF data{static_cast<ULONG>(buffer.size()), reinterpret_cast<char*>(buffer.data())};
    alignas(WSACMSGHDR) char control[WSA_CMSG_SPACE(sizeof(IN_PKTINFO))] = {};
    WSAMSG message{};
    message.name = reinterpret_cast<sockaddr*>(&from);
    message.namelen = sizeof from;
    message.lpBuffers = &data;
    message.dwBufferCount = 1;
    message.Control = {sizeof control, control};
    DWORD n = 0;
    int failed = 0;
    if (recvMsg_ != nullptr) {
      failed = recvMsg_(socket_, &message, &n, nullptr, nullptr);
    } else {
      // Without WSARecvMsg the source is still known; the destination is not.
      int fromLength = sizeof from;
      const int got = recvfrom(socket_, data.buf, static_cast<int>(data.len), 0, message.name, &fromLength);
      failed = got == SOCKET_ERROR ? SOCKET_ERROR : 0;
      n = got == SOCKET_ERROR ? 0 : static_cast<DWORD>(got);
      message.Control.len = 0;
    }
    if (failed == SOCKET_ERROR) {
      const int error = WSAGetLastError();
      // A longer datagram fills the buffer and is cut, as it is on Linux.
      if (error != WSAEMSGSIZE) return WindowsFailure<net::Received>("recvmsg", static_cast<unsigned long>(error));
      n = static_cast<DWORD>(buffer.size());
    }
    net::Received received;
    received.size = n;
    NoteSender(from, received.arrival);
    for (WSACMSGHDR* c = WSA_CMSG_FIRSTHDR(&message); c != nullptr; c = WSA_CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO) continue;
      IN_PKTINFO info{};
      std::memcpy(&info, WSA_CMSG_DATA(c), sizeof info);
      const net::Ipv4Address destination = AddressOf(info.ipi_addr);
      received.arrival.destination = destination;
      // Windows flags a broadcast itself; Wine does not, but names the
      // header's destination, which is then not the address bound to.
      received.arrival.broadcast = (message.dwFlags & (MSG_BCAST | MSG_MCAST)) != 0 ||
                                   destination == net::Ipv4Address(255, 255, 255, 255) ||
                                   (!bound_.IsZero() && destination != bound_);
    }
    return net::Success(received);
  }

  net::Status SendTo(std::span<const std::uint8_t> data, net::Ipv4Address address, std::uint16_t port) override {
    const sockaddr_in to = SocketAddress(address, port);
    const int n = sendto(socket_, reinterpret_cast<const char*>(data.data()), static_cast<int>(data.size()), 0,
                         reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (n == SOCKET_ERROR) return LastSocketError("sendto");
    return net::Status::Ok();
  }

 private:
  SOCKET socket_;
  LPFN_WSARECVMSG recvMsg_;
  net::Ipv4Address bound_;
};

}  // namespace

net::Result<std::unique_ptr<net::UdpSocket>> CreateWinsockUdpSocket() {
  const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return net::Failure<std::unique_ptr<net::UdpSocket>>(LastSocketError("socket"));
  auto owned = std::make_unique<WinsockUdpSocket>(s, FindRecvMsg(s));
  // Each datagram then carries its IP header's destination: a broadcast is
  // told from a datagram sent to us.
  const DWORD withDestination = TRUE;
  setsockopt(s, IPPROTO_IP, IP_PKTINFO, reinterpret_cast<const char*>(&withDestination), sizeof withDestination);
  // No other program may bind the same port beside ours and read our requests.
  const BOOL exclusive = TRUE;
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
  // An ICMP "port unreachable" for an earlier send would otherwise fail the
  // next receive with WSAECONNRESET.
  BOOL reportReset = FALSE;
  DWORD returned = 0;
  WSAIoctl(s, SIO_UDP_CONNRESET, &reportReset, sizeof reportReset, nullptr, 0, &returned, nullptr, nullptr);
  u_long nonBlocking = 1;
  if (ioctlsocket(s, FIONBIO, &nonBlocking) == SOCKET_ERROR) {
    return net::Failure<std::unique_ptr<net::UdpSocket>>(LastSocketError("ioctlsocket FIONBIO"));
  }
  return net::Success<std::unique_ptr<net::UdpSocket>>(std::move(owned));
}

}  // namespace tarnwick::platform
