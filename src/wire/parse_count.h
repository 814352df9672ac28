#pragma once

#include <cstdint>

namespace tarnwick::wire {

// How often this thread has read a datagram's fixed header
// (BootpMessage::FromDatagram) and walked its options (ReadDhcpOptions).
// The answer path reads each request once, at intake, and hands the result
// on; a test holds it to that. Two counters of the thread's own: no lock.
struct ParseCounts {
  std::uint64_t headers = 0;
  std::uint64_t optionWalks = 0;
};

inline thread_local ParseCounts threadParseCounts;

}  // namespace tarnwick::wire
