#pragma once

#include <ostream>
#include <streambuf>
#include <string>

namespace tarnwick::cli {

// An output stream over another that lets no control character through
// (net::TerminalText): whatever an interface alias, a plan or a path holds,
// the terminal shows it and never obeys it. Line feeds and tabs pass. Bytes
// go on at each line end, flush and the end of the stream; an unfinished
// UTF-8 sequence waits for its rest.
class TerminalStream : public std::ostream {
 public:
  explicit TerminalStream(std::ostream& target);
  ~TerminalStream() override;

 private:
  class Buffer : public std::streambuf {
   public:
    explicit Buffer(std::ostream& target) : target_(target) {}
    // Hands on everything pending, an unfinished sequence too (escaped).
    void Finish();

   protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

   private:
    void Forward(bool all);
    std::ostream& target_;
    std::string pending_;
  };
  Buffer buffer_;
};

}  // namespace tarnwick::cli
