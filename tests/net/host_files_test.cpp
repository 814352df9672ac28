#include "net/host_files.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick::net {
namespace {

// The words after "<path> can't be read: " in the relation list's, the
// history's and the import's messages; the limit is the one the read had.
TEST(HostFiles, ReadFailuresAreWordedForMessages) {
  struct Case {
    ReadFailure failure;
    std::size_t maxBytes;
    std::string words;
  };
  for (const Case& c : {Case{ReadFailure::kNone, 1024, ""},
                        Case{ReadFailure::kMissing, 1024, "no such file"},
                        Case{ReadFailure::kNotRegularFile, 1024, "not a regular file"},
                        Case{ReadFailure::kTooLarge, 1024 * 1024, "larger than 1024 KiB"},
                        Case{ReadFailure::kTooLarge, 64 * 1024 * 1024, "larger than 65536 KiB"},
                        Case{ReadFailure::kUnreadable, 1024, "no right to read it, or an I/O error"}}) {
    EXPECT_EQ(DescribeReadFailure(c.failure, c.maxBytes), c.words) << static_cast<int>(c.failure);
  }
}

}  // namespace
}  // namespace tarnwick::net
