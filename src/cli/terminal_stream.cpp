/*
 * Collects everything written in pending_ and hands it to the target through net::TerminalText at
 * each line feed, on flush and when the stream is destroyed. Forward holds back an incomplete
 * UTF-8 tail, so a character split across two writes is filtered whole; Finish passes even that
 * tail on.
 */
#include "cli/terminal_stream.h"

#include <string_view>

#include "net/display_text.h"
#include "net/utf8.h"

namespace tarnwick::cli {

// Bases are built before members, so the ostream starts with no buffer and rdbuf attaches buffer_
// once it exists.
TerminalStream::TerminalStream(std::ostream& target) : std::ostream(nullptr), buffer_(target) { rdbuf(&buffer_); }

TerminalStream::~TerminalStream() { buffer_.Finish(); }

void TerminalStream::Buffer::Finish() {
  Forward(true);
  target_.flush();
}

TerminalStream::Buffer::int_type TerminalStream::Buffer::overflow(int_type ch) {
  // End-of-file is not stored; not_eof reports success.
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  pending_ += traits_type::to_char_type(ch);
  if (ch == '\n') Forward(false);
  return ch;
}

std::streamsize TerminalStream::Buffer::xsputn(const char* text, std::streamsize count) {
  const std::string_view added(text, static_cast<std::size_t>(count));
  pending_.append(added);
  if (added.find('\n') != std::string_view::npos) Forward(false);
  return count;
}

int TerminalStream::Buffer::sync() {
  Forward(false);
  target_.flush();
  return target_ ? 0 : -1;
}

void TerminalStream::Buffer::Forward(bool all) {
  const std::size_t keep = all ? 0 : net::IncompleteUtf8Tail(pending_);
  target_ << net::TerminalText(std::string_view(pending_).substr(0, pending_.size() - keep));
  pending_.erase(0, pending_.size() - keep);
}

}  // namespace tarnwick::cli
