// An arbitrary settings file: loaded with several server addresses, then
// NextClientAddress on every value loaded; then the three values written
// into that same file and read back. The file lives in memory: the fuzz
// targets stand on the toolkit- and OS-free layers only.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "net/ipv4.h"
#include "support/memory_host_files.h"
#include "settings/settings.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;

const fs::path g_file = "/home/op/.config/tarnwick/Tarnwick.ini";

[[noreturn]] void Fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "settings_load: %s [%.*s]\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// "%d.%d.%d.%d" with the last number in 1..254, as NextClientAddress promises for any text.
void CheckNextShape(std::string_view text, std::string_view next) {
  int fields = 0;
  std::size_t pos = 0;
  long last = 0;
  while (pos <= next.size()) {
    std::size_t end = next.find('.', pos);
    if (end == std::string_view::npos) end = next.size();
    std::string_view field = next.substr(pos, end - pos);
    if (!field.empty() && field[0] == '-') field.remove_prefix(1);
    if (field.empty() || field.size() > 10 || field.find_first_not_of("0123456789") != std::string_view::npos)
      Fail("NextClientAddress gave no four numbers", text);
    last = std::strtol(std::string(next.substr(pos, end - pos)).c_str(), nullptr, 10);
    ++fields;
    pos = end + 1;
  }
  if (fields != 4 || last < 1 || last > 254) Fail("NextClientAddress gave a bad last field", text);
}

void CheckNext(std::string_view text) {
  const std::string next = settings::NextClientAddress(text);
  CheckNextShape(text, next);
  if (const auto address = net::ParseIpv4(text)) {
    const auto& o = address->octets();
    const int last = (o[3] + 1) % 255;
    const auto want = net::Ipv4Address(o[0], o[1], o[2], static_cast<std::uint8_t>(last < 1 ? 1 : last));
    if (next != net::Ipv4Text(want)) Fail("NextClientAddress of a dotted address", text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  tarnwick::testing::MemoryHostFiles memory;
  memory.files[g_file] = std::string(content);
  const net::HostFiles files = memory.Files();

  for (const char* server : {"0.0.0.0", "192.168.0.5", "192.168.0.254", "10.0.0.255"}) {
    const settings::AddressSettings loaded = settings::LoadSettings(g_file, server, files);
    for (const std::string* value : {&loaded.ip, &loaded.subnet, &loaded.gateway}) {
      if (value->size() > 254) Fail("a value longer than 254 characters", *value);
      CheckNext(*value);
    }
    // Without any "key=value" line, or above the size limit, every key takes its default.
    if (content.find('=') == std::string_view::npos || content.size() > settings::kMaxSettingsFileSize) {
      const std::string next = settings::NextClientAddress(server);
      const settings::AddressSettings defaults{next, settings::kDefaultSubnet,
                                               next.substr(0, next.rfind('.') + 1) + "1"};
      if (!(loaded == defaults)) Fail("defaults not used for a file without keys");
    }
  }

  // What the dialog saves is always dotted decimal; it must read back whatever else the file held.
  auto octet = [&](std::size_t i) { return static_cast<std::uint8_t>(i < size ? data[i] : i); };
  const settings::AddressSettings saved{net::Ipv4Text({octet(0), octet(1), octet(2), octet(3)}),
                                        net::Ipv4Text({octet(4), octet(5), octet(6), octet(7)}),
                                        net::Ipv4Text({octet(8), octet(9), octet(10), octet(11)})};
  if (settings::SaveSettings(g_file, saved, files)) {
    const settings::AddressSettings back = settings::LoadSettings(g_file, "192.168.0.5", files);
    if (!(back == saved)) Fail("saved values do not read back", back.ip + " " + back.subnet + " " + back.gateway);
  } else if (content.size() <= settings::kMaxSettingsFileSize) {
    Fail("a file that could be read was not saved over");
  }
  return 0;
}
