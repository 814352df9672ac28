#include "platform/windows/udp_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#include <windows.h>

#include <cstring>

#include "platform/windows/system_error.h"

#ifndef SIO_UDP_CONNRESET  // not in every mingw-w64's headers
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif

namespace tarnwick::net::windows_host {

namespace {

sockaddr_in SocketAddress(Ipv4Address address, std::uint16_t port) {
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = htons(port);
  std::memcpy(&in.sin_addr, address.octets().data(), 4);
  return in;
}

Status LastSocketError(const char* operation) { return WindowsStatus(operation, static_cast<unsigned long>(WSAGetLastError())); }

class WinsockUdpSocket final : public UdpSocket {
 public:
  explicit WinsockUdpSocket(SOCKET s) : socket_(s) {}
  ~WinsockUdpSocket() override { closesocket(socket_); }
  WinsockUdpSocket(const WinsockUdpSocket&) = delete;
  WinsockUdpSocket& operator=(const WinsockUdpSocket&) = delete;

  Status Bind(Ipv4Address address, std::uint16_t port) override {
    const sockaddr_in in = SocketAddress(address, port);
    if (bind(socket_, reinterpret_cast<const sockaddr*>(&in), sizeof in) == SOCKET_ERROR) return LastSocketError("bind");
    return Status::Ok();
  }

  Status EnableBroadcast() override {
    const BOOL on = TRUE;  // a 32-bit 1
    if (setsockopt(socket_, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on) == SOCKET_ERROR) {
      return LastSocketError("setsockopt SO_BROADCAST");
    }
    return Status::Ok();
  }

  // Windows has no socket filter a user program may attach; the listener's
  // own intake checks drop what is no BOOTREQUEST.
  Status FilterBootRequests() override { return Status::Ok(); }

  Result<bool> WaitReadable(std::chrono::microseconds timeout) override {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket_, &readable);
    const auto us = std::max<std::chrono::microseconds::rep>(timeout.count(), 0);
    timeval tv{static_cast<long>(us / 1000000), static_cast<long>(us % 1000000)};
    const int n = select(0, &readable, nullptr, nullptr, &tv);
    if (n == SOCKET_ERROR) return Failure<bool>(LastSocketError("select"));
    return Success(n > 0);
  }

  Result<std::size_t> Receive(std::span<std::uint8_t> buffer) override {
    const int n = recv(socket_, reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()), 0);
    if (n == SOCKET_ERROR) {
      const int error = WSAGetLastError();
      // A longer datagram fills the buffer and is cut, as it is on Linux.
      if (error == WSAEMSGSIZE) return Success(buffer.size());
      return WindowsFailure<std::size_t>("recv", static_cast<unsigned long>(error));
    }
    return Success(static_cast<std::size_t>(n));
  }

  Status SendTo(std::span<const std::uint8_t> data, Ipv4Address address, std::uint16_t port) override {
    const sockaddr_in to = SocketAddress(address, port);
    const int n = sendto(socket_, reinterpret_cast<const char*>(data.data()), static_cast<int>(data.size()), 0,
                         reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (n == SOCKET_ERROR) return LastSocketError("sendto");
    return Status::Ok();
  }

 private:
  SOCKET socket_;
};

}  // namespace

Result<std::unique_ptr<UdpSocket>> CreateWinsockUdpSocket() {
  const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return Failure<std::unique_ptr<UdpSocket>>(LastSocketError("socket"));
  auto owned = std::make_unique<WinsockUdpSocket>(s);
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
    return Failure<std::unique_ptr<UdpSocket>>(LastSocketError("ioctlsocket FIONBIO"));
  }
  return Success<std::unique_ptr<UdpSocket>>(std::move(owned));
}

}  // namespace tarnwick::net::windows_host
