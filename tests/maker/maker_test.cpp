/*
 * Checks the lookup from a MAC address to its registry assignee in two ways. The first uses the
 * registry compiled into the build, through sample addresses and through the sorted layout of its
 * tables. The second uses a small generated fixture registry whose lines exercise the generator's
 * CSV reading. A table holds levels by prefix width. Each level splits prefixes into ascending
 * high parts, and each high part owns a run of ascending low parts with one name per low part. The
 * tests walk that layout directly as well as through MakerOf, FindAssignee and FindNameNumber.
 */
#include "maker/maker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/display_text.h"

namespace tarnwick::maker {

// Generated from tests/maker/fixture/registry.csv.
const MakerTable& FixtureRegistry();

namespace {

using Mac = std::array<std::uint8_t, 6>;

// One lookup: the address and the expected name, or nullopt when no assignee is expected.
struct Case {
  const char* label;
  Mac mac;
  std::optional<std::string_view> maker;
};

// Puts a found name in quotes and shows absence as the word nothing. A failed EXPECT_EQ then
// prints both sides readably, and an empty name can never pass for a missing one.
std::string Shown(const std::optional<std::string>& maker) {
  return maker ? "\"" + *maker + "\"" : "nothing";
}

// Cases taken from the registry the build compiles in (Debian 12's
// ieee-data 20220827.1).
TEST(MakerOf, NamesTheRegistrysMakerOfTheLongestAssignedPrefix) {
  // Covers each block size, plus addresses inside a longer block's unassigned part, which fall
  // back to the enclosing 24-bit assignment.
  for (const Case& c : {
           Case{"MA-L", {0x00, 0x30, 0xDE, 0x12, 0x34, 0x56}, "WAGO Kontakttechnik GmbH"},
           Case{"MA-L, not ASCII", {0x00, 0x15, 0x7E, 0x00, 0x00, 0x01}, "Weidm\xC3\xBCller Interface GmbH & Co. KG"},
           Case{"MA-M", {0x44, 0xD5, 0xF2, 0xA7, 0x00, 0x01}, "SYS TEC electronic GmbH"},
           Case{"MA-M block's unassigned part: its MA-L", {0x44, 0xD5, 0xF2, 0xF0, 0x00, 0x01},
                "IEEE Registration Authority"},
           Case{"MA-S", {0x70, 0xB3, 0xD5, 0xF2, 0xF9, 0x99}, "TELEPLATFORMS"},
           Case{"MA-S block's unassigned part: its MA-L", {0x70, 0xB3, 0xD5, 0xF2, 0x00, 0x01},
                "IEEE Registration Authority"},
           Case{"IAB", {0x00, 0x50, 0xC2, 0x7D, 0x5A, 0xBC}, "DEUTA-WERKE GmbH"},
           Case{"no-break spaces made plain", {0x44, 0xB2, 0x95, 0x01, 0x02, 0x03}, "Sichuan AI-Link Technology Co., Ltd."},
           Case{"trailing tab dropped", {0x90, 0x12, 0x34, 0x01, 0x02, 0x03}, "Shenzhen YOUHUA Technology Co., Ltd"},
           Case{"one prefix, three assignees", {0x08, 0x00, 0x30, 0x01, 0x02, 0x03},
                "CERN / NETWORK RESEARCH CORPORATION / ROYAL MELBOURNE INST OF TECH"},
           Case{"locally administered", {0x02, 0x00, 0x00, 0x00, 0x00, 0x01}, "local (random)"},
           Case{"locally administered, random", {0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x01}, "local (random)"},
           Case{"locally administered over an early assignment", {0xAA, 0x00, 0x04, 0x00, 0x12, 0x34}, "local (random)"},
           Case{"unassigned prefix", {0x00, 0x08, 0x33, 0x00, 0x00, 0x01}, std::nullopt},
       }) {
    // The expected string_view is turned into an optional string so both sides go through Shown.
    EXPECT_EQ(Shown(MakerOf(c.mac)), Shown(c.maker ? std::optional<std::string>(*c.maker) : std::nullopt)) << c.label;
  }
}

// Checks a level's layout. The highs ascend strictly. The starts hold one more entry than the
// highs, beginning at 0 and ending at lows.size(), so starts[h] to starts[h+1] is the run of lows
// for high h. The names run parallel to the lows.
void ExpectAscending(const MakerLevel& level) {
  SCOPED_TRACE(testing::Message() << level.bits << " bits");
  // adjacent_find with greater_equal stops at the first pair where a >= b, so finding none means
  // strictly ascending, with no duplicates.
  EXPECT_TRUE(std::adjacent_find(level.highs.begin(), level.highs.end(), std::greater_equal<>()) == level.highs.end());
  ASSERT_EQ(level.starts.size(), level.highs.size() + 1);
  EXPECT_EQ(level.starts.front(), 0u);
  EXPECT_EQ(level.starts.back(), level.lows.size());
  EXPECT_EQ(level.names.size(), level.lows.size());
  for (std::size_t h = 0; h < level.highs.size(); ++h) {
    // An empty run would leave a high part with no prefix, and the lookup could land on it.
    ASSERT_LT(level.starts[h], level.starts[h + 1]) << "every high part has a low part";
    const auto first = level.lows.begin() + level.starts[h];
    const auto last = level.lows.begin() + level.starts[h + 1];
    EXPECT_TRUE(std::adjacent_find(first, last, std::greater_equal<>()) == last) << "the lookup searches these in halves";
    // The run ascends, so its last low is its largest; checking that one keeps every low within 12
    // bits, the width the high part is shifted by.
    EXPECT_LT(*(last - 1), 0x1000u);
  }
}

TEST(IeeeRegistry, IsSortedAndFull) {
  const MakerTable& table = IeeeRegistry();
  for (const MakerLevel& level : table.levels) ExpectAscending(level);
  // Levels are expected longest prefix first: 36, then 28, then 24 bits.
  EXPECT_EQ(table.levels[0].bits, 36u);
  EXPECT_EQ(table.levels[1].bits, 28u);
  EXPECT_EQ(table.levels[2].bits, 24u);
  // A registry that shrank to a fraction was read wrong.
  EXPECT_GT(table.levels[0].lows.size(), 9000u);
  EXPECT_GT(table.levels[1].lows.size(), 4000u);
  EXPECT_GT(table.levels[2].lows.size(), 30000u);
}

// Each prefix, looked up at its first address: a name, valid UTF-8 without
// control characters, tidy at both ends.
TEST(IeeeRegistry, EveryPrefixHasATidyName) {
  const MakerTable& table = IeeeRegistry();
  for (const MakerLevel& level : table.levels) {
    for (std::size_t h = 0; h < level.highs.size(); ++h) {
      for (std::size_t i = level.starts[h]; i < level.starts[h + 1]; ++i) {
        // Joins high and low into a `bits`-wide prefix and shifts it to the top of 48 bits,
        // leaving the rest zero. That gives the prefix's first address. Example with 24 bits: high
        // 0x001, low 0x234 gives 0x001234, shifted by 24 to 0x001234000000.
        const std::uint64_t address = (std::uint64_t{level.highs[h]} << 12 | level.lows[i]) << (48 - level.bits);
        Mac mac{};
        // Octet 0 takes bits 47 to 40 and octet 5 takes bits 7 to 0, so the first octet is the
        // most significant.
        for (int octet = 0; octet < 6; ++octet) mac[octet] = static_cast<std::uint8_t>(address >> (40 - 8 * octet));
        const auto name = FindAssignee(table, mac);
        ASSERT_TRUE(name.has_value()) << std::hex << address;
        ASSERT_FALSE(name->empty()) << std::hex << address;
        // DisplayText leaves text unchanged only when nothing in it needs escaping.
        EXPECT_EQ(net::DisplayText(*name), *name) << "shows as the registry wrote it";
        EXPECT_NE(name->front(), ' ') << *name;
        EXPECT_NE(name->back(), ' ') << *name;
      }
    }
  }
}

TEST(IeeeRegistry, DateIsADay) {
  const std::string_view date = RegistryDate();
  // The expected shape is ten characters: digits, with dashes at positions 4 and 7.
  ASSERT_EQ(date.size(), 10u) << date;
  for (std::size_t i = 0; i < date.size(); ++i) {
    if (i == 4 || i == 7) {
      EXPECT_EQ(date[i], '-') << date;
    } else {
      EXPECT_TRUE(date[i] >= '0' && date[i] <= '9') << date;
    }
  }
  // string_view compares byte by byte, which for this fixed shape orders by date.
  EXPECT_GE(date, "2022-08-27") << "not older than Debian 12's registry";
}

// The generator over tests/maker/fixture/registry.csv: CRLF and LF lines, a
// byte order mark, quoted fields with commas, quotes and line breaks, a line
// in Windows-1252, a blank line, and a last line without a line break.
TEST(MakerTableGenerator, ReadsTheRegistrysOddLines) {
  // Each label names the fixture line's oddity or the prefix overlap being tested. The locally
  // administered case is answered by MakerOf itself.
  for (const Case& c : {
           Case{"plain", {0x00, 0xA0, 0xB1, 0xF0, 0x00, 0x01}, "Plain Maker Ltd"},
           Case{"quoted, with commas", {0x00, 0xA0, 0xB2, 0x00, 0x00, 0x01}, "Comma, Maker, Inc."},
           Case{"doubled quotes, small hex digits", {0x00, 0xA0, 0xB3, 0x00, 0x00, 0x01}, "Quote \"Q\" GmbH"},
           Case{"tabs and wide spaces", {0x00, 0xA0, 0xB4, 0x00, 0x00, 0x01}, "Spaced Out Name"},
           Case{"after an address with line breaks", {0x00, 0xA0, 0xB5, 0x00, 0x00, 0x01}, "Multi Line Address Co"},
           Case{"Windows-1252 line", {0x00, 0xA0, 0xB6, 0x00, 0x00, 0x01}, "Caf\xC3\xA9 Latin SARL"},
           Case{"UTF-8 line in the same file", {0x00, 0xA0, 0xBB, 0x00, 0x00, 0x01}, "\xC3\x9C" "ber Ger\xC3\xA4te GmbH"},
           Case{"zero-width, override and control dropped", {0x00, 0xA0, 0xB7, 0x00, 0x00, 0x01}, "ZeroWidth AG"},
           Case{"one prefix, two assignees", {0x00, 0xA0, 0xB8, 0x00, 0x00, 0x01}, "First Owner / Second Owner"},
           Case{"LF line", {0x00, 0xA0, 0xB9, 0x00, 0x00, 0x01}, "Plain Maker Ltd"},
           Case{"empty name", {0x00, 0xA0, 0xBA, 0x00, 0x00, 0x01}, std::nullopt},
           Case{"last line", {0xFC, 0xFF, 0xFF, 0x00, 0x00, 0x01}, "Last Line Without Break"},
           Case{"28 bits over 24", {0x00, 0xA0, 0xB1, 0xC0, 0x00, 0x01}, "Medium Block Maker"},
           Case{"36 bits over 28", {0x00, 0xA0, 0xB1, 0xC5, 0xD0, 0x01}, "Small Block Maker"},
           Case{"28 bits beside the 36", {0x00, 0xA0, 0xB1, 0xC5, 0xE0, 0x01}, "Medium Block Maker"},
           Case{"IAB and MA-S alike", {0x00, 0xA0, 0xB2, 0x12, 0x3F, 0xFF}, "Old Block Maker"},
           Case{"36 bits, next block", {0x00, 0xA0, 0xB2, 0x12, 0x40, 0x00}, "Comma, Maker, Inc."},
           Case{"common words, first", {0x00, 0xA1, 0x00, 0x00, 0x00, 0x01}, "Alpha Bravo Werke"},
           Case{"common words, last", {0x00, 0xA1, 0x17, 0x00, 0x00, 0x01}, "Xray Alpha Werke"},
           Case{"common words", {0x00, 0xA1, 0x0C, 0x00, 0x00, 0x01}, "Mike November Werke"},
           Case{"locally administered", {0x02, 0xA0, 0xB1, 0x00, 0x00, 0x01}, "local (random)"},
           Case{"unassigned, below the first", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, std::nullopt},
           Case{"unassigned, between", {0x00, 0xA0, 0xBC, 0x00, 0x00, 0x01}, std::nullopt},
           Case{"unassigned, above the last", {0xFD, 0x00, 0x00, 0x00, 0x00, 0x00}, std::nullopt},
       }) {
    EXPECT_EQ(Shown(MakerOf(FixtureRegistry(), c.mac)), Shown(c.maker ? std::optional<std::string>(*c.maker) : std::nullopt))
        << c.label;
  }
  // The generator carries the fixture's date into the table unchanged.
  EXPECT_EQ(FixtureRegistry().date, "2022-08-27");
  // So that the cases above read names past a block's first and words
  // written with one byte and with two.
  EXPECT_GT(FixtureRegistry().nameBlocks.size(), 1u);
  EXPECT_GT(FixtureRegistry().wordStarts.size(), 16u + 1u);
}

TEST(MakerTableGenerator, LeavesOutTheLocallyAdministeredAndKeepsEachNameOnce) {
  const MakerTable& table = FixtureRegistry();
  // The generator drops such lines, so the table alone finds nothing, while MakerOf still answers
  // "local (random)".
  EXPECT_EQ(FindAssignee(table, {0x02, 0xA0, 0xB1, 0x00, 0x00, 0x01}), std::nullopt)
      << "never reached: the lookup answers such an address before the table";
  // The plain line and the LF line carry the same name; they must share one name number.
  const auto first = FindNameNumber(table, {0x00, 0xA0, 0xB1, 0x00, 0x00, 0x01});
  const auto again = FindNameNumber(table, {0x00, 0xA0, 0xB9, 0x00, 0x00, 0x01});
  ASSERT_TRUE(first && again);
  EXPECT_EQ(*first, *again) << "one copy of a name";
  // Level 0 holds the 36-bit prefixes.
  EXPECT_EQ(table.levels[0].lows.size(), 2u) << "the IAB and MA-S lines of one block are one entry";
}

}  // namespace
}  // namespace tarnwick::maker
