// Flood resistance: a sender floods the listener, which runs on its real
// 100 ms timer over the Linux backend, with a mix of requests from 5,000
// hardware addresses and datagrams that are no requests. Root only; run it
// with scripts/flood (30 s), not with the unit tests.
//
// One binary, three roles: without arguments it is the test, which makes two
// network namespaces joined by a veth pair and starts itself twice more:
//   flood_test --listen SECONDS CAPACITY OUTFILE          in the server namespace
//   flood_test --send DEVICE SECONDS RATE OUTFILE [junk]  in the client namespace
#include <gtest/gtest.h>

#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "net/host_services.h"
#include "net/nic_util.h"
#include "server/client_table.h"
#include "server/dialog_port.h"
#include "server/request_listener.h"
#include "support/bootp_frames.h"
#include "support/netns.h"
#include "support/poll.h"
#include "support/scratch_dir.h"
#include "wire/bootp_message.h"

namespace tarnwick::flood {
namespace {

using Clock = std::chrono::steady_clock;
using wire::BootpMessage;
using wire::MacAddress;

// Count of distinct hardware addresses in each sender pool; ListedMac puts n in the last two
// bytes, so 0 to 4999 fit without wrapping.
constexpr int kDistinctMacs = 5000;
// Heap bound per new record: the first test allows (clientsEnd - clientsStart) times this plus 64
// KiB of slack.
constexpr std::size_t kRecordBytesBound = 512;  // heap per client record: the record, its index entry, buckets

// Packs the six bytes big-endian into the low 48 bits, so ListedMac(300), 02:f1:00:00:01:2c,
// becomes 0x02f10000012c; MacText reverses this, and both roles write keys in decimal with it.
std::uint64_t KeyOf(const MacAddress& mac) {
  std::uint64_t key = 0;
  for (auto b : mac) key = (key << 8) | b;
  return key;
}

// --- the listener's side -------------------------------------------------

// The dialog as the listener sees it, with the tick timer a real timerfd.
class FloodDialog final : public server::DialogPort {
 public:
  // Closes the timerfd only if StartTickTimer ever created it.
  ~FloodDialog() override {
    if (timer_ >= 0) close(timer_);
  }
  server::IpAddressControl& serverIp() override { return server_; }
  server::IpAddressControl& clientIp() override { return client_; }
  server::IpAddressControl& subnetMask() override { return mask_; }
  server::IpAddressControl& gateway() override { return gateway_; }
  std::string SelectedAdapterText() const override { return adapter; }
  std::string SelectedMacText() const override { return {}; }
  void SetMessageText(const std::string&) override {}
  void AddWarningLine(const std::string&) override {}
  // Creates the timerfd on the first call only; later calls re-arm the same descriptor. The first
  // expiry and the interval are both 100 ms, and failure of either step returns false.
  bool StartTickTimer() override {
    if (timer_ < 0) timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    const itimerspec every100ms{{0, 100'000'000}, {0, 100'000'000}};
    return timer_ >= 0 && timerfd_settime(timer_, 0, &every100ms, nullptr) == 0;
  }
  // A zeroed itimerspec disarms the timer but keeps the descriptor, so a later StartTickTimer
  // re-arms it.
  void StopTickTimer() override {
    const itimerspec off{};
    if (timer_ >= 0) timerfd_settime(timer_, 0, &off, nullptr);
  }
  // Any message box counts as a failure; RunListener checks the flag after each Tick and exits
  // with 3.
  void ShowMessageBox(const std::string& text) override {
    std::fprintf(stderr, "message box: %s\n", text.c_str());
    failed = true;
  }
  // Every question is answered no, so the run never waits on a person.
  bool AskYesNo(const std::string&) override { return false; }
  void EndDialogWithOk() override {}
  void SetBusyCursor(bool) override {}
  void DispatchPaintOnly() override {}

  // Blocks until the timer expires; false when there is no timer.
  bool WaitTick() {
    // The read fills in how many periods have passed. Several missed periods come back as one
    // read, so a slow Tick is followed by a single wait, not a backlog.
    std::uint64_t expirations = 0;
    return timer_ >= 0 && read(timer_, &expirations, sizeof expirations) == sizeof expirations;
  }

  std::string adapter;
  bool failed = false;

 private:
  server::IpAddressValue server_, client_, mask_, gateway_;
  int timer_ = -1;
};

// glibc's mallinfo2: bytes handed out from the arenas plus bytes in mmapped blocks. Freed memory
// that malloc keeps is not counted.
std::size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Finds the first line starting with the field name, e.g. "VmRSS:", and parses the number after
// the name and one more character; strtol skips the padding. Returns -1 when the field is absent.
long StatusKib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::strlen(field) + 1, nullptr, 10);
  }
  return -1;
}

