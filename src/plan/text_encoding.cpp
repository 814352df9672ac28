/*
 * Converts text for the plan's CSV files: Windows-1252 bytes become UTF-8 through the table for
 * the bytes 0x80 to 0x9F, and the UTF-8 byte order mark is put before a spreadsheet export or
 * taken off text before it is read.
 */
#include "plan/text_encoding.h"

#include <array>
#include <cstdint>

#include "net/utf8.h"

namespace tarnwick::plan {

namespace {

// Code points of the bytes 0x80 to 0x9F; the rest of the upper half is Latin-1.
constexpr std::array<std::uint16_t, 32> kHighControls{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

std::string Windows1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // A byte from 0x80 to 0x9F takes its code point from the table; any other byte is its own code
    // point, so 0xE9 is appended as two UTF-8 bytes.
    net::AppendUtf8(out, byte >= 0x80 && byte < 0xA0 ? kHighControls[byte - 0x80] : byte);
  }
  return out;
}

std::string CsvForSpreadsheet(std::string_view csv) {
  std::string text(kUtf8ByteOrderMark);
  text.append(csv);
  return text;
}

std::string_view WithoutByteOrderMark(std::string_view text) {
  // Only one leading mark is removed; text shorter than the mark is returned as it is.
  if (text.substr(0, kUtf8ByteOrderMark.size()) == kUtf8ByteOrderMark) text.remove_prefix(kUtf8ByteOrderMark.size());
  return text;
}

}  // namespace tarnwick::plan
