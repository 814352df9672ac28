#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "support/netns.h"

namespace tarnwick::testing {

// BOOTP traffic on one link, recorded by tcpdump while the test runs and
// decoded afterwards by tshark.
class WireCapture {
 public:
  WireCapture(const NetNamespace& ns, const std::string& link, std::string pcapPath);
  WireCapture(const WireCapture&) = delete;
  WireCapture& operator=(const WireCapture&) = delete;

  // True once tcpdump has opened the link; packets sent before are not seen.
  bool WaitListening(std::chrono::milliseconds timeout);
  // Ends the recording; the capture file stays for Decode.
  void Stop();

  // One row per packet that matches the display `filter`, one cell per field;
  // a field that occurs more than once is joined with commas.
  std::vector<std::vector<std::string>> Decode(const std::string& filter,
                                               const std::vector<std::string>& fields) const;

 private:
  std::string path_;
  BackgroundProcess tcpdump_;
};

}  // namespace tarnwick::testing
