/*
 * Supplies the host implementations behind bootp::RelationFiles: a size-capped read that refuses
 * links and anything that is not a regular file, the settings module's replace reused as is, and
 * an append that first creates any missing folders. Read reports kMissing, kFailed with a reason,
 * or kOk with the bytes; Append reports its errors as std::error_code.
 */
#include "ui/relation_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <system_error>

#include "settings/settings_files.h"

namespace tarnwick::ui {

namespace {

QString PathText(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

bootp::RelationFiles::Contents Read(const std::filesystem::path& path, std::size_t maxBytes) {
  using Read = bootp::RelationFiles::Read;
  const QFileInfo info(PathText(path));
  // A dangling link reports exists() false but isSymLink() true, so it falls through and is
  // refused below instead of being counted as missing.
  if (!info.exists() && !info.isSymLink()) return {Read::kMissing, {}, {}};
  // Our own files are regular files; a link or a FIFO there is not one of them.
  if (info.isSymLink() || !info.isFile()) return {Read::kFailed, {}, "not a regular file"};
  if (static_cast<std::size_t>(info.size()) > maxBytes) {
    // maxBytes / 1024 rounds down, so a 1500-byte cap reads "larger than 1 KiB".
    return {Read::kFailed, {}, "larger than " + std::to_string(maxBytes / 1024) + " KiB"};
  }
  QFile file(info.filePath());
  if (!file.open(QIODevice::ReadOnly)) return {Read::kFailed, {}, file.errorString().toStdString()};
  // One byte past the cap is asked for, so a file that grew after the size check is caught: with
  // maxBytes 1024, a read returning 1025 bytes fails.
  const QByteArray bytes = file.read(static_cast<qint64>(maxBytes) + 1);
  if (file.error() != QFileDevice::NoError) return {Read::kFailed, {}, file.errorString().toStdString()};
  if (static_cast<std::size_t>(bytes.size()) > maxBytes) return {Read::kFailed, {}, "it grew while being read"};
  return {Read::kOk, bytes.toStdString(), {}};
}

std::error_code Append(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code ec;
  if (path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return ec;
  }
  QFile file(PathText(path));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return std::make_error_code(std::errc::io_error);
  const auto size = static_cast<qint64>(bytes.size());
  if (file.write(bytes.data(), size) != size || !file.flush()) return std::make_error_code(std::errc::io_error);
  return {};
}

}  // namespace

// The byte cap is bound into the read lambda, so callers pass only a path.
bootp::RelationFiles HostRelationFiles(std::size_t maxBytes) {
  return bootp::RelationFiles{
      [maxBytes](const std::filesystem::path& path) { return Read(path, maxBytes); },
      // The settings file's own replace: temporary in the same folder, fsync, rename.
      settings::HostSettingsFiles().replace,
      Append,
  };
}

}  // namespace tarnwick::ui
