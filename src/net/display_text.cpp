/*
 * Finds and escapes control characters in UTF-8 text. Escaped walks the text one decoded code
 * point at a time, copying ordinary characters byte for byte and writing the rest as escapes.
 * DisplayText and TerminalText differ only in whether line feeds and tabs are kept.
 */
#include "net/display_text.h"

#include <cstdint>
#include <cstdio>

#include "net/utf8.h"

namespace tarnwick::net {

namespace {

bool IsControl(std::uint32_t code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F) || (code >= 0x202A && code <= 0x202E) ||
         (code >= 0x2066 && code <= 0x2069);
}

std::string Escaped(std::string_view text, bool keepLayout) {
  std::string shown;
  shown.reserve(text.size());
  char escape[8];
  while (!text.empty()) {
    const CodePoint point = DecodeUtf8(text);
    // A length of 0 means no valid sequence starts here, so only that one byte is escaped and
    // skipped, e.g. byte 0xFF gives "\xff". Decoding then resumes at the next byte.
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
    const CodePoint point = DecodeUtf8(text);
    if (point.length > 0 && IsControl(point.value)) return true;
    // Invalid bytes are skipped here, not counted as control characters, whereas Escaped writes
    // them out as escapes.
    text.remove_prefix(point.length > 0 ? point.length : 1);
  }
  return false;
}

std::string DisplayText(std::string_view text) { return Escaped(text, false); }

std::string TerminalText(std::string_view text) { return Escaped(text, true); }

}  // namespace tarnwick::net
