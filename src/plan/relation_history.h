#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/host_files.h"

namespace tarnwick::plan {

// One Write, automatic answer or address source set, as the history file
// keeps it: every field as text, so that a line of an older or hand-edited
// file still shows.
struct HistoryRecord {
  std::string time;    // local, "2026-12-16 09:41:07"
  std::string source;  // "write", "auto", or "keep" (the dialog set an address source)
  std::string mac;
  std::string ip;
  std::string mask;
  std::string gateway;  // empty: no router
  std::string result;   // "assigned", FailedText (see plan/assign_failure.h), "stopped"...
  // What the device told of itself, as the client list showed it (control
  // characters escaped); empty in records of older files.
  std::string maker = {};  // of its MAC's prefix
  std::string hostName = {};
  std::string vendorClass = {};

  bool operator==(const HistoryRecord&) const = default;
};

// The maker, host name and vendor class of a device, as a record keeps them.
struct DeviceNames {
  std::string maker;
  std::string hostName;
  std::string vendorClass;
};

inline constexpr std::string_view kHistoryHeader = "time,source,mac,ip,mask,gateway,result,maker,host_name,vendor_class";
inline constexpr std::size_t kHistoryColumns = 10;
// Files written before the device's names were recorded: their header and
// their lines of seven fields still read.
inline constexpr std::string_view kHistoryHeaderWithoutNames = "time,source,mac,ip,mask,gateway,result";
inline constexpr std::size_t kHistoryColumnsWithoutNames = 7;

// The record's fields in file order.
std::array<std::string, kHistoryColumns> HistoryFields(const HistoryRecord& record);
// One LF-ended CSV line; a field with a comma, quote or line end is quoted
// and a line end inside becomes "; ", so a record stays on its line.
std::string HistoryLine(const HistoryRecord& record);
// The line as the History window exports it for a spreadsheet: a cell that
// starts with =, +, -, @ or a tab gets a leading ' so that it shows as text
// and is never taken for a formula. Our own files keep the text as it is.
std::string HistoryExportLine(const HistoryRecord& record);

struct HistoryReadResult {
  std::vector<HistoryRecord> records;
  std::size_t skipped = 0;  // lines that were no record (cut short by a crash, edited)
};
// Reads a history file; the header, blank lines and broken lines are passed over.
HistoryReadResult ReadHistory(std::string_view text);

// Where the history file moves once it is full: about 9,000 records, few
// enough for the History window to read and show at once.
inline constexpr std::size_t kHistoryRotateBytes = 1024 * 1024;
// Far above any real history; a larger file is left alone rather than read.
inline constexpr std::size_t kMaxHistoryBytes = 64 * 1024 * 1024;

// "history.1.csv" beside "history.csv": the records before the current file's.
std::filesystem::path OlderHistoryFile(const std::filesystem::path& file);

// The history file: records are only ever added at its end. A record that
// would take it past `rotateBytes` first moves it to OlderHistoryFile (in
// place of the one there) and starts a new one, so neither file grows past
// what the window reads; so does a file found larger than can be read.
class History {
 public:
  History(std::filesystem::path file, net::HostFiles files, std::size_t rotateBytes = kHistoryRotateBytes);

  // Why the record could not be added, or nothing.
  std::optional<std::string> Append(const HistoryRecord& record);
  // The records of both files, oldest first. A file that can't be read gives
  // its reason; what the other holds is read all the same.
  std::optional<std::string> Read(HistoryReadResult& result) const;
  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
  net::HostFiles files_;
  std::size_t rotateBytes_;
  std::optional<std::size_t> size_;  // the file's size as last known; looked up at the first record
  bool fresh_ = false;               // the file is new or empty: it gets the header first
};

}  // namespace tarnwick::plan
