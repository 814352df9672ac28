#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick::net {

// The one reader of UTF-8. Well-formed means: no overlong forms, no UTF-16
// surrogates, nothing past U+10FFFF, no sequence cut short.

struct CodePoint {
  std::uint32_t value = 0;
  std::size_t length = 0;  // 0: the byte at the start begins no well-formed sequence
};

// The code point at the start of a non-empty text.
CodePoint DecodeUtf8(std::string_view text);

bool IsValidUtf8(std::string_view text);

// The text with every byte that starts no well-formed sequence replaced by
// U+FFFD.
std::string ValidUtf8(std::string_view text);

// Appends the code point (below U+10000) as UTF-8.
void AppendUtf8(std::string& out, std::uint32_t code);

// How many bytes at the end of the text begin a UTF-8 sequence that is not
// complete yet (0 to 3): a writer keeps them until the rest arrives.
std::size_t IncompleteUtf8Tail(std::string_view text);

}  // namespace tarnwick::net
