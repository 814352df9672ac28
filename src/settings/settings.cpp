/*
 * Locates the settings file and reads and writes its keys with SimpleIni. The file sits in the
 * executable's own folder when that folder is not a system or Program Files one; otherwise it
 * comes from APPDATA on Windows, or from XDG_CONFIG_HOME or the home folder elsewhere. An empty
 * path means no location was found. Loads start from defaults and take each stored value, cut to
 * 254 characters where ReadValue is used. Saves go through UpdateSettings, which reads the whole
 * file, changes only the given keys and replaces the file, refusing to write over a file it could
 * not read.
 */
#include "settings/settings.h"

// Plain char strings only, and the implementation from the header itself, so
// neither the converter nor the shared library (and its ICU) is needed.
#define SI_IMPLEMENTATION
#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace tarnwick::settings {

namespace {

using net::FileContents;
using net::ReadFailure;

// One "%d" of scanf: optional blanks, optional sign, decimal digits.
bool ScanInt(std::string_view text, std::size_t& pos, int& value) {
  while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r'))) ++pos;
  // On failure pos has still moved past the blanks; on success it ends just after the last digit.
  std::size_t i = pos;
  if (i < text.size() && text[i] == '+') ++i;  // from_chars takes '-' but not '+'
  long long v = 0;
  const auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), v);
  if (end == text.data() + i) return false;
  // An out-of-range number saturates by its sign: "99999999999" gives INT_MAX and "-99999999999"
  // gives INT_MIN.
  if (ec == std::errc::result_out_of_range) v = (i < text.size() && text[i] == '-') ? INT_MIN : INT_MAX;
  // A value that fits a long long but not an int is clamped too: "3000000000" gives INT_MAX.
  value = static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
  pos = static_cast<std::size_t>(end - text.data());
  return true;
}

// Values are taken up to 254 characters, as a 255-character buffer holds.
constexpr std::size_t kMaxValueLength = 254;

// Texts from the environment are UTF-8; a path made from a plain string would
// take the Windows code page instead.
std::filesystem::path PathFromUtf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string LowerAscii(const std::filesystem::path& part) {
  std::string text = Utf8FromPath(part);
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Compares whole folder names after normalising, ignoring ASCII case. Dir may have more parts than
// top, but "Prog" never matches "Program Files", since names are not compared by prefix.
bool IsWithin(const std::filesystem::path& dir, const std::filesystem::path& top) {
  const std::filesystem::path d = dir.lexically_normal();
  const std::filesystem::path t = top.lexically_normal();
  auto di = d.begin();
  for (auto ti = t.begin(); ti != t.end(); ++ti, ++di) {
    if (ti->empty()) continue;  // the trailing separator of "C:\Program Files\"
    if (di == d.end() || LowerAscii(*di) != LowerAscii(*ti)) return false;
  }
  return true;
}

SettingsLocation ResolveWindowsSettingsLocation(SettingsLocation location, const SettingsEnvironment& env) {
  // The program's own folder is used only when it is absolute, lies outside every Program Files
  // folder, and the isOwnDir callback exists and accepts it.
  if (location.moduleDir.is_absolute() && !IsProgramFilesFolder(location.moduleDir, env) && env.isOwnDir &&
      env.isOwnDir(location.moduleDir)) {
    location.iniPath = location.moduleDir / kSettingsFileName;
    return location;
  }
  const std::filesystem::path appData = PathFromUtf8(env.getEnv("APPDATA"));
  // A missing or relative APPDATA leaves iniPath empty, so loads keep their defaults and saves
  // report failure.
  if (appData.is_absolute()) location.iniPath = appData / "Tarnwick" / kSettingsFileName;
  return location;
}

std::string ReadValue(const CSimpleIniA& ini, SettingsKey key, const std::string& fallback) {
  const char* value = ini.GetValue(key.section, key.name, nullptr);
  if (value == nullptr) return fallback;
  // Longer values are cut to kMaxValueLength, not refused.
  return std::string(value).substr(0, kMaxValueLength);
}

}  // namespace

std::string NextClientAddress(std::string_view serverIp) {
  int fields[4] = {0, 0, 0, 0};
  std::size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (pos >= serverIp.size() || serverIp[pos] != '.') break;
      ++pos;
    }
    if (!ScanInt(serverIp, pos, fields[i])) break;
  }
  // Widened first so that INT_MAX + 1 can't overflow; a negative field ends below 1 and becomes 1.
  int last = static_cast<int>((static_cast<long long>(fields[3]) + 1) % 255);
  if (last < 1) last = 1;
  // Four ints of any value with three dots take at most 47 characters plus the terminator, which
  // fits in 64.
  char text[64];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", fields[0], fields[1], fields[2], last);
  return text;
}

bool IsSystemFolder(const std::filesystem::path& dir) {
  const std::filesystem::path normal = dir.lexically_normal();
  auto part = normal.begin();
  // A path that does not start at the root "/", such as a relative one, is never a system folder.
  if (part == normal.end() || *part != "/") return false;
  if (++part == normal.end() || part->empty()) return true;  // the root itself
  const std::string top = part->string();
  // Only the first folder under the root is checked: "/usr/local/bin" and "/lib64" count, while
  // "/home/x" does not.
  return top == "usr" || top == "bin" || top == "sbin" || top == "opt" || top == "etc" || top.starts_with("lib");
}

