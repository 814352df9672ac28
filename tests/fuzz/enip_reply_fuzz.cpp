// Arbitrary bytes as EtherNet/IP replies: through the one reply reader, and
// as the byte stream a device sends back to the address-source operation
// over the fake host services.
//
// Input layout:
//   byte 0     bits 0-3: the peer hands out at most that many bytes per read
//              (0: as many as asked for); bit 4: the peer echoes each request's
//              sender context into its answer (a fuzzer cannot guess it);
//              bit 5: all of the rest is the answer to the first request;
//              bits 6-7: the source to set (0: only read, 1 static, 2 BOOTP, 3 DHCP)
//   the rest   read as one reply by ParseReply, and, as the device's answers,
//              cut into messages by their length fields (bit 5 clear): one
//              message per request, the last one cut short where the input ends
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "enip/address_source.h"
#include "enip/messages.h"
#include "support/fake_host_services.h"

namespace {

using namespace tarnwick;
using testing::FakeHostServices;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "enip_reply: %s\n", what);
  std::abort();
}

// ISO 8859-1 made UTF-8 is always valid UTF-8 of one- and two-byte sequences.
bool ValidUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) continue;
    if (c < 0xC2 || c > 0xC3 || i + 1 >= text.size()) return false;
    const auto next = static_cast<unsigned char>(text[++i]);
    if ((next & 0xC0) != 0x80) return false;
  }
  return true;
}

// The next message of `stream` from `pos`: a header and as many bytes as it
// announces, or what is left.
std::vector<std::uint8_t> NextMessage(const std::vector<std::uint8_t>& stream, std::size_t& pos) {
  const std::size_t left = stream.size() - pos;
  std::size_t size = left;
  if (left >= 4) size = std::min(left, 24 + (std::size_t{stream[pos + 2]} | (std::size_t{stream[pos + 3]} << 8)));
  std::vector<std::uint8_t> message(stream.begin() + static_cast<std::ptrdiff_t>(pos),
                                    stream.begin() + static_cast<std::ptrdiff_t>(pos + size));
  pos += size;
  return message;
}

void CheckReader(std::span<const std::uint8_t> bytes) {
  const enip::ParsedReply parsed = enip::ParseReply(bytes);
  if (!parsed.ok()) {
    if (parsed.error.empty()) Fail("a refusal without a reason");
    return;
  }
  if (bytes.size() < enip::kHeaderSize || bytes.size() > enip::kMaxMessageSize) Fail("a reply of impossible size read");
  const auto size = enip::MessageSize(bytes);
  if (!size || *size != bytes.size()) Fail("the header's size and the reader disagree");
  const enip::Reply& reply = parsed.reply;
  if (reply.status == 0 && reply.command == enip::kSendRRData) {
    if (!reply.router) Fail("SendRRData read without its router reply");
    if (reply.router->data.size() + 4 + 2 * reply.router->additionalStatus.size() > bytes.size()) {
      Fail("router data longer than the message");
    }
    if ((reply.router->service & enip::kReplyFlag) == 0) Fail("a router reply without the reply flag");
  }
  if (reply.status == 0 && reply.command == enip::kListIdentity) {
    if (!reply.identity) Fail("ListIdentity read without an identity");
    if (reply.identity->productName.size() > 2 * 255) Fail("a product name longer than 255 characters");
    if (!ValidUtf8(reply.identity->productName)) Fail("a product name that is not valid UTF-8");
  }
}

void CheckOperation(std::uint8_t control, std::span<const std::uint8_t> stream) {
  FakeHostServices host;
  const net::Ipv4Address device(192, 168, 1, 20);
  FakeHostServices::TcpPeer peer;
  const std::vector<std::uint8_t> bytes(stream.begin(), stream.end());
  const bool echo = (control & 0x10) != 0;
  const bool whole = (control & 0x20) != 0;
  std::size_t pos = 0;
  peer.answer = [&pos, &bytes, echo, whole](std::span<const std::uint8_t> request) {
    std::vector<std::uint8_t> answer;
    if (whole) {
      answer.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos), bytes.end());
      pos = bytes.size();
    } else {
      answer = NextMessage(bytes, pos);
    }
    if (echo && answer.size() >= 20 && request.size() >= 20) {
      std::copy(request.begin() + 12, request.begin() + 20, answer.begin() + 12);
    }
    return answer;
  };
  peer.chunk = (control & 0x0F) == 0 ? SIZE_MAX : (control & 0x0F);
  host.tcpPeers[device] = peer;
  host.udpAnswer = [&bytes, echo](const FakeHostServices::Sent& sent) {
    std::vector<std::uint8_t> answer = bytes;
    if (echo && answer.size() >= 20 && sent.bytes.size() >= 20) {
      std::copy(sent.bytes.begin() + 12, sent.bytes.begin() + 20, answer.begin() + 12);
    }
    return std::optional<std::vector<std::uint8_t>>(answer);
  };

  std::optional<enip::AddressMethod> wanted;
  if (control >> 6) wanted = static_cast<enip::AddressMethod>((control >> 6) - 1);
  enip::AddressSourceTimes times;
  times.reply = std::chrono::milliseconds(100);
  const enip::AddressSourceResult result = enip::AddressSourceClient(host, times).Run(device, wanted);

  if (result.text.empty()) Fail("a result without a text");
  if (result.text.find('\n') != std::string::npos) Fail("a result text of more than one line");
  if (host.tcpSent().size() > 5) Fail("more than five requests");
  if (result.outcome == enip::AddressSourceOutcome::kConfirmed) {
    if (!wanted || !result.after || enip::MethodOf(*result.after) != wanted) Fail("confirmed without the read-back");
  }
  if (result.outcome == enip::AddressSourceOutcome::kRead && (wanted || !result.before)) Fail("read without a value");
  // A Set writes the value read with only the method bits changed.
  for (const auto& sent : host.tcpSent()) {
    if (sent.size() == 52 && sent[0] == 0x6F && sent[40] == enip::kSetAttributeSingle) {
      const std::uint32_t value = std::uint32_t{sent[48]} | (std::uint32_t{sent[49]} << 8) |
                                  (std::uint32_t{sent[50]} << 16) | (std::uint32_t{sent[51]} << 24);
      if (!result.before || !wanted || value != enip::WithMethod(*result.before, *wanted)) {
        Fail("a Set of another value than the one read with new method bits");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  CheckReader(rest);
  CheckOperation(data[0], rest);
  return 0;
}