// Sum of requestCount over all rows. RunListener takes the difference between ticks to get the
// requests accepted in each tick.
std::int64_t AcceptedRequests(const server::ClientTable& table) {
  std::int64_t total = 0;
  for (std::size_t row = 0; row < table.size(); ++row) total += table.at(row).requestCount;
  return total;
}

// Nanoseconds on the steady clock. The listener's first_listed values are compared against the
// test process's reading of it, so both must use this same clock.
std::int64_t SteadyNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Exit codes: 2 if the timer never fires, 3 if the dialog showed a message box, 4 if writing the
// report failed, 0 otherwise.
int RunListener(int seconds, std::size_t capacity, const std::string& outPath) {
  auto host = net::CreatePlatformHostServices();
  net::CNICUtil nics(*host);
  nics.Refresh();
  FloodDialog dialog;
  // The first adapter, as the dialog selects it; the placeholder when none is usable.
  std::vector<std::string> names;
  nics.GetAdapterNames(names);
  // Same choice as the dialog makes. In the server namespace the veth end given the test's address
  // is expected to come first.
  dialog.adapter = names.empty() ? net::kNoAdapterPlaceholder : names.front();
  // The server address field gets the adapter's address, as the dialog would show it.
  server::SetIpText(dialog.serverIp(), nics.GetAdapterAddress(dialog.adapter));

  // The table refuses new records once capacity rows exist; that is the cap the heap_at_capacity
  // check relies on.
  server::ClientTable table(*host, plan::LocalTimeOfDay, capacity);
  server::RequestListener listener(*host, nics, table, dialog);
  // When each hardware address was first listed, on the steady clock all
  // processes of this boot share.
  std::vector<std::int64_t> firstListed;
  std::size_t heapAtCap = 0;
  // Socket library first, then listening. If nothing armed the tick timer by the first WaitTick,
  // the run ends with 2.
  listener.StartSocketLibrary();
  listener.RestartListening();

  struct Tick {
    double micros;
    std::int64_t accepted;
  };
  std::vector<Tick> ticks;
  // About ten ticks per second with room to spare, e.g. 30 s gives 700 slots. Reserving up front
  // keeps this vector from growing the heap mid-run and skewing the heap figures.
  ticks.reserve(static_cast<std::size_t>(seconds) * 20 + 100);
  std::ostringstream samples;
  std::size_t heapStart = 0, clientsStart = 0;
  long rssStart = 0;
  std::int64_t accepted = 0;
  bool announced = false;
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  // Starts at now, so the first tick already writes a sample.
  auto nextSample = Clock::now();

  while (Clock::now() < end) {
    if (!dialog.WaitTick()) {
      std::fprintf(stderr, "the tick timer did not start\n");
      return 2;
    }
    const auto start = Clock::now();
    listener.Tick();
    // Times listener.Tick alone, not the wait for the timer or the bookkeeping that follows.
    const double micros = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    // Stops at once without writing a report; the test then sees exit code 3.
    if (dialog.failed) return 3;
    while (firstListed.size() < table.size()) firstListed.push_back(SteadyNanos());
    // Recorded once, on the first tick that ends with the table full; it stays 0 if the cap is
    // never reached.
    if (heapAtCap == 0 && table.size() >= capacity) heapAtCap = HeapInUse();
    const std::int64_t now = AcceptedRequests(table);
    // Records how many requests this tick accepted; ticks with 0 are left out of
    // tick_max_with_requests_us.
    ticks.push_back({micros, now - accepted});
    accepted = now;
    if (!announced) {
      // Printed after the first full tick, so the sender cannot start before the listener has run
      // Tick once.
      std::printf("listening\n");  // the test starts the sender on this line
      std::fflush(stdout);
      announced = true;
    }
    // The baseline once every path of intake (socket, neighbour table, first record) has run once.
    if (heapStart == 0 && table.size() > 0) {
      // Taken after the first record, so the one-time allocations of socket and neighbour lookups
      // are in the baseline and are not charged to later records.
      heapStart = HeapInUse();
      clientsStart = table.size();
      rssStart = StatusKib("VmRSS:");
    }
    // end minus seconds is the loop's start, so each sample line carries seconds since then.
    if (Clock::now() >= nextSample) {
      samples << "sample " << std::chrono::duration<double>(Clock::now() - (end - std::chrono::seconds(seconds))).count()
              << " s: rss " << StatusKib("VmRSS:") << " KiB, heap " << HeapInUse() << " B, clients " << table.size()
              << "\n";
      // Advancing from the previous deadline instead of from now keeps samples on whole seconds.
      // After a stall, one sample per tick is written until the schedule catches up.
      nextSample += std::chrono::seconds(1);
    }
  }

  std::ofstream out(outPath);
  std::vector<double> durations;
  double longestWithRequests = 0;
  for (const Tick& t : ticks) {
    durations.push_back(t.micros);
    if (t.accepted > 0) longestWithRequests = std::max(longestWithRequests, t.micros);
  }
  std::sort(durations.begin(), durations.end());
  // Index floor(p·(n−1)) into the sorted durations, with no interpolation: for 300 ticks, p99 is
  // element 296 and the median is element 149.
  auto percentile = [&](double p) {
    return durations.empty() ? 0.0 : durations[static_cast<std::size_t>(p * static_cast<double>(durations.size() - 1))];
  };
  out << "ticks " << ticks.size() << "\n"
      << "tick_median_us " << percentile(0.5) << "\n"
      << "tick_p99_us " << percentile(0.99) << "\n"
      << "tick_max_us " << (durations.empty() ? 0.0 : durations.back()) << "\n"
      << "tick_max_with_requests_us " << longestWithRequests << "\n"
      << "accepted " << accepted << "\n"
      << "heap_start " << heapStart << " clients_start " << clientsStart << "\n"
      << "heap_end " << HeapInUse() << " clients_end " << table.size() << "\n"
      << "capacity " << capacity << " heap_at_capacity " << heapAtCap << "\n"
      << "rss_start_kib " << rssStart << " rss_end_kib " << StatusKib("VmRSS:") << " rss_peak_kib "
      << StatusKib("VmHWM:") << "\n"
      << samples.str();
  // One client line and one first_listed line per row. The row index must match firstListed, which
  // holds when rows are only ever appended.
  for (std::size_t row = 0; row < table.size(); ++row) {
    const auto& record = table.at(row);
    out << "client " << KeyOf(record.message.hardwareAddress()) << " " << record.requestCount << "\n";
    out << "first_listed " << KeyOf(record.message.hardwareAddress()) << " " << firstListed[row] << "\n";
  }
  listener.ReleaseSocketLibrary();
  // The stream's state after all the writes decides between 0 and 4.
  return out ? 0 : 4;
}

