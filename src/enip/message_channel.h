#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "enip/messages.h"
#include "net/host_services.h"

namespace tarnwick::enip {

// One request out, one reply back, over a TCP connection: the byte stream
// cut into encapsulation messages, each read through ParseReply.
class MessageChannel {
 public:
  enum class Failure {
    kNone,
    kTimedOut,   // no complete reply within the time
    kClosed,     // the peer closed or reset the connection
    kMalformed,  // the bytes are no reply (see detail)
    kHost,       // our own socket call failed (see status)
  };

  struct Exchange {
    Failure failure = Failure::kNone;
    Reply reply;
    std::string detail;  // what was malformed
    net::Status status;  // the failed call, for kHost and kClosed
    bool ok() const { return failure == Failure::kNone; }
  };

  explicit MessageChannel(std::unique_ptr<net::TcpConnection> connection) : connection_(std::move(connection)) {}

  // Sends `request` and reads the next message, waiting at most `timeout`
  // in all.
  Exchange Request(const Bytes& request, std::chrono::milliseconds timeout);
  // Sends a message that has no reply (UnRegisterSession).
  net::Status Post(const Bytes& message, std::chrono::milliseconds timeout);

 private:
  Exchange ReadMessage(std::chrono::steady_clock::time_point deadline);
  Exchange Unfinished(Failure failure, const net::Status& status) const;

  std::unique_ptr<net::TcpConnection> connection_;
  Bytes pending_;  // received bytes not yet part of a message read
};

}  // namespace tarnwick::enip
