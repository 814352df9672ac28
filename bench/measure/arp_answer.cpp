// How soon the ARP check sees a device that takes its address: a probe runs
// (through the network helper, or in-process as root), and after 300 ms the
// address is added to the device's link in its namespace. The figure is the
// time from the end of that `ip addr add` to the probe's answer.
//
//   arp_answer HELPER|--in-process DEVICE_NS DEVICE_LINK SERVER_LINK TARGET SENDER RUNS
//
// Run inside the server namespace (ip netns exec); scripts/measure-arp sets it up.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/host_services.h"
#include "net/ipv4.h"
#include "platform/linux/linux_host_services.h"

using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr, "usage: %s HELPER|--in-process DEVICE_NS DEVICE_LINK SERVER_LINK TARGET SENDER RUNS\n", argv[0]);
    return 2;
  }
  const std::string helper = argv[1];
  const std::string ns = argv[2];
  const std::string link = argv[3];
  const auto target = tarnwick::net::ParseIpv4(argv[5]);
  const auto sender = tarnwick::net::ParseIpv4(argv[6]);
  const int runs = std::atoi(argv[7]);
  if (!target || !sender || runs <= 0) return 2;

  auto host = tarnwick::platform::CreateLinuxHostServices(helper == "--in-process" ? std::nullopt
                                                                                : std::optional<std::string>(helper));
  const std::string add = "ip -n " + ns + " addr add " + argv[5] + "/24 dev " + link;
  const std::string del = "ip -n " + ns + " addr del " + argv[5] + "/24 dev " + link;
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    Clock::time_point answered{};
    bool ok = false;
    std::thread probe([&] {
      ok = host->SendArp(*target, *sender).ok();
      answered = Clock::now();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (std::system(add.c_str()) != 0) return 1;
    const Clock::time_point taken = Clock::now();
    probe.join();
    std::system(del.c_str());
    if (!ok) {
      std::fprintf(stderr, "run %d: no answer\n", i);
      continue;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(answered - taken).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (ms.empty()) return 1;
  std::sort(ms.begin(), ms.end());
  std::printf("runs %zu  median %.1f ms  max %.1f ms  min %.1f ms\n", ms.size(), ms[ms.size() / 2], ms.back(),
              ms.front());
  return 0;
}