// --- the sender's side ---------------------------------------------------

enum Kind { kRequest, kLongRequest, kReply, kEmpty, kOneByte, kRandom, kShort, kKinds };
// Names in the same order as Kind; they appear in the sender report as "kind <name> <count>".
constexpr std::array<const char*, kKinds> kKindNames{"request", "request_2000", "first_byte_2", "zero_length",
                                                     "one_byte", "random", "short_request"};
// Relative weights, which discrete_distribution normalises: half the datagrams are 300-byte
// requests, and 10% each are long requests, replies, empty, one-byte and random. Short requests
// are sent only in junk mode.
constexpr std::array<int, kKinds> kKindWeights{50, 10, 10, 10, 10, 10, 0};
// Junk only: nothing that can be a request (a misconfigured device, a storm, a hostile host).
constexpr std::array<int, kKinds> kJunkWeights{0, 0, 25, 25, 25, 0, 25};

// Locally administered addresses. Listed and reply pools differ in the second byte, so reply keys
// never match a listed key.
MacAddress ListedMac(int n) { return {0x02, 0xf1, 0, 0, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)}; }
MacAddress ReplyMac(int n) { return {0x02, 0xf2, 0, 0, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)}; }

// A BOOTP frame of exactly size bytes, with the given op, transaction id and client hardware
// address.
std::vector<std::uint8_t> Message(std::uint8_t op, const MacAddress& mac, std::uint32_t xid, std::size_t size) {
  return testing::BootpFrame{.op = op, .xid = xid, .chaddr = mac, .length = size}.Bytes();
}

// The hardware address the listener would list for this datagram, if any.
bool RequestMac(const std::vector<std::uint8_t>& d, std::uint64_t& key) {
  // Only the first byte decides. Hardware-address bytes past the end of a short datagram count as
  // zero, so a random datagram gets a key from whatever bytes it carries.
  if (d.empty() || d[0] != wire::kBootRequest) return false;
  MacAddress mac{};
  for (std::size_t i = 0; i < mac.size(); ++i) {
    const std::size_t at = BootpMessage::kChaddr + i;
    mac[i] = at < d.size() ? d[at] : 0;
  }
  key = KeyOf(mac);
  return true;
}

