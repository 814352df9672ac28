/*
 * Opens IPv4 TCP client connections with a deadline and wraps them as net::TcpConnection. Every
 * socket call is non-blocking. On EAGAIN or EINPROGRESS the code waits in WaitFor until the one
 * deadline and then retries, so a timeout bounds the whole operation rather than each system call.
 * Failures become statuses through ErrnoStatus, and an expired wait is reported as ETIMEDOUT.
 */
#include "platform/linux/tcp_connection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/linux/system_error.h"
#include "platform/linux/unique_fd.h"
#include "platform/socket_address.h"

namespace tarnwick::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Waits until `events` are signalled or `deadline` passes: 1 ready, 0 timed
// out, -1 failed (errno set). Interrupted waits resume with the time left.
int WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    // Rounds up, so 0.3 ms left waits 1 ms instead of 0 and the loop cannot spin. A deadline that
    // has passed clamps to 0, so poll still checks readiness once.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{fd, events, 0};
    const int n = poll(&p, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
    if (n < 0 && errno == EINTR) continue;
    // Any signalled event, an error or hang-up included, counts as ready. The caller's retried
    // send or recv then reports the real error.
    return n < 0 ? -1 : (n > 0 ? 1 : 0);
  }
}

class LinuxTcpConnection final : public net::TcpConnection {
 public:
  explicit LinuxTcpConnection(UniqueFd fd) : fd_(std::move(fd)) {}

  net::Status Send(std::span<const std::uint8_t> data, std::chrono::milliseconds timeout) override {
    const auto deadline = Clock::now() + timeout;
    // The deadline covers the whole buffer: each partial send advances the span, and later waits
    // get only the time left. Empty data returns Ok without a system call.
    while (!data.empty()) {
      // MSG_NOSIGNAL: a closed peer is an error to report, not a SIGPIPE.
      const ssize_t n = send(fd_.get(), data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n >= 0) {
        data = data.subspan(static_cast<std::size_t>(n));
        continue;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return ErrnoStatus("send", errno);
      const int ready = WaitFor(fd_.get(), POLLOUT, deadline);
      if (ready < 0) return ErrnoStatus("poll", errno);
      if (ready == 0) return ErrnoStatus("send", ETIMEDOUT);
    }
    return net::Status::Ok();
  }

  net::Result<std::size_t> Receive(std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout) override {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      const ssize_t n = recv(fd_.get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
      // Returns after the first read with whatever arrived, which may be less than the buffer. A
      // result of 0 means the peer closed, or that the buffer was empty.
      if (n >= 0) return net::Success(static_cast<std::size_t>(n));
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return ErrnoFailure<std::size_t>("recv", errno);
      const int ready = WaitFor(fd_.get(), POLLIN, deadline);
      if (ready < 0) return ErrnoFailure<std::size_t>("poll", errno);
      if (ready == 0) return ErrnoFailure<std::size_t>("recv", ETIMEDOUT);
    }
  }

 private:
  UniqueFd fd_;
};

}  // namespace

net::Result<std::unique_ptr<net::TcpConnection>> ConnectLinuxTcp(net::Ipv4Address address, std::uint16_t port,
                                                       std::chrono::milliseconds timeout) {
  using R = std::unique_ptr<net::TcpConnection>;
  // The deadline is taken before the socket exists, so the connect and its wait together stay
  // within the timeout.
  const auto deadline = Clock::now() + timeout;
  UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return ErrnoFailure<R>("socket", errno);
  const sockaddr_in to = SocketAddress(address, port);
  if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    // A non-blocking connect normally reports EINPROGRESS. Completion shows as writability, and
    // SO_ERROR then gives the outcome, for example ECONNREFUSED.
    if (errno != EINPROGRESS) return ErrnoFailure<R>("connect", errno);
    const int ready = WaitFor(fd.get(), POLLOUT, deadline);
    if (ready < 0) return ErrnoFailure<R>("poll", errno);
    if (ready == 0) return ErrnoFailure<R>("connect", ETIMEDOUT);
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) return ErrnoFailure<R>("getsockopt(SO_ERROR)", errno);
    if (error != 0) return ErrnoFailure<R>("connect", error);
  }
  // Requests are small and each waits for its reply: send them at once.
  const int on = 1;
  // A failure here is ignored; the connection still works, only with Nagle's delay.
  setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return net::Success<R>(std::make_unique<LinuxTcpConnection>(std::move(fd)));
}

}  // namespace tarnwick::platform
