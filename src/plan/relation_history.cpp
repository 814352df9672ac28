/*
 * Writes and reads the assignment history, a CSV file with one HistoryRecord per line.
 * History::Append adds one line at a time, writing the header into a fresh file and moving the
 * file to its ".1" name once the next line would pass rotateBytes_. History::Read reads the older
 * file, then the current one, and joins their records in that order. HistoryLine and
 * HistoryExportLine share Line, which flattens and quotes the fields; ReadHistory splits lines
 * with SplitLine and counts the ones it cannot use.
 */
#include "plan/relation_history.h"

#include <iterator>
#include <utility>

#include "plan/text_encoding.h"

namespace tarnwick::plan {

namespace {

// Each line break becomes "; " and the field is quoted when it holds a comma, a quote or '#':
// "a\r\nb" gives a; b, and say "hi", ok gives "say ""hi"", ok".
std::string Field(std::string_view text) {
  std::string flat;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      // A CR followed by LF counts as one break, not two.
      if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n') ++i;
      flat += "; ";
    } else {
      flat += text[i];
    }
  }
  if (flat.find_first_of(",\"#") == std::string::npos) return flat;
  std::string quoted = "\"";
  for (char c : flat) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// The fields of one line, or nothing for a line that is no CSV record.
std::optional<std::vector<std::string>> SplitLine(std::string_view line) {
  // Starts with one empty field, so an empty line yields one field and "a," yields two.
  std::vector<std::string> fields(1);
  bool quoted = false;
  bool wasQuoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c != '"') {
        fields.back() += c;
      } else if (i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == '"' && fields.back().empty() && !wasQuoted) {
      quoted = wasQuoted = true;
    } else if (c == ',') {
      fields.emplace_back();
      wasQuoted = false;
    } else if (wasQuoted) {
      return std::nullopt;  // text after a closing quote
    } else {
      fields.back() += c;
    }
  }
  // An unclosed quote makes the line no record; fields can't span lines, because ReadHistory
  // splits at LF first.
  if (quoted) return std::nullopt;
  return fields;
}

}  // namespace

std::array<std::string, kHistoryColumns> HistoryFields(const HistoryRecord& r) {
  return {r.time, r.source, r.mac, r.ip, r.mask, r.gateway, r.result, r.maker, r.hostName, r.vendorClass};
}

namespace {

std::string Line(const HistoryRecord& record, bool forSpreadsheet) {
  const auto fields = HistoryFields(record);
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += ',';
    const std::string& field = fields[i];
    // For an export, a field starting with =, +, -, @ or a tab gets a leading apostrophe so a
    // spreadsheet takes it as text: "-5" becomes "'-5".
    const bool formula = !field.empty() && std::string_view("=+-@\t").find(field.front()) != std::string_view::npos;
    line += Field(forSpreadsheet && formula ? "'" + field : field);
  }
  return line + "\n";
}

}  // namespace

std::string HistoryLine(const HistoryRecord& record) { return Line(record, false); }

std::string HistoryExportLine(const HistoryRecord& record) { return Line(record, true); }

HistoryReadResult ReadHistory(std::string_view text) {
  HistoryReadResult result;
  text = WithoutByteOrderMark(text);  // an export, or a spreadsheet's save of the file
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without LF is taken whole.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Header lines are skipped wherever they appear.
    if (line.empty() || line == kHistoryHeader || line == kHistoryHeaderWithoutNames) continue;
    auto fields = SplitLine(line);
    // Both the full column count and the shorter count are accepted; resize pads a shorter row
    // with empty fields.
    if (!fields || (fields->size() != kHistoryColumns && fields->size() != kHistoryColumnsWithoutNames)) {
      ++result.skipped;
      continue;
    }
    auto& f = *fields;
    f.resize(kHistoryColumns);
    result.records.push_back({f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9]});
  }
  return result;
}

std::filesystem::path OlderHistoryFile(const std::filesystem::path& file) {
  // "log/history.csv" gives "log/history.1.csv".
  return file.parent_path() / (file.stem().string() + ".1" + file.extension().string());
}

History::History(std::filesystem::path file, net::HostFiles files, std::size_t rotateBytes)
    : file_(std::move(file)), files_(std::move(files)), rotateBytes_(rotateBytes) {}

std::optional<std::string> History::Append(const HistoryRecord& record) {
  const std::string line = HistoryLine(record);
  // The size is unknown until the first Append, which reads the file once to learn its size and
  // whether it still needs a header.
  if (!size_) {
    const net::FileContents contents = files_.read(file_, kMaxHistoryBytes);
    fresh_ = contents.failure == net::ReadFailure::kMissing ||
             (contents.failure == net::ReadFailure::kNone && contents.bytes.empty());
    // A file too large to read (an older program's, or one filled from outside) goes at once.
    size_ = contents.failure == net::ReadFailure::kTooLarge ? rotateBytes_ : contents.bytes.size();
  }
  // A file of size 0 is never moved, even when a single line passes rotateBytes_.
  if (*size_ > 0 && *size_ + line.size() > rotateBytes_) {
    const std::filesystem::path older = OlderHistoryFile(file_);
    // When the move fails, nothing is appended and size_ keeps its value, so the next Append tries
    // the move again.
    if (const std::error_code ec = files_.move(file_, older)) {
      return "The history could not be moved to " + older.string() + ": " + ec.message();
    }
    size_ = 0;
    fresh_ = true;
  }
  // The header goes only into a missing, empty or just-moved file.
  const std::string bytes = (fresh_ ? std::string(kHistoryHeader) + "\n" : std::string()) + line;
  if (const std::error_code ec = files_.append(file_, bytes)) {
    return "The history could not be written to " + file_.string() + ": " + ec.message();
  }
  *size_ += bytes.size();
  fresh_ = false;
  return std::nullopt;
}

std::optional<std::string> History::Read(HistoryReadResult& result) const {
  result = {};
  std::optional<std::string> problem;
  // The older file comes first, so the records run oldest first.
  for (const std::filesystem::path& file : {OlderHistoryFile(file_), file_}) {
    const net::FileContents contents = files_.read(file, kMaxHistoryBytes);
    if (contents.failure == net::ReadFailure::kNone) {
      HistoryReadResult read = ReadHistory(contents.bytes);
      result.records.insert(result.records.end(), std::make_move_iterator(read.records.begin()),
                            std::make_move_iterator(read.records.end()));
      result.skipped += read.skipped;
    } else if (contents.failure != net::ReadFailure::kMissing) {
      // Only the last unreadable file's reason is kept, and the records from a file that could be
      // read are still returned.
      problem = file.string() + " can't be read: " + net::DescribeReadFailure(contents.failure, kMaxHistoryBytes);
    }
  }
  return problem;
}

}  // namespace tarnwick::plan
