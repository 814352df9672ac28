// Arbitrary datagrams through the listener's tick into the client table and
// its cell texts, over the fake host services; the DHCP options walk over
// every datagram and every stored request, and the replies built from them.
//
// Input layout (all optional; a short input just ends early):
//   byte 0        bits 0-1: number of ARP cache entries (0-3);
//                 bit 2: reading the ARP cache fails; bit 3: every third readiness test fails
//   6 bytes       the clock: hour, minute, second as 16-bit values (any value, 65535 included)
//   10 bytes each the ARP cache entries: hardware address (6), IPv4 address (4)
//   then records  2-byte big-endian word w:
//                 w == 0xFFFF: one tick now;
//                 otherwise a datagram of (w % 2048) bytes follows (cut short at the end of input)
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "net/display_text.h"
#include "net/nic_util.h"
#include "server/client_table.h"
#include "support/fake_dialog.h"
#include "server/request_listener.h"
#include "support/fake_host_services.h"
#include "wire/dhcp_message.h"
#include "wire/reply.h"

namespace {

using namespace tarnwick;
using wire::BootpMessage;
using wire::MacAddress;
using testing::FakeHostServices;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "listener_intake: %s\n", what);
  std::abort();
}

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::uint16_t Word() { return static_cast<std::uint16_t>((Byte() << 8) | Byte()); }
  std::vector<std::uint8_t> Bytes(std::size_t n) {
    n = std::min(n, size_ - std::min(pos_, size_));
    std::vector<std::uint8_t> out(data_ + pos_, data_ + pos_ + n);
    pos_ += n;
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// A readiness test that fails now and then, to reach the loop's early exit.
class Flaky {
 public:
  Flaky(FakeHostServices& host, bool enabled) : host_(host), enabled_(enabled) {}
  void Disable() {
    enabled_ = false;
    host_.Succeed(FakeHostServices::Op::WaitReadable);
  }
  void Next() {
    if (!enabled_) return;
    if (++n_ % 3 == 0)
      host_.Fail(FakeHostServices::Op::WaitReadable, net::ErrorKind::kOther);
    else
      host_.Succeed(FakeHostServices::Op::WaitReadable);
  }

 private:
  FakeHostServices& host_;
  bool enabled_;
  int n_ = 0;
};

// The options walk stays inside the data (the sanitizers watch that), and
// every reply to what it read is a well-formed BOOTREPLY of 300 bytes, or
// more as far as its options need and the request allows.
void CheckDhcp(std::span<const std::uint8_t> request) {
  const wire::DhcpOptions options = wire::ReadDhcpOptions(request);
  const bool cookie = request.size() >= BootpMessage::kVendOptions &&
                      std::equal(wire::kMagicCookie.begin(), wire::kMagicCookie.end(),
                                 request.begin() + BootpMessage::kVend);
  if (!cookie && !(options == wire::DhcpOptions{})) Fail("options read without the cookie");
  if (wire::MaxReplyPayload(options) < BootpMessage::kSize) Fail("the largest reply is below 300 bytes");
  const wire::DhcpLease lease{net::Ipv4Address(192, 168, 77, 50), net::Ipv4Address(192, 168, 77, 1),
                               net::Ipv4Address(255, 255, 255, 0), net::Ipv4Address(192, 168, 77, 254)};
  const BootpMessage header = BootpMessage::FromDatagram(request);
  // Built as the answers build it, whatever the op byte (the table's copy has 2).
  const auto read = wire::BootRequest::Kept(request, header, options, {});
  for (const auto type : {wire::DhcpType::kOffer, wire::DhcpType::kAck, wire::DhcpType::kNak}) {
    const wire::ReplyBytes built = wire::BuildDhcpReply(read, type, lease);
    const auto reply = built.span();
    if (reply.size() < BootpMessage::kSize || reply.size() > std::max(BootpMessage::kSize, wire::MaxReplyPayload(options)))
      Fail("a DHCP reply is shorter than 300 bytes or longer than the request allows");
    const BootpMessage m = BootpMessage::FromDatagram(reply);
    if (m.op() != wire::kBootReply || m.xid() != header.xid() || m.hardwareAddress() != header.hardwareAddress())
      Fail("a DHCP reply does not answer its request");
    const wire::DhcpOptions back = wire::ReadDhcpOptions(reply);
    if (back.messageType != type || back.serverIdentifier != lease.server) Fail("a DHCP reply's options do not read back");
    if ((type == wire::DhcpType::kNak) != m.yiaddr().IsZero()) Fail("yiaddr wrong for the reply type");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  const std::uint8_t flags = in.Byte();
  const plan::TimeOfDay clock{in.Word(), in.Word(), in.Word()};

  FakeHostServices host;
  for (int i = 0; i < (flags & 3); ++i) {
    net::ArpEntry entry;
    for (int b = 0; b < 6; ++b) entry.physicalAddress[b] = in.Byte();
    entry.physicalAddressLength = 6;
    entry.address = net::Ipv4Address(in.Byte(), in.Byte(), in.Byte(), in.Byte());
    host.arpTable.push_back(entry);
  }
  if (flags & 4) host.Fail(FakeHostServices::Op::GetArpTable, net::ErrorKind::kOther);
  Flaky flaky(host, (flags & 8) != 0);

  // The first ARP entry in address order for each hardware address, as the table is read.
  auto arp = host.arpTable;
  std::stable_sort(arp.begin(), arp.end(), [](const auto& a, const auto& b) { return a.address < b.address; });
  auto arpAddressOf = [&](const MacAddress& mac) -> const net::ArpEntry* {
    if (flags & 4) return nullptr;
    for (const auto& e : arp)
      if (std::equal(mac.begin(), mac.end(), e.physicalAddress.begin())) return &e;
    return nullptr;
  };

  net::CNICUtil nics(host);
  nics.Refresh();
  testing::FakeDialog dialog;
  dialog.adapterText = net::kNoAdapterPlaceholder;  // an empty catalogue: port 67 on every interface
  server::ClientTable table(host, [&] { return clock; });
  server::RequestListener listener(host, nics, table, dialog);
  listener.StartSocketLibrary();
  listener.RestartListening();
  listener.Tick();  // binds; nothing can be waiting on a socket that did not exist
  if (!host.openSocket() || !dialog.boxes.empty()) Fail("the first tick did not bind");

  // What the table must hold: per hardware address, the count and the last request as stored.
  struct Expected {
    int count = 0;
    BootpMessage message;
    net::Ipv4Address listed;
  };
  std::map<MacAddress, Expected> expected;
  std::vector<MacAddress> firstSeen;
  std::vector<std::vector<std::uint8_t>> pending;  // delivered, not yet read

  auto tick = [&] {
    const std::size_t queued = host.openSocket()->incoming.size();
    flaky.Next();
    listener.Tick();
    const std::size_t read = queued - host.openSocket()->incoming.size();
    if (read > server::RequestListener::kMaxDatagramsPerTick) Fail("more than ten datagrams in one tick");
    for (std::size_t i = 0; i < read; ++i) {
      const auto& d = pending[i];
      // The listener keeps only op 1 with at least the fixed header.
      if (d.size() < BootpMessage::kVend || d[0] != wire::kBootRequest) continue;
      BootpMessage m;
      std::copy_n(d.begin(), std::min<std::size_t>(d.size(), BootpMessage::kSize), m.bytes().begin());
      m.set_op(wire::kBootReply);
      net::Ipv4Address listed = m.ciaddr();
      if (listed.IsZero())
        if (const auto* e = arpAddressOf(m.hardwareAddress())) listed = e->address;
      if (!expected.contains(m.hardwareAddress())) firstSeen.push_back(m.hardwareAddress());
      Expected& x = expected[m.hardwareAddress()];
      ++x.count;
      x.message = m;
      x.listed = listed;
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(read));
  };

  while (!in.empty()) {
    const std::uint16_t word = in.Word();
    if (word == 0xFFFF) {
      tick();
      continue;
    }
    auto datagram = in.Bytes(word % 2048);
    CheckDhcp(datagram);
    pending.push_back(datagram);
    if (!host.Deliver(std::move(datagram))) Fail("no socket to deliver to");
  }
  flaky.Disable();
  for (int guard = 0; !pending.empty(); ++guard) {
    if (guard > 1000) Fail("the queue does not drain");
    tick();
  }

  if (table.size() != expected.size()) Fail("row count differs from the distinct hardware addresses sent");
  for (std::size_t row = 0; row < table.size(); ++row) {
    const server::ClientRecord& record = table.at(row);
    const MacAddress mac = record.message.hardwareAddress();
    if (mac != firstSeen[row]) Fail("rows are not in the order of first request");
    const auto found = expected.find(mac);
    if (found == expected.end()) Fail("a row for a hardware address that never sent a request");
    if (record.requestCount != found->second.count) Fail("wrong request count");
    if (!(record.message == found->second.message)) Fail("stored message is not the last request");
    if (record.message.op() != wire::kBootReply) Fail("stored op is not 2");
    if (table.FindClient(mac) != &record) Fail("FindClient misses a row");
    if (record.requestHour != clock.hour || record.requestMinute != clock.minute ||
        record.requestSecond != clock.second)
      Fail("wrong request time");

    for (int column = -2; column <= server::kClientColumnCount + 1; ++column) {
      const std::string text = server::ClientCellText(record, column);
      if (column <= server::kColumnTime && text.size() > 17) Fail("cell text longer than 17 characters");
      if ((column < 0 || column >= server::kClientColumnCount || column == server::kColumnMaker) && !text.empty())
        Fail("text for a column that does not exist, or the view's own");
      if (net::HoldsControlCharacter(text)) Fail("a cell shows a control character the device sent");
    }
    if (server::ClientCellText(record, server::kColumnKind) !=
        wire::RequestKindName(wire::KindOf(record.options)))
      Fail("kind text does not match the request's options");
    MacAddress back{};
    if (!wire::ParseMac(server::ClientCellText(record, server::kColumnMac), back) || back != mac)
      Fail("MAC text does not read back");
    const std::string ip = server::ClientCellText(record, server::kColumnIp);
    if (!(record.listedAddress == found->second.listed)) Fail("listed address is neither ciaddr nor the ARP cache's");
    if (record.listedAddress.IsZero() ? ip != "N/A" : net::ParseIpv4(ip) != record.listedAddress)
      Fail("IP text does not match the listed address");
    if (server::ClientCellText(record, server::kColumnCount) != std::to_string(record.requestCount))
      Fail("count text does not match");
    CheckDhcp(record.message.bytes());
  }

  listener.ReleaseSocketLibrary();
  return 0;
}
