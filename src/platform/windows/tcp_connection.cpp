/*
 * Opens Winsock TCP client connections in which every call keeps to a timeout. The socket is
 * switched to non-blocking right after it is created. Any send, receive or pending connect that
 * cannot finish at once then waits in select() through WaitFor, until a deadline taken from the
 * caller's timeout. ConnectWinsockTcp returns a WinsockTcpConnection that owns the socket and
 * closes it when destroyed, including after a failed connect step.
 */
#include "platform/windows/tcp_connection.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "platform/socket_address.h"
#include "platform/windows/system_error.h"

namespace tarnwick::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Reads WSAGetLastError, so it must run straight after the failing Winsock call, before any other
// Winsock call replaces the code.
net::Status LastSocketError(const char* operation) {
  return WindowsStatus(operation, static_cast<unsigned long>(WSAGetLastError()));
}

// select() on one socket until `deadline`: 1 ready, 0 timed out, -1 failed.
// `failed` is set when the socket landed in the exception set (a refused connect).
int WaitFor(SOCKET s, bool forWriting, Clock::time_point deadline, bool* failed = nullptr) {
  fd_set wanted;
  fd_set errors;
  FD_ZERO(&wanted);
  FD_ZERO(&errors);
  FD_SET(s, &wanted);
  FD_SET(s, &errors);
  // Time left to the deadline, clamped to 0 so that a deadline already past polls once instead of
  // handing select a negative timeout; e.g. 1,500,000 µs left gives tv {1, 500000}.
  const auto left = std::max<std::chrono::microseconds::rep>(
      std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count(), 0);
  timeval tv{static_cast<long>(left / 1000000), static_cast<long>(left % 1000000)};
  // Winsock ignores the first argument; a connect that fails is reported through the exception
  // set, so errors are watched whichever direction is waited on.
  const int n = select(0, forWriting ? nullptr : &wanted, forWriting ? &wanted : nullptr, &errors, &tv);
  if (n == SOCKET_ERROR) return -1;
  if (failed) *failed = FD_ISSET(s, &errors) != 0;
  return n > 0 ? 1 : 0;
}

// Owns one connected non-blocking socket; copying is deleted so that only the destructor closes
// it, and only once.
class WinsockTcpConnection final : public net::TcpConnection {
 public:
  explicit WinsockTcpConnection(SOCKET s) : socket_(s) {}
  ~WinsockTcpConnection() override { closesocket(socket_); }
  WinsockTcpConnection(const WinsockTcpConnection&) = delete;
  WinsockTcpConnection& operator=(const WinsockTcpConnection&) = delete;

  net::Status Send(std::span<const std::uint8_t> data, std::chrono::milliseconds timeout) override {
    // One deadline covers the whole buffer, so a send that goes out in pieces still ends after
    // `timeout` in total, not per piece.
    const auto deadline = Clock::now() + timeout;
    while (!data.empty()) {
      const int n = send(socket_, reinterpret_cast<const char*>(data.data()), static_cast<int>(data.size()), 0);
      if (n != SOCKET_ERROR) {
        // send may take only part of the span; drop what went and loop on the rest.
        data = data.subspan(static_cast<std::size_t>(n));
        continue;
      }
      // Only a full send buffer (WSAEWOULDBLOCK) is worth waiting for; any other error ends the
      // send.
      if (WSAGetLastError() != WSAEWOULDBLOCK) return LastSocketError("send");
      const int ready = WaitFor(socket_, true, deadline);
      if (ready < 0) return LastSocketError("select");
      if (ready == 0) return WindowsStatus("send", WSAETIMEDOUT);
    }
    return net::Status::Ok();
  }

  // Waits once for readability, then returns whatever one recv gives, so the count may be below
  // buffer.size(); a count of 0 is the peer's orderly close and is returned as success.
  net::Result<std::size_t> Receive(std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout) override {
    const int ready = WaitFor(socket_, false, Clock::now() + timeout);
    if (ready < 0) return net::Failure<std::size_t>(LastSocketError("select"));
    if (ready == 0) return WindowsFailure<std::size_t>("recv", WSAETIMEDOUT);
    const int n = recv(socket_, reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()), 0);
    if (n == SOCKET_ERROR) return net::Failure<std::size_t>(LastSocketError("recv"));
    return net::Success(static_cast<std::size_t>(n));
  }

 private:
  SOCKET socket_;
};

}  // namespace

net::Result<std::unique_ptr<net::TcpConnection>> ConnectWinsockTcp(net::Ipv4Address address, std::uint16_t port,
                                                         std::chrono::milliseconds timeout) {
  using R = std::unique_ptr<net::TcpConnection>;
  const auto deadline = Clock::now() + timeout;
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return net::Failure<R>(LastSocketError("socket"));
  // Owned from here on, so each early return below closes the socket through the destructor.
  auto owned = std::make_unique<WinsockTcpConnection>(s);
  u_long nonBlocking = 1;
  if (ioctlsocket(s, FIONBIO, &nonBlocking) == SOCKET_ERROR) return net::Failure<R>(LastSocketError("ioctlsocket FIONBIO"));
  const sockaddr_in to = SocketAddress(address, port);
  // A non-blocking connect normally reports WSAEWOULDBLOCK while the handshake runs; any other
  // error fails at once.
  if (connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) == SOCKET_ERROR) {
    if (WSAGetLastError() != WSAEWOULDBLOCK) return net::Failure<R>(LastSocketError("connect"));
    bool failed = false;
    // Writable means the handshake finished; the exception set means it failed.
    const int ready = WaitFor(s, true, deadline, &failed);
    if (ready < 0) return net::Failure<R>(LastSocketError("select"));
    if (ready == 0) return WindowsFailure<R>("connect", WSAETIMEDOUT);
    int error = 0;
    int size = sizeof error;
    // SO_ERROR holds the handshake's own error code, which is reported in preference to a generic
    // refusal.
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) == SOCKET_ERROR) {
      return net::Failure<R>(LastSocketError("getsockopt SO_ERROR"));
    }
    if (error != 0) return WindowsFailure<R>("connect", static_cast<unsigned long>(error));
    // If the exception set fired but no error was stored, the connect is still treated as failed
    // and reported as refused.
    if (failed) return WindowsFailure<R>("connect", WSAECONNREFUSED);
  }
  // Requests are small and each waits for its reply: send them at once.
  const BOOL on = TRUE;
  // The result is not checked, so a failure here does not fail the connection.
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  return net::Success<R>(std::move(owned));
}

}  // namespace tarnwick::platform
