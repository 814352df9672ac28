// The history file: what it keeps of each Write or automatic answer, how it
// reads back, and the export for a spreadsheet.

#include "plan/relation_history.h"
#include "plan/text_encoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "memory_relation_files.h"

namespace tarnwick::bootp {
namespace {

using testing::MemoryRelationFiles;

TEST(History, AppendsUnderOneHeaderAndReadsBack) {
  MemoryRelationFiles memory;
  const std::filesystem::path file = "/data/tarnwick/history.csv";
  const HistoryRecord written{"2026-12-16 09:41:07", "write", "00:1b:1c:0a:00:01", "192.168.77.50", "255.255.255.0",
                              "192.168.77.1",        "assigned"};
  const HistoryRecord failed{"2026-12-16 09:42:00",
                             "auto",
                             "00:1b:1c:0a:00:02",
                             "192.168.77.51",
                             "255.255.255.0",
                             "",
                             "failed: Assigning IP failed\n192.168.77.51 is held by 02:00:00:00:00:09, \"x\""};
  History history(file, memory.Files());
  ASSERT_EQ(history.Append(written), std::nullopt);
  History later(file, memory.Files());  // the next run of the program
  ASSERT_EQ(later.Append(failed), std::nullopt);

  const std::string& text = memory.files.at(file);
  EXPECT_EQ(text.rfind(std::string(kHistoryHeader) + "\n", 0), 0u);
  EXPECT_EQ(text.find(kHistoryHeader, 1), std::string::npos) << "one header";
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << "one line per record";

  HistoryReadResult read;
  ASSERT_EQ(later.Read(read), std::nullopt);
  HistoryRecord flat = failed;
  flat.result = "failed: Assigning IP failed; 192.168.77.51 is held by 02:00:00:00:00:09, \"x\"";
  EXPECT_EQ(read.records, (std::vector{written, flat}));
  EXPECT_EQ(read.skipped, 0u);
}

TEST(History, BrokenLinesArePassedOver) {
  const auto read = ReadHistory(std::string(kHistoryHeader) +
                                "\r\n2026-12-16 09:41:07,write,m,i,k,g,assigned\r\n"
                                "\n"
                                "2026-12-16 09:41:08,write,m,i,k\n"          // cut short
                                "2026-12-16 09:41:09,write,m,i,k,g,\"open\n"  // quote never closed
                                "a,b,c,d,e,f,\"g\"h\n");
  ASSERT_EQ(read.records.size(), 1u);
  EXPECT_EQ(read.records[0].result, "assigned");
  EXPECT_EQ(read.skipped, 3u);
}

// A hand-edited history (or a failure text) may start a cell with a formula
// sign: our file keeps it, the export for a spreadsheet makes it text.
TEST(History, ExportForASpreadsheetTurnsFormulaCellsIntoText) {
  const HistoryRecord record{"=HYPERLINK(\"http://x\",\"y\")", "+1", "-2", "@SUM(A1)", "\tz", "a=b", "failed: x"};
  EXPECT_EQ(HistoryLine(record), "\"=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\",+1,-2,@SUM(A1),\tz,a=b,failed: x\n");
  EXPECT_EQ(HistoryExportLine(record),
            "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\",'+1,'-2,'@SUM(A1),'\tz,a=b,failed: x\n");
  EXPECT_EQ(ReadHistory(HistoryExportLine(record)).records.at(0).source, "'+1");
  const HistoryRecord plain{"2026-12-16 09:41:07", "write", "00:1b:1c:0a:00:01", "192.168.77.50", "255.255.255.0",
                            "", "assigned"};
  EXPECT_EQ(HistoryExportLine(plain), HistoryLine(plain));
}

// The export begins with the UTF-8 mark for a spreadsheet; reading it back
// (or a spreadsheet's UTF-8 save of the file) passes over the mark.
TEST(History, AnExportWithItsMarkReadsBack) {
  const HistoryRecord record{"2026-12-16 09:41:07", "write", "00:1b:1c:0a:00:01", "192.168.77.50", "255.255.255.0",
                             "", "assigned"};
  const std::string text = CsvForSpreadsheet(std::string(kHistoryHeader) + "\n" + HistoryExportLine(record));
  const auto read = ReadHistory(text);
  EXPECT_EQ(read.records, std::vector<HistoryRecord>{record});
  EXPECT_EQ(read.skipped, 0u);
}

TEST(History, WriteFailureIsReported) {
  MemoryRelationFiles memory;
  memory.writeError = std::make_error_code(std::errc::read_only_file_system);
  History history("/ro/history.csv", memory.Files());
  const auto reason = history.Append({"t", "write", "m", "i", "k", "", "assigned"});
  ASSERT_TRUE(reason.has_value());
  EXPECT_NE(reason->find("/ro/history.csv"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick::bootp