bool IsProgramFilesFolder(const std::filesystem::path& dir, const SettingsEnvironment& env) {
  // Any of the three variables may be unset or relative, and such a one is skipped.
  for (const char* name : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432"}) {
    const std::filesystem::path top = PathFromUtf8(env.getEnv(name));
    if (top.is_absolute() && IsWithin(dir, top)) return true;
  }
  return false;
}

SettingsLocation ResolveSettingsLocation(const std::filesystem::path& executable, const SettingsEnvironment& env) {
  SettingsLocation location;
  location.moduleDir = executable.parent_path();
  if (env.convention == FolderConvention::kWindows) return ResolveWindowsSettingsLocation(location, env);
  if (location.moduleDir.is_absolute() && !IsSystemFolder(location.moduleDir) && env.isOwnDir &&
      env.isOwnDir(location.moduleDir)) {
    location.iniPath = location.moduleDir / kSettingsFileName;
    return location;
  }
  std::filesystem::path config = env.getEnv("XDG_CONFIG_HOME");
  if (!config.is_absolute()) {  // a relative one is ignored, as the XDG rules say
    std::filesystem::path home = env.getEnv("HOME");
    // A HOME that is not absolute falls back to env.passwordHome when that callback is set.
    if (!home.is_absolute() && env.passwordHome) home = env.passwordHome();
    config = home.is_absolute() ? home / ".config" : std::filesystem::path();
  }
  // With neither an absolute config folder nor an absolute home, iniPath stays empty.
  if (!config.empty()) location.iniPath = config / "tarnwick" / kSettingsFileName;
  return location;
}

std::filesystem::path ResolveDataDirectory(const SettingsEnvironment& env) {
  if (env.convention == FolderConvention::kWindows) {
    const std::filesystem::path local = PathFromUtf8(env.getEnv("LOCALAPPDATA"));
    return local.is_absolute() ? local / "Tarnwick" : std::filesystem::path();
  }
  std::filesystem::path data = env.getEnv("XDG_DATA_HOME");
  if (!data.is_absolute()) {
    std::filesystem::path home = env.getEnv("HOME");
    if (!home.is_absolute() && env.passwordHome) home = env.passwordHome();
    data = home.is_absolute() ? home / ".local" / "share" : std::filesystem::path();
  }
  // An empty data path stays empty instead of becoming the relative "tarnwick".
  return data.empty() ? data : data / "tarnwick";
}

AddressSettings LoadSettings(const std::filesystem::path& iniPath, std::string_view serverIp,
                             const net::HostFiles& files) {
  const std::string next = NextClientAddress(serverIp);
  const std::string defaultGateway = next.substr(0, next.rfind('.') + 1) + "1";

  CSimpleIniA ini(/*isUtf8=*/true, /*multiKey=*/false, /*multiLine=*/false);
  if (!iniPath.empty()) {
    // A file that can't be had leaves every default.
    const FileContents file = files.read(iniPath, kMaxSettingsFileSize);
    if (file.failure == ReadFailure::kNone) ini.LoadData(file.bytes);
  }
  return AddressSettings{
      ReadValue(ini, kIpKey, next),
      ReadValue(ini, kSubnetKey, kDefaultSubnet),
      ReadValue(ini, kGatewayKey, defaultGateway),
  };
}

