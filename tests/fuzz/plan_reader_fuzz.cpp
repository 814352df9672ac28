// ReadPlan on arbitrary bytes. Whatever it accepts must write back to a text
// that reads to the same entries, and every export must be made without
// fault; whatever it refuses must name a line the text has.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "plan/plan.h"
#include "plan/server_export.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "plan_reader: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnwick::plan;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const PlanReadResult result = ReadPlan(text);

  if (!result.ok()) {
    if (!result.entries.empty()) Fail("entries beside an error");
    if (result.error->reason.empty()) Fail("an error without a reason");
    std::size_t lines = 1;
    for (char c : text) lines += c == '\n';
    if (result.error->line > lines) Fail("the error names a line past the end");
    return 0;
  }

  if (result.entries.size() > kMaxPlanLines) Fail("more entries than lines allowed");
  const std::string written = WritePlan(result.entries);
  const PlanReadResult back = ReadPlan(written);
  if (!back.ok()) Fail("the written plan is refused");
  if (back.entries != result.entries) Fail("the written plan reads back differently");
  if (WritePlan(back.entries) != written) Fail("writing is not stable");

  for (ServerFormat format : {ServerFormat::kDnsmasq, ServerFormat::kIscDhcpd, ServerFormat::kKea}) {
    if (ExportPlan(result.entries, format).empty()) Fail("an empty export");
    const ServerAdapter adapter{"eth1", tarnwick::net::Ipv4Address(192, 168, 77, 1),
                                tarnwick::net::Ipv4Address(255, 255, 255, 0)};
    if (ExportServerConfig(result.entries, format, adapter).empty()) Fail("an empty configuration");
  }
  return 0;
}
