/*
 * Checks the three views of untrusted text. DisplayText escapes every control character, including
 * tab and line feed. TerminalText keeps tab and line feed but escapes the rest.
 * HoldsControlCharacter reports whether well-formed text contains a control. Bytes that are not
 * valid UTF-8 are escaped as \x pairs by both functions, yet they do not count as controls. The
 * second test checks how many trailing bytes form a multi-byte sequence that is started but not
 * finished.
 */
#include "net/display_text.h"
#include "net/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick::net {
namespace {

// One input with its expected result from each of the three functions.
struct Case {
  const char* label;
  std::string text;
  std::string display;   // DisplayText
  std::string terminal;  // TerminalText
  bool control;          // HoldsControlCharacter
};

TEST(DisplayText, EscapesEveryControlAndKeepsTheRest) {
  for (const Case& c : {
           Case{"plain", "eth0 - Intel I210", "eth0 - Intel I210", "eth0 - Intel I210", false},
           Case{"other scripts", "Pumpe \xC3\xBC \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x94\xA7",
                "Pumpe \xC3\xBC \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x94\xA7",
                "Pumpe \xC3\xBC \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x94\xA7", false},
           Case{"title and clear", "a\x1b]0;x\x07\x1b[2J", "a\\x1b]0;x\\x07\\x1b[2J", "a\\x1b]0;x\\x07\\x1b[2J", true},
           Case{"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7f", "a\\x00b\\x7f", true},
           Case{"line feed and tab", "a\tb\nc\r", "a\\x09b\\x0ac\\x0d", "a\tb\nc\\x0d", true},
           Case{"C1 CSI and NEL", "\xC2\x9B" "2J\xC2\x85", "\\u009b2J\\u0085", "\\u009b2J\\u0085", true},
           Case{"first C1 and the letter after the last", "\xC2\x80\xC2\xA0", "\\u0080\xC2\xA0", "\\u0080\xC2\xA0", true},
           Case{"bidi overrides", "\xE2\x80\xAA\xE2\x80\xAE", "\\u202a\\u202e", "\\u202a\\u202e", true},
           Case{"bidi isolates", "\xE2\x81\xA6\xE2\x81\xA9", "\\u2066\\u2069", "\\u2066\\u2069", true},
           Case{"neighbours of the bidi ranges", "\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
                "\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA", "\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
                false},
           // An 8-bit terminal takes a lone 0x9b for a CSI.
           Case{"stray bytes", "a\x9b" "b\xC3", "a\\x9bb\\xc3", "a\\x9bb\\xc3", false},
           Case{"overlong ESC", "\xC0\x9B", "\\xc0\\x9b", "\\xc0\\x9b", false},
       }) {
    // All three functions are checked on the same input, so a change to one escaping rule shows
    // where the views diverge.
    EXPECT_EQ(DisplayText(c.text), c.display) << c.label;
    EXPECT_EQ(TerminalText(c.text), c.terminal) << c.label;
    EXPECT_EQ(HoldsControlCharacter(c.text), c.control) << c.label;
  }
}

// Only a valid lead byte with too few continuation bytes counts. A complete sequence, a lone
// continuation byte, an invalid byte or an empty string all give 0.
TEST(DisplayText, IncompleteTailIsOnlyAStartedSequence) {
  struct Tail {
    std::string text;
    std::size_t tail;
  };
  // A two-byte lead alone gives 1, a three-byte lead with one continuation gives 2, and a
  // four-byte lead with two continuations gives 3.
  for (const Tail& t : {Tail{"", 0}, Tail{"abc", 0}, Tail{"a\xC2", 1}, Tail{"a\xC2\x9B", 0}, Tail{"a\xE2\x80", 2},
                        Tail{"a\xE2\x80\xAE", 0}, Tail{"a\xF0\x9F\x94", 3}, Tail{"a\xF0\x9F\x94\xA7", 0},
                        Tail{"a\x9B", 0}, Tail{"a\xFF", 0}}) {
    EXPECT_EQ(IncompleteUtf8Tail(t.text), t.tail) << DisplayText(t.text);
  }
}

}  // namespace
}  // namespace tarnwick::net
