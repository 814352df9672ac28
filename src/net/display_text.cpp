#include "net/display_text.h"

#include <cstdint>
#include <cstdio>

namespace tarnwick::net {

namespace {

struct CodePoint {
  std::uint32_t value = 0;
  std::size_t length = 0;  // 0: the byte at the start is no part of valid UTF-8
};

// The code point at the start of a non-empty text.
CodePoint Decode(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {lead, 1};
  std::size_t extra = 0;
  std::uint32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, code = lead & 0x07;
  } else {
    return {};
  }
  if (text.size() <= extra) return {};
  for (std::size_t k = 1; k <= extra; ++k) {
    const auto next = static_cast<unsigned char>(text[k]);
    if ((next & 0xC0) != 0x80) return {};
    code = (code << 6) | (next & 0x3F);
  }
  // Overlong forms, UTF-16 surrogates and values past U+10FFFF.
  if ((extra == 2 && code < 0x800) || (extra == 3 && code < 0x10000) || (code >= 0xD800 && code <= 0xDFFF) ||
      code > 0x10FFFF) {
    return {};
  }
  return {code, extra + 1};
}

bool IsControl(std::uint32_t code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F) || (code >= 0x202A && code <= 0x202E) ||
         (code >= 0x2066 && code <= 0x2069);
}

std::string Escaped(std::string_view text, bool keepLayout) {
  std::string shown;
  shown.reserve(text.size());
  char escape[8];
  while (!text.empty()) {
    const CodePoint point = Decode(text);
    if (point.length == 0) {
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(static_cast<unsigned char>(text[0])));
      shown += escape;
      text.remove_prefix(1);
      continue;
    }
    const bool layout = point.value == '\n' || point.value == '\t';
    if (!IsControl(point.value) || (keepLayout && layout)) {
      shown.append(text.substr(0, point.length));
    } else if (point.value <= 0x7F) {
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(point.value));
      shown += escape;
    } else {
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(point.value));
      shown += escape;
    }
    text.remove_prefix(point.length);
  }
  return shown;
}

}  // namespace

bool HoldsControlCharacter(std::string_view text) {
  while (!text.empty()) {
    const CodePoint point = Decode(text);
    if (point.length > 0 && IsControl(point.value)) return true;
    text.remove_prefix(point.length > 0 ? point.length : 1);
  }
  return false;
}

std::string DisplayText(std::string_view text) { return Escaped(text, false); }

std::string TerminalText(std::string_view text) { return Escaped(text, true); }

std::size_t IncompleteUtf8Tail(std::string_view text) {
  // Look back over at most three continuation bytes for the lead byte.
  for (std::size_t back = 1; back <= 4 && back <= text.size(); ++back) {
    const auto byte = static_cast<unsigned char>(text[text.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;
    const std::size_t length = byte >= 0xF5 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

}  // namespace tarnwick::net
