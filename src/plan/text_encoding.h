#pragma once

#include <string>
#include <string_view>

namespace tarnwick::plan {

// Windows-1252 text as UTF-8: what a spreadsheet's plain "CSV" save writes on
// Western Windows. The five bytes the code page leaves undefined become the C1
// controls of the same value, as web browsers read them.
std::string Windows1252ToUtf8(std::string_view text);

// The UTF-8 byte order mark. A spreadsheet on Windows reads a CSV file in the
// ANSI code page unless the file begins with it (Korean names turn into
// mojibake). Our readers of CSV take it and drop it.
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// A CSV file for a spreadsheet (the plan and history exports): the mark, then
// `csv`. A server's configuration file never gets one (its reader would take
// the mark for part of its first word).
std::string CsvForSpreadsheet(std::string_view csv);

// `text` without a leading mark.
std::string_view WithoutByteOrderMark(std::string_view text);

}  // namespace tarnwick::plan
