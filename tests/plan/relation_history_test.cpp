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

#include "support/memory_host_files.h"

namespace tarnwick::plan {
namespace {

using testing::MemoryHostFiles;

TEST(History, AppendsUnderOneHeaderAndReadsBack) {
  MemoryHostFiles memory;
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
  EXPECT_EQ(HistoryLine(record), "\"=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\",+1,-2,@SUM(A1),\tz,a=b,failed: x,,,\n");
  EXPECT_EQ(HistoryExportLine(record),
            "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\",'+1,'-2,'@SUM(A1),'\tz,a=b,failed: x,,,\n");
  // A device names itself: its host name is no more trusted than a hand edit.
  HistoryRecord named = record;
  named.hostName = "=cmd|' /C calc'!A0";
  EXPECT_EQ(HistoryExportLine(named).substr(HistoryExportLine(named).rfind(",,")), ",,'=cmd|' /C calc'!A0,\n");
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

// What the device told of itself goes in three columns at the end, and
// reads back with commas and quotes.
TEST(History, KeepsTheDevicesMakerHostNameAndVendorClass) {
  HistoryRecord record{"2026-12-16 09:41:07", "write", "00:30:de:0a:00:07", "192.168.77.50", "255.255.255.0",
                       "", "assigned", "WAGO Kontakttechnik GmbH", "press-7", "acme-plc, \"rev 2\""};
  EXPECT_EQ(HistoryLine(record),
            "2026-12-16 09:41:07,write,00:30:de:0a:00:07,192.168.77.50,255.255.255.0,,assigned,"
            "WAGO Kontakttechnik GmbH,press-7,\"acme-plc, \"\"rev 2\"\"\"\n");
  EXPECT_EQ(ReadHistory(std::string(kHistoryHeader) + "\n" + HistoryLine(record)).records,
            std::vector<HistoryRecord>{record});
}

// A file of an older program: its header and its seven-field lines still
// read, and new records appended under its header read beside them.
TEST(History, OlderFileWithoutTheNamesStillReadsAndTakesNewRecords) {
  MemoryHostFiles memory;
  const std::filesystem::path file = "/data/tarnwick/history.csv";
  memory.files[file] = std::string(kHistoryHeaderWithoutNames) +
                       "\n2026-12-15 08:00:00,write,00:1b:1c:0a:00:01,192.168.77.50,255.255.255.0,,assigned\n";
  History history(file, memory.Files());
  const HistoryRecord added{"2026-12-16 09:41:07", "auto", "00:30:de:0a:00:07", "192.168.77.51", "255.255.255.0",
                            "", "assigned", "WAGO Kontakttechnik GmbH", "press-7", "acme-plc"};
  ASSERT_EQ(history.Append(added), std::nullopt);
  EXPECT_EQ(memory.files.at(file).find(kHistoryHeader), std::string::npos) << "no second header";

  HistoryReadResult read;
  ASSERT_EQ(history.Read(read), std::nullopt);
  const HistoryRecord old{"2026-12-15 08:00:00", "write", "00:1b:1c:0a:00:01", "192.168.77.50", "255.255.255.0",
                          "", "assigned"};
  EXPECT_EQ(read.records, (std::vector{old, added}));
  EXPECT_EQ(read.skipped, 0u);
  // Eight or nine fields are no record of either kind.
  EXPECT_EQ(ReadHistory("t,s,m,i,k,g,r,x\nt,s,m,i,k,g,r,x,y\n").skipped, 2u);
}

HistoryRecord Numbered(int n) {
  return {"2026-12-16 09:41:07", "auto", "00:1b:1c:0a:00:01", "192.168.77." + std::to_string(n), "255.255.255.0", "",
          "released"};
}

// However many records come (a flood of them, say), neither file grows past
// what the window reads at once: the full file moves to history.1.csv, in
// place of the one there, and the records read back are the newest ones.
TEST(History, FullFileMovesToTheOlderNameAndBothReadBack) {
  MemoryHostFiles memory;
  const std::filesystem::path file = "/data/tarnwick/history.csv";
  const std::filesystem::path older = "/data/tarnwick/history.1.csv";
  EXPECT_EQ(OlderHistoryFile(file), older);
  const std::size_t lineSize = HistoryLine(Numbered(100)).size();
  const std::size_t limit = kHistoryHeader.size() + 1 + 4 * lineSize;  // the header and four records
  History history(file, memory.Files(), limit);
  for (int n = 100; n < 1100; ++n) ASSERT_EQ(history.Append(Numbered(n)), std::nullopt);

  EXPECT_LE(memory.files.at(file).size(), limit);
  EXPECT_LE(memory.files.at(older).size(), limit);
  for (const auto& path : {file, older}) {
    EXPECT_EQ(memory.files.at(path).rfind(std::string(kHistoryHeader) + "\n", 0), 0u) << path;
  }
  HistoryReadResult read;
  ASSERT_EQ(History(file, memory.Files(), limit).Read(read), std::nullopt);
  ASSERT_FALSE(read.records.empty());
  EXPECT_EQ(read.records.back(), Numbered(1099));
  for (std::size_t i = 1; i < read.records.size(); ++i) {
    EXPECT_EQ(std::stoi(read.records[i].ip.substr(11)), std::stoi(read.records[i - 1].ip.substr(11)) + 1)
        << "oldest first, none lost between the two files";
  }
  EXPECT_EQ(memory.files.size(), 2u) << "no third file";
}

// A history left too large to read (by an older program): the next record
// moves it aside, and the window opens with what can be read.
TEST(History, FileTooLargeToReadIsMovedAsideAtTheNextRecord) {
  MemoryHostFiles memory;
  const std::filesystem::path file = "/data/tarnwick/history.csv";
  memory.files[file] = std::string(kHistoryHeader) + "\n" + HistoryLine(Numbered(1));
  memory.readFailures[file] = net::ReadFailure::kTooLarge;
  History history(file, memory.Files());
  HistoryReadResult read;
  const auto problem = history.Read(read);
  ASSERT_TRUE(problem.has_value());
  EXPECT_EQ(*problem, file.string() + " can't be read: larger than 65536 KiB");

  ASSERT_EQ(history.Append(Numbered(2)), std::nullopt);
  EXPECT_EQ(memory.files.at(file), std::string(kHistoryHeader) + "\n" + HistoryLine(Numbered(2)));
  const auto stillTooLarge = history.Read(read);
  ASSERT_TRUE(stillTooLarge.has_value()) << "the old file is still too large to show";
  EXPECT_NE(stillTooLarge->find("history.1.csv"), std::string::npos);
  EXPECT_EQ(read.records, std::vector{Numbered(2)}) << "the window shows the new file all the same";
}

TEST(History, WriteFailureIsReported) {
  MemoryHostFiles memory;
  memory.writeError = std::make_error_code(std::errc::read_only_file_system);
  History history("/ro/history.csv", memory.Files());
  const auto reason = history.Append({"t", "write", "m", "i", "k", "", "assigned"});
  ASSERT_TRUE(reason.has_value());
  EXPECT_NE(reason->find("/ro/history.csv"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick::plan