// Writes "sent", "rate", "send_retries", then one "kind" line per Kind and one "mac" line per
// request address; exit 2 on socket errors, 4 if the report cannot be written.
int RunSender(const std::string& device, int seconds, long rate, const std::string& outPath, bool junkOnly) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // 4 MiB send buffer so bursts of 32 datagrams queue up rather than fail with ENOBUFS.
  const int on = 1, dont = IP_PMTUDISC_DONT, sndbuf = 4 << 20;
  // Binding to the device sends the broadcasts out the veth end. IP_PMTUDISC_DONT leaves DF clear,
  // so the 2000-byte requests are fragmented instead of refused as too large.
  if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, device.c_str(), static_cast<socklen_t>(device.size())) ||
      setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) ||
      setsockopt(fd, IPPROTO_IP, IP_MTU_DISCOVER, &dont, sizeof dont)) {
    std::perror("sender socket");
    return 2;
  }
  // Unchecked on purpose in effect: the kernel may cap the size, and sending works with whatever
  // buffer it grants.
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  // Junk leaves from any port, so a real client beside it keeps port 68.
  from.sin_port = htons(junkOnly ? 0 : wire::kClientPort);
  // Port 0 lets the kernel pick a free port.
  if (bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0) {
    std::perror("sender bind");
    return 2;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(wire::kServerPort);
  // Every datagram goes to the limited broadcast address on the server port, as a client without
  // an address would send it.
  to.sin_addr.s_addr = htonl(INADDR_BROADCAST);

  const char* seedText = std::getenv("TARNWICK_FLOOD_SEED");
  // The same seed gives the same pools and the same sequence of kinds, so a failing mix can be
  // replayed by setting the variable.
  const std::uint64_t seed = seedText ? std::strtoull(seedText, nullptr, 10) : 20261216;
  std::mt19937_64 random(seed);
  const auto& weights = junkOnly ? kJunkWeights : kKindWeights;
  // Draws a Kind index with probability weight over sum.
  std::discrete_distribution<int> kindOf(weights.begin(), weights.end());
  // The low 8 bits of the next 64-bit draw.
  auto byte = [&] { return static_cast<std::uint8_t>(random()); };

  // Fixed pools, so that sending is not held up by making datagrams.
  std::vector<std::vector<std::uint8_t>> requests, longRequests, replies, randoms, shorts;
  // All pools are built before the clock starts. Each address has its own transaction id per pool,
  // and the same bytes are resent every time that entry is drawn.
  for (int n = 0; n < kDistinctMacs; ++n) {
    requests.push_back(Message(wire::kBootRequest, ListedMac(n), static_cast<std::uint32_t>(random()), 300));
    longRequests.push_back(Message(wire::kBootRequest, ListedMac(n), static_cast<std::uint32_t>(random()), 2000));
    replies.push_back(Message(wire::kBootReply, ReplyMac(n), static_cast<std::uint32_t>(random()), 300));
    // Lengths from 1 to 235 bytes.
    shorts.push_back(Message(wire::kBootRequest, ListedMac(n), static_cast<std::uint32_t>(random()), 1 + random() % 235));
  }
  for (int n = 0; n < 4096; ++n) {
    // Lengths from 0 to 1500 bytes.
    std::vector<std::uint8_t> d(random() % 1501);
    for (auto& b : d) b = byte();
    // Every eighth non-empty datagram gets the request op byte, so at most 512 of the 4096 look
    // like requests from random addresses.
    if (!d.empty() && n % 8 == 0) d[0] = wire::kBootRequest;  // some pass as requests, from any address
    randoms.push_back(std::move(d));
  }
  std::array<std::vector<std::uint8_t>, 256> oneBytes;
  // All 256 one-byte datagrams, indexed by their value.
  for (int v = 0; v < 256; ++v) oneBytes[static_cast<std::size_t>(v)] = {static_cast<std::uint8_t>(v)};
  const std::vector<std::uint8_t> empty;

  constexpr int kBatch = 32;
  // Pointers into the pools. The pools outlive the loop and are never resized after this point, so
  // the pointers stay valid.
  std::array<const std::vector<std::uint8_t>*, kBatch> batch{};
  std::array<int, kBatch> kinds{};
  std::array<iovec, kBatch> iov{};
  std::array<mmsghdr, kBatch> headers{};
  std::array<std::int64_t, kKinds> sentByKind{};
  std::unordered_map<std::uint64_t, std::int64_t> sentByMac;
  std::int64_t sent = 0, failures = 0;

  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    // Each batch draws 32 kinds anew; kinds[i] is kept so only datagrams actually sent are
    // counted.
    for (int i = 0; i < kBatch; ++i) {
      kinds[i] = kindOf(random);
      switch (kinds[i]) {
        case kRequest: batch[i] = &requests[random() % kDistinctMacs]; break;
        case kLongRequest: batch[i] = &longRequests[random() % kDistinctMacs]; break;
        case kReply: batch[i] = &replies[random() % kDistinctMacs]; break;
        case kEmpty: batch[i] = &empty; break;
        case kOneByte: batch[i] = &oneBytes[byte()]; break;
        case kShort: batch[i] = &shorts[random() % kDistinctMacs]; break;
        default: batch[i] = &randoms[random() % randoms.size()]; break;
      }
      // iovec takes a non-const pointer, but sendmmsg only reads from it.
      iov[i] = {const_cast<std::uint8_t*>(batch[i]->data()), batch[i]->size()};
      // Clearing the header also resets msg_len, which the kernel set for the previous batch.
      headers[i] = {};
      headers[i].msg_hdr.msg_name = &to;
      headers[i].msg_hdr.msg_namelen = sizeof to;
      headers[i].msg_hdr.msg_iov = &iov[i];
      headers[i].msg_hdr.msg_iovlen = 1;
    }
    // sendmmsg may send only part of the batch, so the loop resumes at the first unsent header
    // until all 32 are out.
    for (int done = 0; done < kBatch;) {
      const int n = sendmmsg(fd, headers.data() + done, static_cast<unsigned>(kBatch - done), 0);
      if (n < 0) {
        // Full buffers and interruptions are retried after a yield and counted in send_retries;
        // any other error ends the sender with 2.
        if (errno != ENOBUFS && errno != EAGAIN && errno != EINTR) {
          std::perror("sendmmsg");
          return 2;
        }
        ++failures;
        std::this_thread::yield();
        continue;
      }
      // Only the n datagrams the kernel accepted are counted, which keeps the per-address counts
      // an upper bound on what the listener can see.
      for (int i = done; i < done + n; ++i) {
        ++sentByKind[static_cast<std::size_t>(kinds[i])];
        std::uint64_t key = 0;
        // Short requests are not counted per address, so one that the listener listed would show
        // up as listed but never sent.
        if (kinds[i] != kShort && RequestMac(*batch[i], key)) ++sentByMac[key];
      }
      done += n;
      sent += n;
    }
    // No faster than the rate asked for.
    const auto due = start + std::chrono::nanoseconds(sent * 1'000'000'000 / rate);
    if (due > Clock::now() + std::chrono::milliseconds(1)) std::this_thread::sleep_until(due);
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  close(fd);

  std::ofstream out(outPath);
  out << "sent " << sent << "\n"
      << "rate " << static_cast<long>(static_cast<double>(sent) / elapsed) << "\n"
      << "send_retries " << failures << "\n";
  for (int k = 0; k < kKinds; ++k) out << "kind " << kKindNames[static_cast<std::size_t>(k)] << " " << sentByKind[static_cast<std::size_t>(k)] << "\n";
  for (const auto& [key, count] : sentByMac) out << "mac " << key << " " << count << "\n";
  return out ? 0 : 4;
}

// --- the test --------------------------------------------------------------

std::string SelfPath() {
  // readlink writes no terminating NUL; the returned length bounds the string. A failure gives an
  // empty path.
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

int EnvInt(const char* name, int fallback) {
  const char* text = std::getenv(name);
  // An unset or empty variable gives the fallback. Text that is not a number gives 0 through atoi.
  return text && *text ? std::atoi(text) : fallback;
}

// A missing file gives an empty string, which later makes at() throw or the listed-clients check
// fail.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// "key value" lines; repeated keys keep their last value.
std::map<std::string, std::string> Fields(const std::string& text) {
  std::map<std::string, std::string> fields;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // Splits at the first space only, so "heap_start 812000 clients_start 3" keeps "812000
    // clients_start 3" as its value for the sscanf below.
    const auto space = line.find(' ');
    if (space != std::string::npos) fields[line.substr(0, space)] = line.substr(space + 1);
  }
  return fields;
}

// The inverse of KeyOf: the lowest byte of the key is the last byte of the address.
std::string MacText(std::uint64_t key) {
  MacAddress mac{};
  for (int i = 5; i >= 0; --i, key >>= 8) mac[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(key);
  return wire::FormatMac(mac);
}


// Starts the listener role in the server namespace and waits until it listens.
testing::BackgroundProcess StartListener(const testing::NetnsPair& net, int seconds, int capacity,
                                         const std::string& outPath) {
  // The command goes through a shell in the namespace; outPath is not quoted, so it must contain
  // no spaces.
  auto listener = net.server.Spawn(testing::ShellQuote(SelfPath()) + " --listen " + std::to_string(seconds) + " " +
                                   std::to_string(capacity) + " " + outPath);
  const auto listening = [&] { return listener.Output().find("listening") != std::string::npos; };
  // Polls every 20 ms for up to 10 s. Stopping early when the process exits tells a crash before
  // listening apart from a slow start.
  if (!testing::PollUntil([&] { return listening() || !listener.running(); }, std::chrono::seconds(10),
                          std::chrono::milliseconds(20))) {
    ADD_FAILURE() << "the listener did not start:\n" << listener.Output();
  } else if (!listening()) {
    ADD_FAILURE() << "the listener ended before listening:\n" << listener.Output();
  }
  // Returned even after a failure; the caller checks HasFailure, since ADD_FAILURE does not stop
  // the test.
  return listener;
}

TEST(Flood, ListenerSurvivesAndListsOnlyWhatWasSent) {
  // The namespaces and veth pair need root.
  if (!testing::IsRoot()) GTEST_SKIP() << testing::kNeedsRootMessage;
  const int seconds = EnvInt("TARNWICK_FLOOD_SECONDS", 30);
  const long rate = EnvInt("TARNWICK_FLOOD_RATE", 100000);
  const char* reportPath = std::getenv("TARNWICK_FLOOD_REPORT");

  const testing::ScratchDir scratch("flood");
  ASSERT_FALSE(scratch.path().empty());
  const std::string& dir = scratch.path();
  const std::string listenOut = dir + "/listener.txt", sendOut = dir + "/sender.txt";

  testing::NetnsPair net;
  // The listener's adapter needs an IPv4 address; the client side gets none, like a client before
  // its first lease.
  net.server.AddAddress(net.serverLink, "192.168.77.1/24");
  const std::string self = testing::ShellQuote(SelfPath());

  // A list cap that the flood reaches within the run, to show memory flat once it is full.
  const int capacity = EnvInt("TARNWICK_FLOOD_CAPACITY", 1000);
  // Three seconds longer than the sender, so the listener still runs while the last datagrams
  // arrive.
  auto listener = StartListener(net, seconds + 3, capacity, listenOut);
  if (::testing::Test::HasFailure()) return;
  auto sender = net.client.Spawn(self + " --send " + net.clientLink + " " + std::to_string(seconds) + " " +
                                 std::to_string(rate) + " " + sendOut);

  // The sender is given 30 s beyond its run time to exit; the listener gets 30 s after that.
  ASSERT_TRUE(sender.WaitExit(std::chrono::seconds(seconds + 30))) << sender.Output();
  ASSERT_EQ(sender.exitCode(), 0) << sender.Output();
  ASSERT_TRUE(listener.WaitExit(std::chrono::seconds(30))) << listener.Output();
  ASSERT_EQ(listener.exitCode(), 0) << "the listener did not survive:\n" << listener.Output();

  const std::string sentText = ReadAll(sendOut), listenedText = ReadAll(listenOut);
  std::unordered_map<std::uint64_t, std::int64_t> sentByMac, listed;
  std::istringstream sentLines(sentText), listenedLines(listenedText);
  std::string word;
  std::uint64_t key = 0;
  std::int64_t count = 0;
  for (std::string line; std::getline(sentLines, line);)
    if (std::istringstream(line) >> word >> key >> count && word == "mac") sentByMac[key] = count;
  for (std::string line; std::getline(listenedLines, line);)
    if (std::istringstream(line) >> word >> key >> count && word == "client") listed[key] = count;

  const auto sentFields = Fields(sentText), listenedFields = Fields(listenedText);
  ASSERT_FALSE(listed.empty()) << "no request was listed:\n" << listenedText;
  std::int64_t acceptedTotal = 0;
  // Every listed address must have been sent, and with no more requests than sent. Losses in the
  // kernel only make the listener's counts lower.
  for (const auto& [mac, n] : listed) {
    const auto found = sentByMac.find(mac);
    ASSERT_NE(found, sentByMac.end()) << MacText(mac) << " is listed but was never sent";
    EXPECT_LE(n, found->second) << MacText(mac) << " is listed with more requests than it sent";
    EXPECT_GE(n, 1);
    acceptedTotal += n;
  }
  // Ten datagrams at most per tick, requests or not.
  EXPECT_LE(acceptedTotal, 10 * std::stoll(listenedFields.at("ticks")));

  // Memory grows with the records only: heap after the flood against heap after the first record.
  std::size_t heapStart = 0, clientsStart = 0, heapEnd = 0, clientsEnd = 0;
  // The value holds two numbers; sscanf reads them past the literal clients_start. On a mismatch
  // the variables stay 0, and the check below fails.
  std::sscanf(listenedFields.at("heap_start").c_str(), "%zu clients_start %zu", &heapStart, &clientsStart);
  std::sscanf(listenedFields.at("heap_end").c_str(), "%zu clients_end %zu", &heapEnd, &clientsEnd);
  ASSERT_GT(heapStart, 0u);
  // E.g. capacity 1000 with one record at the baseline: 999 × 512 + 65536 = 577024 bytes allowed.
  const std::size_t allowed = (clientsEnd - clientsStart) * kRecordBytesBound + 64 * 1024;
  EXPECT_LE(heapEnd, heapStart + allowed) << "heap grew by " << heapEnd - heapStart << " bytes for "
                                          << clientsEnd - clientsStart << " new client records";
  // Once the list is full, refused MACs cost nothing.
  std::size_t capacityRead = 0, heapAtCap = 0;
  std::sscanf(listenedFields.at("capacity").c_str(), "%zu heap_at_capacity %zu", &capacityRead, &heapAtCap);
  // The cap must hold however many distinct addresses arrive.
  EXPECT_LE(clientsEnd, capacityRead);
  // heapAtCap stays 0 when the cap was never reached, and then this check is skipped.
  if (heapAtCap > 0) {
    EXPECT_LE(heapEnd, heapAtCap + 64 * 1024) << "heap grew by " << heapEnd - heapAtCap << " bytes after the list was full";
  }

  std::ostringstream report;
  char date[32];
  const std::time_t now = std::time(nullptr);
  // gmtime gives UTC, matching the label in the format.
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
  report << "date " << date << "\nseconds " << seconds << "\nsent " << sentFields.at("sent") << "\nsend_rate_per_s "
         << sentFields.at("rate") << "\nsend_retries " << sentFields.at("send_retries") << "\n";
  {
    std::istringstream lines(sentText);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("kind ", 0) == 0) report << "sent_" << line.substr(5) << "\n";
  }
  report << "distinct_macs_sent " << sentByMac.size() << "\nlisted_clients " << listed.size()
         << "\naccepted_requests " << acceptedTotal << "\n";
  // at() throws on a field missing from the listener report, which fails the test as an exception.
  for (const char* field : {"ticks", "tick_median_us", "tick_p99_us", "tick_max_us", "tick_max_with_requests_us",
                            "heap_start", "heap_end", "capacity", "rss_start_kib"})
    report << field << " " << listenedFields.at(field) << "\n";
  // Average bytes per record added after the baseline; 0 when no record was added.
  report << "heap_growth_per_new_client_bytes "
         << (clientsEnd > clientsStart ? static_cast<double>(heapEnd - heapStart) / static_cast<double>(clientsEnd - clientsStart) : 0.0)
         << "\n";
  {
    std::istringstream lines(listenedText);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("sample ", 0) == 0) report << line << "\n";
  }
  std::cout << report.str();
  if (reportPath) std::ofstream(reportPath) << report.str();
}

