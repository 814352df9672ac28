#pragma once

#include <sys/types.h>

#include <string>

namespace tarnwick::testing {

// A folder of the test's own under /tmp, removed with everything in it when
// the value goes. `tag` names it (tarnwick-<tag>-XXXXXX); `mode` is its
// rights (0755 lets a program copied there run as another user).
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& tag, mode_t mode = 0700);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // Empty when the folder could not be made (the test has failed already).
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // Writes `text` to the file `name` in it with the rights `mode`; its path.
  std::string Write(const std::string& name, const std::string& text, mode_t mode = 0644) const;
  // What the file `name` in it holds; empty when there is none.
  std::string Read(const std::string& name) const;
  // Gives the folder to `owner` ("user:group").
  void GiveTo(const std::string& owner) const;

 private:
  std::string path_;
};

}  // namespace tarnwick::testing
