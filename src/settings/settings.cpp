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
#include <system_error>

namespace tarnwick::settings {

namespace {

// One "%d" of scanf: optional blanks, optional sign, decimal digits.
bool ScanInt(std::string_view text, std::size_t& pos, int& value) {
  while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r'))) ++pos;
  std::size_t i = pos;
  if (i < text.size() && text[i] == '+') ++i;  // from_chars takes '-' but not '+'
  long long v = 0;
  const auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), v);
  if (end == text.data() + i) return false;
  if (ec == std::errc::result_out_of_range) v = (i < text.size() && text[i] == '-') ? INT_MIN : INT_MAX;
  value = static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
  pos = static_cast<std::size_t>(end - text.data());
  return true;
}

// Values are taken up to 254 characters, as a 255-character buffer holds.
constexpr std::size_t kMaxValueLength = 254;

std::string ReadValue(const CSimpleIniA& ini, const char* key, const std::string& fallback) {
  const char* value = ini.GetValue(kSection, key, nullptr);
  if (value == nullptr) return fallback;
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
  int last = static_cast<int>((static_cast<long long>(fields[3]) + 1) % 255);
  if (last < 1) last = 1;
  char text[64];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", fields[0], fields[1], fields[2], last);
  return text;
}

SettingsLocation ResolveSettingsLocation(const std::filesystem::path& executable, const SettingsEnvironment& env) {
  SettingsLocation location;
  location.moduleDir = executable.parent_path();
  if (env.isWritableDir(location.moduleDir)) {
    location.iniPath = location.moduleDir / kSettingsFileName;
    return location;
  }
  std::filesystem::path config = env.getEnv("XDG_CONFIG_HOME");
  if (config.empty() || config.is_relative()) config = std::filesystem::path(env.getEnv("HOME")) / ".config";
  location.iniPath = config / "tarnwick" / kSettingsFileName;
  return location;
}

AddressSettings LoadSettings(const std::filesystem::path& iniPath, std::string_view serverIp) {
  const std::string next = NextClientAddress(serverIp);
  const std::string defaultGateway = next.substr(0, next.rfind('.') + 1) + "1";

  CSimpleIniA ini(/*isUtf8=*/true, /*multiKey=*/false, /*multiLine=*/false);
  ini.LoadFile(iniPath.c_str());  // a missing or unreadable file leaves every default
  return AddressSettings{
      ReadValue(ini, kKeyIp, next),
      ReadValue(ini, kKeySubnet, kDefaultSubnet),
      ReadValue(ini, kKeyGateway, defaultGateway),
  };
}

bool SaveSettings(const std::filesystem::path& iniPath, const AddressSettings& values) {
  auto fail = [&](const char* what, const std::string& detail) {
    std::fprintf(stderr, "Tarnwick: could not save settings to %s: %s%s\n", iniPath.c_str(), what, detail.c_str());
    return false;
  };

  CSimpleIniA ini(/*isUtf8=*/true, /*multiKey=*/false, /*multiLine=*/false);
  std::error_code ec;
  if (std::filesystem::exists(iniPath, ec)) {
    // Never replace a file we could not read: its other sections would be lost.
    if (ini.LoadFile(iniPath.c_str()) < 0) return fail("the existing file can't be read", "");
  }
  ini.SetSpaces(false);  // "IP=192.168.0.6", as Windows writes it
  ini.SetValue(kSection, kKeyIp, values.ip.c_str());
  ini.SetValue(kSection, kKeySubnet, values.subnet.c_str());
  ini.SetValue(kSection, kKeyGateway, values.gateway.c_str());

  if (iniPath.has_parent_path()) {
    std::filesystem::create_directories(iniPath.parent_path(), ec);
    if (ec) return fail("", ec.message());
  }
  // Write beside the file and rename over it, so a failed write never leaves
  // a truncated file behind.
  std::filesystem::path temporary = iniPath;
  temporary += ".tmp";
  if (ini.SaveFile(temporary.c_str(), /*addSignature=*/false) < 0) {
    std::filesystem::remove(temporary, ec);
    return fail("writing failed", "");
  }
  std::filesystem::rename(temporary, iniPath, ec);
  if (ec) {
    std::filesystem::remove(temporary, ec);
    return fail("", ec.message());
  }
  return true;
}

}  // namespace tarnwick::settings
