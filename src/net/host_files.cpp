#include "net/host_files.h"

namespace tarnwick::net {

std::string DescribeReadFailure(ReadFailure failure, std::size_t maxBytes) {
  switch (failure) {
    case ReadFailure::kNone:
      return {};
    case ReadFailure::kMissing:
      return "no such file";
    case ReadFailure::kNotRegularFile:
      // Our own files are regular files; a link or a FIFO there is not one of them.
      return "not a regular file";
    case ReadFailure::kTooLarge:
      return "larger than " + std::to_string(maxBytes / 1024) + " KiB";
    case ReadFailure::kUnreadable:
      break;
  }
  return "no right to read it, or an I/O error";
}

}  // namespace tarnwick::net
