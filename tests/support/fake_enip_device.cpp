/*
 * Plays a device over the fake host's network services. Attach installs Answer as the TCP peer at
 * one address and AnswerDatagram as the host's UDP answerer. Answer reads the command from the
 * request header and wraps each reply in a 24-byte header built by Reply; router requests get a
 * body from RouterReply. The public fields script replies and count requests, and `mangle` may
 * alter each built TCP reply.
 */
#include "support/fake_enip_device.h"

#include <algorithm>
#include <string>

namespace tarnwick::testing {

namespace {

using Bytes = FakeEnipDevice::Bytes;

// Reads `size` bytes at `at` as little-endian, last byte first: 34 12 with size 2 gives 0x1234.
// The caller must make sure the bytes exist.
std::uint32_t Le(std::span<const std::uint8_t> b, std::size_t at, std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = size; i > 0; --i) value = (value << 8) | b[at + i - 1];
  return value;
}
// Appends the low `size` bytes of `value`, lowest first: 0x1234 with size 2 appends 34 12.
void PutLe(Bytes& out, std::uint32_t value, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The 24-byte header of a reply to `request`, with the body after it.
Bytes Reply(std::span<const std::uint8_t> request, std::uint32_t session, std::uint32_t status, const Bytes& body) {
  // The header is 2+2+4+4+8+4 = 24 bytes, and `request` must hold at least 20 bytes.
  Bytes out;
  PutLe(out, Le(request, 0, 2), 2);
  PutLe(out, static_cast<std::uint32_t>(body.size()), 2);
  PutLe(out, session, 4);
  PutLe(out, status, 4);
  out.insert(out.end(), request.begin() + 12, request.begin() + 20);  // the sender context, echoed
  PutLe(out, 0, 4);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// The body holds an item count of 2, an empty item, and a data item of length 4 plus `data`. That
// item carries the service with its high bit set, the general status and a zero extended-status
// size.
Bytes RouterReply(std::uint8_t service, std::uint8_t status, const Bytes& data) {
  Bytes body;
  PutLe(body, 0, 4);  // interface handle
  PutLe(body, 0, 2);  // timeout
  PutLe(body, 2, 2);
  PutLe(body, 0x0000, 2);
  PutLe(body, 0, 2);
  PutLe(body, 0x00B2, 2);
  PutLe(body, static_cast<std::uint32_t>(4 + data.size()), 2);
  body.push_back(static_cast<std::uint8_t>(service | 0x80));
  body.push_back(0);
  body.push_back(status);
  body.push_back(0);
  body.insert(body.end(), data.begin(), data.end());
  return body;
}

}  // namespace

// The lambdas hold `this`, so the device must outlive the host's use of them. The host keeps a
// single `udpAnswer`, so a second Attach replaces the first device's datagram answers.
void FakeEnipDevice::Attach(FakeHostServices& host, net::Ipv4Address address) {
  FakeHostServices::TcpPeer peer;
  peer.answer = [this](std::span<const std::uint8_t> request) { return Answer(request); };
  host.tcpPeers[address] = peer;
  host.udpAnswer = [this, address](const FakeHostServices::Sent& sent) -> std::optional<Bytes> {
    if (sent.address != address || sent.port != 44818) return std::nullopt;
    return AnswerDatagram(sent.bytes);
  };
}

Bytes FakeEnipDevice::Answer(std::span<const std::uint8_t> request) {
  // Too short for a header: no reply, and nothing is counted.
  if (request.size() < 24) return {};
  const std::uint32_t command = Le(request, 0, 2);
  Bytes out;
  if (command == 0x65) {
    ++registers;
    Bytes body;
    PutLe(body, 1, 2);
    PutLe(body, 0, 2);
    // A nonzero `registerStatus` gives session 0 and no body.
    out = Reply(request, registerStatus == 0 ? sessionHandle : 0, registerStatus, registerStatus == 0 ? body : Bytes{});
  } else if (command == 0x66) {
    ++unregisters;
    // Returns before `mangle`, like the malformed cases below.
    return {};
  } else if (command == 0x6F) {
    // interface handle, timeout, count, null item (4), data item header (4), then the request
    const std::size_t at = 24 + 16;
    // The byte after the service gives the path length in words. With 3 there, the path is bytes
    // 42–47, and a Set's value starts at 48, so a Set needs 52 bytes.
    if (request.size() < at + 2 || request.size() < at + 2 + 2 * request[at + 1]) return {};
    const std::uint8_t service = request[at];
    const Bytes path(request.begin() + at + 2, request.begin() + at + 2 + 2 * request[at + 1]);
    if (path != Bytes{0x20, 0xF5, 0x24, 0x01, 0x30, 0x03}) {
      out = Reply(request, sessionHandle, 0, RouterReply(service, 0x05, {}));
    } else if (service == 0x0E) {
      ++gets;
      Bytes value;
      if (getStatus == 0) PutLe(value, control, 4);
      out = Reply(request, sessionHandle, 0, RouterReply(service, getStatus, value));
    } else if (service == 0x10) {
      const std::size_t data = at + 2 + 2 * request[at + 1];
      if (request.size() < data + 4) return {};
      const std::uint32_t value = Le(request, data, 4);
      // Recorded even when the Set is answered with a failure status.
      sets.push_back(value);
      if (setStatus == 0 && setTakesEffect) control = value;
      out = Reply(request, sessionHandle, 0, RouterReply(service, setStatus, {}));
    } else {
      out = Reply(request, sessionHandle, 0, RouterReply(service, 0x08, {}));
    }
  } else {
    out = Reply(request, 0, 0x0001, {});
  }
  if (mangle) mangle(out);
  return out;
}

std::optional<Bytes> FakeEnipDevice::AnswerDatagram(std::span<const std::uint8_t> datagram) {
  // Only a bare 24-byte header with command 0x63 gets an answer.
  if (!answersIdentity || datagram.size() != 24 || Le(datagram, 0, 2) != 0x63) return std::nullopt;
  const std::string name = "Press line 4";
  Bytes item;
  PutLe(item, 1, 2);                                          // protocol version
  item.insert(item.end(), {0x00, 0x02, 0xaf, 0x12, 192, 168, 1, 20, 0, 0, 0, 0, 0, 0, 0, 0});
  PutLe(item, 0x0123, 2);                                     // vendor id
  PutLe(item, 12, 2);                                         // device type
  PutLe(item, 4711, 2);                                       // product code
  item.push_back(3);
  item.push_back(14);
  PutLe(item, 0x0030, 2);
  PutLe(item, 0xC0FFEE01, 4);
  item.push_back(static_cast<std::uint8_t>(name.size()));
  item.insert(item.end(), name.begin(), name.end());
  item.push_back(3);                                          // state
  Bytes body;
  PutLe(body, 1, 2);
  PutLe(body, 0x0C, 2);
  PutLe(body, static_cast<std::uint32_t>(item.size()), 2);
  body.insert(body.end(), item.begin(), item.end());
  return Reply(datagram, 0, 0, body);
}

}  // namespace tarnwick::testing
