// The program's text at the process boundary on Windows: the wide command
// line, and standard output and error that show UTF-8 on a console whatever
// its code page.

#include "net/program_text.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <streambuf>
#include <string_view>

#include "net/display_text.h"
#include "net/utf8.h"
#include "platform/windows/wide_text.h"

namespace tarnwick::net {

namespace {

using platform::Utf8FromWide;
using platform::WideFromUtf8;

// Bytes waiting before they are written even without a flush.
constexpr std::size_t kChunk = 4096;
// Characters per WriteConsoleW call (older consoles refused large writes).
constexpr std::size_t kConsoleChunk = 8192;

// One standard handle: UTF-8 in, wide text out to a console, bytes to
// anything else. An unfinished UTF-8 sequence waits for its rest.
class StandardHandleBuffer final : public std::streambuf {
 public:
  explicit StandardHandleBuffer(DWORD which) : which_(which) {}
  ~StandardHandleBuffer() override { Flush(true); }
  StandardHandleBuffer(const StandardHandleBuffer&) = delete;
  StandardHandleBuffer& operator=(const StandardHandleBuffer&) = delete;

 protected:
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    pending_ += traits_type::to_char_type(ch);
    if (pending_.size() >= kChunk && !Flush(false)) return traits_type::eof();
    return ch;
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    pending_.append(text, static_cast<std::size_t>(count));
    if (pending_.size() >= kChunk && !Flush(false)) return 0;
    return count;
  }
  int sync() override { return Flush(false) ? 0 : -1; }

 private:
  bool Flush(bool all) {
    const std::size_t keep = all ? 0 : IncompleteUtf8Tail(pending_);
    const std::string_view text = std::string_view(pending_).substr(0, pending_.size() - keep);
    const bool written = text.empty() || Write(text);
    pending_.erase(0, pending_.size() - keep);
    return written;
  }

  bool Write(std::string_view text) const {
    const HANDLE handle = GetStdHandle(which_);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) return WriteToConsole(handle, WideFromUtf8(text));
    while (!text.empty()) {
      DWORD done = 0;
      const DWORD size = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 20));
      if (!WriteFile(handle, text.data(), size, &done, nullptr) || done == 0) return false;
      text.remove_prefix(done);
    }
    return true;
  }

  static bool WriteToConsole(HANDLE handle, std::wstring_view text) {
    while (!text.empty()) {
      std::size_t size = std::min(text.size(), kConsoleChunk);
      // Never split a surrogate pair between two calls.
      if (size < text.size() && text[size - 1] >= 0xD800 && text[size - 1] <= 0xDBFF) --size;
      DWORD done = 0;
      if (!WriteConsoleW(handle, text.data(), static_cast<DWORD>(size), &done, nullptr) || done == 0) return false;
      text.remove_prefix(done);
    }
    return true;
  }

  DWORD which_;
  std::string pending_;
};

}  // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) arguments.push_back(Utf8FromWide(wide[i]));
    LocalFree(wide);
    return arguments;
  }
  return std::vector<std::string>(argv, argv + argc);
}

std::ostream& TextOutput() {
  static StandardHandleBuffer buffer(STD_OUTPUT_HANDLE);
  static std::ostream stream(&buffer);
  return stream;
}

std::ostream& TextErrors() {
  static StandardHandleBuffer buffer(STD_ERROR_HANDLE);
  static std::ostream stream(&buffer);
  // As std::cerr: every message is out before the program goes on.
  static const bool unbuffered = (stream.setf(std::ios::unitbuf), true);
  (void)unbuffered;
  return stream;
}

}  // namespace tarnwick::net
