/*
 * Adapts the host-files port to the relation list's file interface. Reads go through ReadHostFile
 * with a limit the caller chooses, and each read failure becomes a RelationFiles result with a
 * short reason. Replace, append and move pass the host functions through unchanged.
 */
#include "storage/host_relation_files.h"

#include <string>

#include "settings/host_files.h"

namespace tarnwick::storage {

namespace {

plan::RelationFiles::Contents Read(const std::filesystem::path& path, std::size_t maxBytes) {
  using Read = plan::RelationFiles::Read;
  using settings::ReadFailure;
  settings::FileContents contents = settings::ReadHostFile(path, maxBytes);
  switch (contents.failure) {
    case ReadFailure::kNone:
      return {Read::kOk, std::move(contents.bytes), {}};
    case ReadFailure::kMissing:
      return {Read::kMissing, {}, {}};
    case ReadFailure::kNotRegularFile:
      // Our own files are regular files; a link or a FIFO there is not one of them.
      return {Read::kFailed, {}, "not a regular file"};
    case ReadFailure::kTooLarge:
      // The limit is shown in whole KiB, rounded down: 65536 gives "larger than 64 KiB", and a
      // limit below 1024 shows as 0 KiB.
      return {Read::kTooLarge, {}, "larger than " + std::to_string(maxBytes / 1024) + " KiB"};
    case ReadFailure::kUnreadable:
      // kUnreadable leaves the switch and takes the shared failure below, as does any value
      // outside the enum.
      break;
  }
  return {Read::kFailed, {}, "no right to read it, or an I/O error"};
}

}  // namespace

plan::RelationFiles HostRelationFiles(std::size_t maxBytes) {
  return plan::RelationFiles{
      [maxBytes](const std::filesystem::path& path) { return Read(path, maxBytes); },
      settings::ReplaceHostFile,
      settings::AppendHostFile,
      settings::MoveHostFile,
  };
}

}  // namespace tarnwick::storage
