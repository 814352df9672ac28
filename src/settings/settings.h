#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tarnwick::settings {

inline constexpr const char* kSettingsFileName = "Tarnwick.ini";
inline constexpr const char* kSection = "CONFIG";
inline constexpr const char* kKeyIp = "IP";
inline constexpr const char* kKeySubnet = "SUBNET";
inline constexpr const char* kKeyGateway = "GATEWAY";
inline constexpr const char* kDefaultSubnet = "255.255.255.0";

// The three address texts kept between runs.
struct AddressSettings {
  std::string ip;
  std::string subnet;
  std::string gateway;
  bool operator==(const AddressSettings&) const = default;
};

// The server address with its last field replaced by (last + 1) mod 255, or
// by 1 when that gives 0: 192.168.0.5 -> 192.168.0.6, .254 and .255 -> .1.
std::string NextClientAddress(std::string_view serverIp);

// Where the settings file lives.
struct SettingsLocation {
  std::filesystem::path moduleDir;  // directory of the executable
  std::filesystem::path iniPath;    // full path of the settings file
};

// What deciding the location needs of the host, injectable for tests.
struct SettingsEnvironment {
  std::function<bool(const std::filesystem::path&)> isWritableDir;
  std::function<std::string(const char*)> getEnv;  // empty when unset
};
SettingsEnvironment HostSettingsEnvironment();

// Beside the executable when its directory can be written; otherwise
// $XDG_CONFIG_HOME/tarnwick/Tarnwick.ini (default ~/.config/tarnwick/), so an
// installed program still keeps its settings.
SettingsLocation ResolveSettingsLocation(const std::filesystem::path& executable, const SettingsEnvironment& env);
// The full path of the running executable.
std::filesystem::path CurrentExecutablePath();

// Reads the three values; each missing file, section or key takes its default,
// derived from the server address.
AddressSettings LoadSettings(const std::filesystem::path& iniPath, std::string_view serverIp);

// Writes the three values, keeping every other section and key of the file and
// creating its directory when needed. A failure is written as one line to
// standard error and reported by the result.
bool SaveSettings(const std::filesystem::path& iniPath, const AddressSettings& values);

}  // namespace tarnwick::settings
