// The EtherNet/IP reply time of the settings file.

#include <gtest/gtest.h>

#include "support/memory_host_files.h"
#include "settings/settings.h"

namespace tarnwick::settings {
namespace {

TEST(ReplyTimeout, ReadFromItsSectionWithinItsRange) {
  const std::filesystem::path ini = "/home/op/.config/tarnwick/Tarnwick.ini";
  const struct {
    const char* file;
    int ms;
  } cases[] = {
      {nullptr, 3000},  // no file
      {"[CONFIG]\nIP=10.0.0.7\n", 3000},
      {"[ETHERNET_IP]\nREPLY_TIMEOUT_MS=750\n", 750},
      {"[ETHERNET_IP]\nREPLY_TIMEOUT_MS = 1500 \n", 1500},
      {"[ETHERNET_IP]\nREPLY_TIMEOUT_MS=20\n", 100},       // the shortest
      {"[ETHERNET_IP]\nREPLY_TIMEOUT_MS=600000\n", 10000},  // the whole operation's limit
      {"[ETHERNET_IP]\nREPLY_TIMEOUT_MS=-5\n", 100},
      {"[ETHERNET_IP]\nREPLY_TIMEOUT_MS=3 s\n", 3000},     // not a number
      {"[ETHERNET_IP]\nREPLY_TIMEOUT_MS=\n", 3000},
      {"[CONFIG]\nREPLY_TIMEOUT_MS=500\n", 3000},           // another section's key
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "(no file)");
    testing::MemoryHostFiles memory;
    if (c.file) memory.files[ini] = c.file;
    EXPECT_EQ(LoadReplyTimeoutMs(ini, memory.Files()), c.ms);
  }
  testing::MemoryHostFiles memory;
  EXPECT_EQ(LoadReplyTimeoutMs({}, memory.Files()), 3000);
}

}  // namespace
}  // namespace tarnwick::settings
