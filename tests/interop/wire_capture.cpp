#include "wire_capture.h"

#include <sstream>
#include <thread>

#include "support/poll.h"

namespace tarnwick::testing {

WireCapture::WireCapture(const NetNamespace& ns, const std::string& link, std::string pcapPath)
    : path_(std::move(pcapPath)) {
  // --immediate-mode hands every packet over as it comes (not in blocks that
  // a quick Stop would lose) and -U writes it at once, so a Stop at any moment
  // leaves a whole file; -Z root keeps the right to write into the test's own
  // directory.
  tcpdump_ = ns.Spawn("exec tcpdump --immediate-mode -Z root -U -n -i " + ShellQuote(link) + " -w " + ShellQuote(path_) +
                      " 'udp port 67 or udp port 68'");
}

bool WireCapture::WaitListening(std::chrono::milliseconds timeout) {
  const auto listening = [this] { return tcpdump_.Output().find("listening on") != std::string::npos; };
  return PollUntil([&] { return listening() || !tcpdump_.running(); }, timeout, std::chrono::milliseconds(20)) &&
         listening();
}

void WireCapture::Stop() { tcpdump_.Stop(); }

std::vector<std::vector<std::string>> WireCapture::Decode(const std::string& filter,
                                                          const std::vector<std::string>& fields) const {
  std::string command = "tshark -r " + ShellQuote(path_) + " -Y " + ShellQuote(filter) +
                        " -T fields -E separator=/t -E occurrence=a -E aggregator=,";
  for (const auto& field : fields) command += " -e " + ShellQuote(field);
  const CommandResult decoded = RunCommand(command + " 2>/dev/null");
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(decoded.output);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> row;
    std::size_t start = 0;
    while (true) {
      const std::size_t tab = line.find('\t', start);
      row.push_back(line.substr(start, tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    row.resize(fields.size());
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace tarnwick::testing
