// The network helper's request parser on arbitrary datagrams: it must never
// crash, and whatever it accepts must encode back to the very same bytes (so
// nothing in an accepted request goes unchecked). The answer parser likewise.

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <span>

#include "helper_protocol/helper_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnwick::helper;
  const std::span<const std::uint8_t> bytes(data, size);
  if (const auto request = ParseRequest(bytes)) {
    const RequestBytes again = EncodeRequest(*request);
    if (!std::equal(again.begin(), again.end(), bytes.begin(), bytes.end())) std::abort();
    if (request->device.size() >= kDeviceFieldSize) std::abort();
    if (request->kind == Command::kArpProbe &&
        (request->timeoutMs < kMinProbeTimeoutMs || request->timeoutMs > kMaxProbeTimeoutMs)) {
      std::abort();
    }
  }
  (void)RequestIdOf(bytes);
  if (const auto answer = ParseAnswer(bytes)) {
    const AnswerBytes again = EncodeAnswer(*answer);
    if (!std::equal(again.begin(), again.end(), bytes.begin(), bytes.end())) std::abort();
  }
  return 0;
}
