// ParseMac on arbitrary text, checked against strtol itself: the parse is
// defined as six strtol(..., 16) conversions, so any difference is a fault.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "wire/bootp_message.h"

namespace {

using tarnwick::wire::MacAddress;

// Matches the C locale's isspace set: space, plus tab, newline, vertical tab, form feed and
// carriage return (9 to 13).
bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The reference: the same steps over a NUL-terminated copy with the C library's strtol.
bool ReferenceParseMac(const std::string& text, MacAddress& out, int length) {
  // Lengths under 6 are refused before any reading, even for text that would parse.
  if (length < 6) return false;
  // c_str supplies the terminator strtol needs, so an embedded NUL in the fuzz data ends the parse
  // there.
  const char* p = text.c_str();
  while (IsCSpace(*p)) ++p;
  for (std::size_t group = 0; group < out.size(); ++group) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(p, &end, 16);
    // strtol also takes leading spaces, a sign and a "0x" prefix, so " 0x1f" gives 31; anything
    // above 255 is refused.
    if (end == p || value < 0 || value > 255) return false;
    const bool last = group + 1 == out.size();
    // Every group but the last must end at ':'; the last may end at the terminator or at
    // whitespace, so "1:2:3:4:5:6 junk" is accepted.
    if (*end != ':' && !(last && (*end == '\0' || IsCSpace(*end)))) return false;
    out[group] = static_cast<std::uint8_t>(value);
    if (last) break;
    p = end + 1;
  }
  return true;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "parse_mac: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnwick::wire;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const int length = static_cast<int>(size);

  MacAddress parsed{};
  const bool ok = ParseMac(text, parsed, length);
  MacAddress expected{};
  const bool expectedOk = ReferenceParseMac(text, expected, length);
  if (ok != expectedOk) Fail("result differs from strtol");
  if (ok && parsed != expected) Fail("bytes differ from strtol");

  // The length only decides the early refusal.
  for (int other : {-1, 0, 5, 6, 7, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()}) {
    MacAddress again{};
    const bool otherOk = ParseMac(text, again, other);
    if (other < 6 ? otherOk : (otherOk != ok || (ok && again != parsed))) Fail("length changed the result");
  }

  if (ok) {
    // Six two-digit groups and five colons make 17 characters.
    const std::string formatted = FormatMac(parsed);
    MacAddress back{};
    if (formatted.size() != 17 || !ParseMac(formatted, back) || back != parsed) Fail("format does not read back");
  }
  // Any six raw bytes, parsed or not, must survive formatting and parsing.
  if (size >= 6) {
    MacAddress raw{};
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = data[i];
    MacAddress back{};
    if (!ParseMac(FormatMac(raw), back) || back != raw) Fail("formatted bytes do not read back");
  }
  return 0;
}