// Junk mode sends only datagrams that must not become records, so the one expected record is
// dhclient's.
TEST(Flood, RealClientIsListedWhileJunkFloods) {
  if (!testing::IsRoot()) GTEST_SKIP() << testing::kNeedsRootMessage;
  // At most 20 s and at least 50000 datagrams per second, however the variables are set.
  const int seconds = std::min(EnvInt("TARNWICK_FLOOD_SECONDS", 30), 20);
  const long rate = std::max(EnvInt("TARNWICK_FLOOD_RATE", 100000), 50000);
  const char* reportPath = std::getenv("TARNWICK_FLOOD_JUNK_REPORT");

  const testing::ScratchDir scratch("flood");
  ASSERT_FALSE(scratch.path().empty());
  const std::string& dir = scratch.path();
  const std::string listenOut = dir + "/listener.txt", sendOut = dir + "/sender.txt";

  testing::NetnsPair net;
  net.server.AddAddress(net.serverLink, "192.168.77.1/24");
  const std::string self = testing::ShellQuote(SelfPath());
  // The cap is far above what one real client needs, so a refusal at the cap cannot hide listed
  // junk.
  auto listener = StartListener(net, seconds + 3, 10000, listenOut);
  if (::testing::Test::HasFailure()) return;
  auto sender = net.client.Spawn(self + " --send " + net.clientLink + " " + std::to_string(seconds) + " " +
                                 std::to_string(rate) + " " + sendOut + " junk");

  // The flood has been going for two seconds when the real client starts.
  std::this_thread::sleep_until(Clock::now() + std::chrono::seconds(2));
  ASSERT_TRUE(sender.running()) << sender.Output();
  const std::string conf = dir + "/dhclient.conf";
  // A 1 s first interval and a 2 s backoff cap make dhclient retry quickly; the 60 s timeout
  // outlasts the run.
  std::ofstream(conf) << "initial-interval 1;\nbackoff-cutoff 2;\ntimeout 60;\n";
  // With exec, dhclient replaces the shell, so Stop reaches dhclient itself. -d keeps it in the
  // foreground, -v logs "DHCPDISCOVER on", and /bin/true as the script leaves the interface
  // unconfigured. Every file goes in the scratch directory.
  auto dhclient = net.client.Spawn("exec dhclient -4 -1 -v -d -sf /bin/true -cf " + conf + " -lf " + dir +
                                   "/leases -pf " + dir + "/pid " + net.clientLink);
  std::int64_t firstRequest = 0;
  // The first DHCPDISCOVER line in the log marks the first request; it is polled every 5 ms for up
  // to 15 s.
  ASSERT_TRUE(testing::PollUntil([&] { return dhclient.Output().find("DHCPDISCOVER on") != std::string::npos; },
                                  std::chrono::seconds(15), std::chrono::milliseconds(5)))
      << "dhclient sent no request:\n" << dhclient.Output();
  // Read after the log line is seen, so it lies slightly after the real send and can only shorten
  // the measured delay.
  firstRequest = SteadyNanos();

  ASSERT_TRUE(sender.WaitExit(std::chrono::seconds(seconds + 30))) << sender.Output();
  ASSERT_EQ(sender.exitCode(), 0) << sender.Output();
  ASSERT_TRUE(listener.WaitExit(std::chrono::seconds(30))) << listener.Output();
  ASSERT_EQ(listener.exitCode(), 0) << listener.Output();
  // Stopped only after the listener has written its report.
  dhclient.Stop();

  // sysfs gives "xx:xx:xx:xx:xx:xx" plus a newline; the substr keeps the 17 characters of the
  // address.
  const std::string macText = net.client.Exec("cat /sys/class/net/" + net.clientLink + "/address").output;
  MacAddress mac{};
  ASSERT_TRUE(wire::ParseMac(macText.substr(0, 17), mac)) << macText;
  // Decimal, as RunListener writes its keys.
  const std::string clientKey = std::to_string(KeyOf(mac));

  const std::string listenedText = ReadAll(listenOut), sentText = ReadAll(sendOut);
  std::int64_t listedAt = 0;
  std::size_t listedClients = 0;
  std::istringstream lines(listenedText);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string word, key;
    std::int64_t value = 0;
    // Lines without a word, a key and a number, such as "ticks 300", are skipped.
    if (!(fields >> word >> key >> value)) continue;
    if (word == "client") ++listedClients;
    if (word == "first_listed" && key == clientKey) listedAt = value;
  }
  const auto sentFields = Fields(sentText);
  // Both timestamps come from the same steady clock, one read in each process.
  const double seconds_to_list = static_cast<double>(listedAt - firstRequest) / 1e9;
  ASSERT_GT(listedAt, 0) << "dhclient (" << macText << ") never made it into the list";
  // Exactly one listed client means none of the short requests or other junk became a record.
  EXPECT_EQ(listedClients, 1u) << "junk was listed";
  // The first request must be listed within 2 s; at 10 ticks per second that leaves room for
  // dhclient's retries.
  EXPECT_LE(seconds_to_list, 2.0) << "listed " << seconds_to_list << " s after its first request";

  std::ostringstream report;
  report << "junk_sent " << sentFields.at("sent") << "\njunk_rate_per_s " << sentFields.at("rate")
         << "\nclient_listed_after_s " << seconds_to_list << "\nlisted_clients " << listedClients << "\n";
  std::cout << report.str();
  if (reportPath) std::ofstream(reportPath) << report.str();
}

}  // namespace
}  // namespace tarnwick::flood

// The arguments pick the role; anything else runs the tests. Only a seventh argument equal to
// "junk" selects junk mode.
int main(int argc, char** argv) {
  using namespace tarnwick::flood;
  if (argc == 5 && std::strcmp(argv[1], "--listen") == 0)
    return RunListener(std::atoi(argv[2]), std::strtoul(argv[3], nullptr, 10), argv[4]);
  if ((argc == 6 || argc == 7) && std::strcmp(argv[1], "--send") == 0)
    return RunSender(argv[2], std::atoi(argv[3]), std::atol(argv[4]), argv[5], argc == 7 && std::strcmp(argv[6], "junk") == 0);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
