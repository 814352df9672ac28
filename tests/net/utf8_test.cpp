#include "net/utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "net/display_text.h"

namespace tarnwick::net {
namespace {

// The one decoder behind the escaping of shown text, the adapter names made
// valid and the plan's check: each edge of well-formedness once.
TEST(Utf8, DecodesWellFormedSequencesAndRefusesTheRest) {
  struct Case {
    std::string text;
    std::uint32_t value;
    std::size_t length;
  };
  for (const Case& c : {
           Case{"A", 'A', 1},
           Case{"\x7F", 0x7F, 1},
           Case{"\xC2\x80", 0x80, 2},             // lowest two-byte
           Case{"\xDF\xBF", 0x7FF, 2},
           Case{"\xE0\xA0\x80", 0x800, 3},        // lowest three-byte
           Case{"\xED\x9F\xBF", 0xD7FF, 3},       // just below the surrogates
           Case{"\xEE\x80\x80", 0xE000, 3},       // just above them
           Case{"\xF0\x90\x80\x80", 0x10000, 4},  // lowest four-byte
           Case{"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
           Case{"\xC3\xA9rest", 0xE9, 2},          // only the first code point
           Case{"\x80", 0, 0},                     // lone continuation
           Case{"\xC0\xAF", 0, 0},                 // overlong, two bytes
           Case{"\xC1\xBF", 0, 0},
           Case{"\xE0\x9F\xBF", 0, 0},             // overlong, three bytes
           Case{"\xF0\x8F\xBF\xBF", 0, 0},         // overlong, four bytes
           Case{"\xED\xA0\x80", 0, 0},             // surrogate
           Case{"\xED\xBF\xBF", 0, 0},
           Case{"\xF4\x90\x80\x80", 0, 0},         // above U+10FFFF
           Case{"\xF5\x80\x80\x80", 0, 0},
           Case{"\xFF", 0, 0},
           Case{"\xE2\x82", 0, 0},                 // cut short
           Case{"\xE2\x41\x82", 0, 0},             // not a continuation
       }) {
    const CodePoint point = DecodeUtf8(c.text);
    EXPECT_EQ(point.length, c.length) << DisplayText(c.text);
    if (c.length != 0) {
      EXPECT_EQ(point.value, c.value) << DisplayText(c.text);
    }
    EXPECT_EQ(IsValidUtf8(c.text), c.length != 0) << DisplayText(c.text);
  }
}

TEST(Utf8, AppendWritesWhatDecodeReads) {
  for (const std::uint32_t code : {0x41u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0x20ACu, 0xFFFDu}) {
    std::string text;
    AppendUtf8(text, code);
    const CodePoint point = DecodeUtf8(text);
    EXPECT_EQ(point.value, code);
    EXPECT_EQ(point.length, text.size());
  }
}

}  // namespace
}  // namespace tarnwick::net
