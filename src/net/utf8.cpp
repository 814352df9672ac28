/*
 * Decodes, checks and repairs UTF-8. DecodeUtf8 reads one code point and returns length 0 for any
 * byte that starts no valid sequence. IsValidUtf8 and ValidUtf8 walk the text with it, and
 * IncompleteUtf8Tail measures a sequence cut off at the end of the text.
 */
#include "net/utf8.h"

namespace tarnwick::net {

CodePoint DecodeUtf8(std::string_view text) {
  // Reads the first byte without a size check, so the text must hold at least one byte.
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {lead, 1};
  std::size_t extra = 0;
  std::uint32_t code = 0;
  // Leads 0xC0 and 0xC1 are left out because they could only encode values below 0x80, which are
  // overlong forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, code = lead & 0x07;
  } else {
    return {};
  }
  // The text must hold the lead byte plus every continuation byte.
  if (text.size() <= extra) return {};
  for (std::size_t k = 1; k <= extra; ++k) {
    const auto next = static_cast<unsigned char>(text[k]);
    if ((next & 0xC0) != 0x80) return {};
    code = (code << 6) | (next & 0x3F);
  }
  // Rejects overlong three- and four-byte forms, surrogates and values above U+10FFFF. For
  // example, E0 80 80 decodes to 0, which is below 0x800, so it is refused.
  if ((extra == 2 && code < 0x800) || (extra == 3 && code < 0x10000) || (code >= 0xD800 && code <= 0xDFFF) ||
      code > 0x10FFFF) {
    return {};
  }
  return {code, extra + 1};
}

bool IsValidUtf8(std::string_view text) {
  while (!text.empty()) {
    const CodePoint point = DecodeUtf8(text);
    if (point.length == 0) return false;
    text.remove_prefix(point.length);
  }
  return true;
}

std::string ValidUtf8(std::string_view text) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
  std::string valid;
  valid.reserve(text.size());
  while (!text.empty()) {
    const CodePoint point = DecodeUtf8(text);
    if (point.length == 0) {
      valid.append(kReplacement);
      // Example: "A\xC3" followed by "B" becomes "A", U+FFFD, "B", because C3 is not followed by a
      // continuation byte.
      text.remove_prefix(1);  // one replacement per byte that starts no valid sequence
    } else {
      valid.append(text.substr(0, point.length));
      text.remove_prefix(point.length);
    }
  }
  return valid;
}

// Example: 0xE9 is below 0x800, so it becomes C3 A9.
void AppendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

std::size_t IncompleteUtf8Tail(std::string_view text) {
  // Look back over at most three continuation bytes for the lead byte.
  for (std::size_t back = 1; back <= 4 && back <= text.size(); ++back) {
    const auto byte = static_cast<unsigned char>(text[text.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;
    const std::size_t length = byte >= 0xF5 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    // A lead found `back` bytes from the end whose sequence needs more bytes is cut off. For
    // "\xE2\x82", E2 needs 3 bytes but only 2 are there, so the result is 2. A complete
    // "\xE2\x82\xAC" gives 0.
    return length > back ? back : 0;
  }
  return 0;
}

}  // namespace tarnwick::net
