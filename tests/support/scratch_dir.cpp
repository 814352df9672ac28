#include "support/scratch_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "support/netns.h"

namespace tarnwick::testing {

ScratchDir::ScratchDir(const std::string& tag, mode_t mode) {
  std::string pattern = "/tmp/tarnwick-" + tag + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "can't make a folder " << pattern << ": " << std::strerror(errno);
    return;
  }
  path_ = pattern;
  ::chmod(path_.c_str(), mode);
}

ScratchDir::~ScratchDir() {
  // rm rather than std::filesystem: a test may leave files owned by another
  // user or a mount point's debris that rm -rf clears in one go.
  if (!path_.empty()) RunCommand("rm -rf " + ShellQuote(path_));
}

std::string ScratchDir::Write(const std::string& name, const std::string& text, mode_t mode) const {
  const std::string path = *this / name;
  std::ofstream(path, std::ios::binary) << text;
  ::chmod(path.c_str(), mode);
  return path;
}

std::string ScratchDir::Read(const std::string& name) const {
  std::ifstream file(*this / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

void ScratchDir::GiveTo(const std::string& owner) const {
  const CommandResult result = RunCommand("chown " + ShellQuote(owner) + " " + ShellQuote(path_));
  if (result.exitCode != 0) ADD_FAILURE() << "chown " << owner << " " << path_ << ": " << result.output;
}

}  // namespace tarnwick::testing