namespace {

// Reads the file as it is, changes it through `set`, and puts it back.
bool UpdateSettings(const std::filesystem::path& iniPath, const net::HostFiles& files,
                    const std::function<void(CSimpleIniA&)>& set) {
  if (iniPath.empty()) {
    std::fprintf(stderr, "Tarnwick: could not save settings: no absolute home or configuration directory\n");
    return false;
  }
  auto fail = [&](const char* what, const std::string& detail) {
    std::fprintf(stderr, "Tarnwick: could not save settings to %s: %s%s\n", Utf8FromPath(iniPath).c_str(), what, detail.c_str());
    return false;
  };

  CSimpleIniA ini(/*isUtf8=*/true, /*multiKey=*/false, /*multiLine=*/false);
  const FileContents existing = files.read(iniPath, kMaxSettingsFileSize);
  switch (existing.failure) {
    case ReadFailure::kNone:
      // A file that exists but does not parse is kept as it is, for the same reason as an
      // unreadable one.
      if (ini.LoadData(existing.bytes) < 0) return fail("the existing file can't be read", "");
      break;
    case ReadFailure::kMissing:
    case ReadFailure::kNotRegularFile:  // no settings of ours in a link or a FIFO: replaced
      break;
    case ReadFailure::kTooLarge:
    case ReadFailure::kUnreadable:
      // Never replace a file we could not read: its other sections would be lost.
      return fail("the existing file can't be read", "");
  }
  ini.SetSpaces(false);  // "IP=192.168.0.6", as Windows writes it
  set(ini);

  std::string bytes;
  if (ini.Save(bytes, /*addSignature=*/false) < 0) return fail("writing failed", "");
  // The error's message ends the stderr line, and the save reports false.
  if (const std::error_code ec = files.replace(iniPath, bytes)) return fail("", ec.message());
  return true;
}

void Set(CSimpleIniA& ini, SettingsKey key, const std::string& value) {
  ini.SetValue(key.section, key.name, value.c_str());
}

// The value of `key`; none when the file is absent, can't be read, or has no
// such key.
std::optional<std::string> StoredValue(const std::filesystem::path& iniPath, const net::HostFiles& files,
                                       SettingsKey key) {
  if (iniPath.empty()) return std::nullopt;
  const FileContents file = files.read(iniPath, kMaxSettingsFileSize);
  if (file.failure != ReadFailure::kNone) return std::nullopt;
  CSimpleIniA ini(/*isUtf8=*/true, /*multiKey=*/false, /*multiLine=*/false);
  if (ini.LoadData(file.bytes) < 0) return std::nullopt;
  // Unlike ReadValue, this value is not cut to kMaxValueLength.
  const char* value = ini.GetValue(key.section, key.name, nullptr);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

bool SaveSettings(const std::filesystem::path& iniPath, const AddressSettings& values, const net::HostFiles& files) {
  return UpdateSettings(iniPath, files, [&values](CSimpleIniA& ini) {
    Set(ini, kIpKey, values.ip);
    Set(ini, kSubnetKey, values.subnet);
    Set(ini, kGatewayKey, values.gateway);
  });
}

bool LoadAutoAnswer(const std::filesystem::path& iniPath, const net::HostFiles& files) {
  // Only exactly "1" turns auto answering on; "0", "yes", an absent key or an unreadable file all
  // read as off.
  return StoredValue(iniPath, files, kAutoAnswerKey) == "1";
}

bool SaveAutoAnswer(const std::filesystem::path& iniPath, bool on, const net::HostFiles& files) {
  return UpdateSettings(iniPath, files,
                        [on](CSimpleIniA& ini) { Set(ini, kAutoAnswerKey, on ? "1" : "0"); });
}

std::vector<std::string> LoadIncludedAdapters(const std::filesystem::path& iniPath, const net::HostFiles& files) {
  std::vector<std::string> names;
  const std::string stored = StoredValue(iniPath, files, kIncludedAdaptersKey).value_or("");
  const std::string_view list = stored;
  std::size_t start = 0;
  // Using <= also reads the text after the last ';', and an empty stored value yields no names.
  // For example, " eth0; ;wlan0" gives "eth0" and "wlan0".
  while (start <= list.size()) {
    const std::size_t end = std::min(list.find(';', start), list.size());
    std::string_view name = list.substr(start, end - start);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    if (!name.empty()) names.emplace_back(name);
    start = end + 1;
  }
  return names;
}

WriteDefaults LoadWriteDefaults(const std::filesystem::path& iniPath, const net::HostFiles& files) {
  // Every failure gives empty DNS and domain.
  if (iniPath.empty()) return {};
  const FileContents file = files.read(iniPath, kMaxSettingsFileSize);
  if (file.failure != ReadFailure::kNone) return {};
  CSimpleIniA ini(/*isUtf8=*/true, /*multiKey=*/false, /*multiLine=*/false);
  if (ini.LoadData(file.bytes) < 0) return {};
  const auto value = [&ini](SettingsKey key) {
    // An absent key reads as empty; values are cut to kMaxValueLength like the others.
    return std::string(ini.GetValue(key.section, key.name, "")).substr(0, kMaxValueLength);
  };
  return {value(kDnsKey), value(kDomainKey)};
}

bool SaveWriteDefaults(const std::filesystem::path& iniPath, const WriteDefaults& defaults, const net::HostFiles& files) {
  return UpdateSettings(iniPath, files, [&defaults](CSimpleIniA& ini) {
    for (const auto& [key, value] : {std::pair{kDnsKey, &defaults.dns}, std::pair{kDomainKey, &defaults.domain}}) {
      // An empty value removes the key, and its section when that leaves it empty, instead of
      // storing an empty entry.
      if (value->empty()) {
        ini.Delete(key.section, key.name, /*removeEmptySection=*/true);
      } else {
        Set(ini, key, *value);
      }
    }
  });
}

int LoadReplyTimeoutMs(const std::filesystem::path& iniPath, const net::HostFiles& files) {
  const std::optional<std::string> value = StoredValue(iniPath, files, kReplyTimeoutKey);
  if (!value) return kDefaultReplyTimeoutMs;
  const std::string_view text(*value);
  std::size_t pos = 0;
  int ms = 0;
  // The whole value must be one integer with optional blanks around it: "500 " is read, while
  // "500ms" and "" give the default.
  if (!ScanInt(text, pos, ms)) return kDefaultReplyTimeoutMs;
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  if (pos != text.size()) return kDefaultReplyTimeoutMs;
  // A number outside the allowed range is clamped to the nearer bound, not refused.
  return std::clamp(ms, kMinReplyTimeoutMs, kMaxReplyTimeoutMs);
}

}  // namespace tarnwick::settings
