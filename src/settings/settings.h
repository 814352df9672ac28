#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "net/host_files.h"

namespace tarnwick::settings {

inline constexpr const char* kSettingsFileName = "Tarnwick.ini";
// A settings file holds a few hundred bytes; anything larger is not one.
inline constexpr std::size_t kMaxSettingsFileSize = 64 * 1024;

// Where one value is kept in the settings file: "[section]", then "name=".
struct SettingsKey {
  const char* section;
  const char* name;
};

// The three address texts kept between runs.
//   [CONFIG]
//   IP=192.168.0.6
//   SUBNET=255.255.255.0
//   GATEWAY=192.168.0.1
inline constexpr SettingsKey kIpKey{"CONFIG", "IP"};
inline constexpr SettingsKey kSubnetKey{"CONFIG", "SUBNET"};
inline constexpr SettingsKey kGatewayKey{"CONFIG", "GATEWAY"};
inline constexpr const char* kDefaultSubnet = "255.255.255.0";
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
  std::filesystem::path iniPath;    // full path of the settings file; empty when there is no safe place
};

// Where the host's users keep their files: the XDG folders under the home
// folder, or the Windows profile folders (%APPDATA%, %LOCALAPPDATA%).
enum class FolderConvention { kXdg, kWindows };

// What deciding the location needs of the host, injectable for tests.
struct SettingsEnvironment {
  // The directory belongs to the user, who can write it, and nobody else can
  // replace files in it.
  std::function<bool(const std::filesystem::path&)> isOwnDir;
  std::function<std::string(const char*)> getEnv;  // empty when unset
  std::function<std::string()> passwordHome;       // the user's home in the password database; empty when none
  FolderConvention convention = FolderConvention::kXdg;
};
SettingsEnvironment HostSettingsEnvironment();

// A folder the operating system and its packages own: "/", and /usr, /bin,
// /sbin, /lib*, /opt and /etc with everything below them. Root owns them, so
// ownership alone would let root's settings land among the programs.
bool IsSystemFolder(const std::filesystem::path& dir);

// A folder at or below one that Windows keeps programs in: %ProgramFiles%,
// %ProgramFiles(x86)% or %ProgramW6432%, compared without regard to case.
bool IsProgramFilesFolder(const std::filesystem::path& dir, const SettingsEnvironment& env);

// XDG: beside the executable when its directory is absolute, no system folder
// and the user's own; otherwise $XDG_CONFIG_HOME/tarnwick/Tarnwick.ini, else
// ~/.config/tarnwick/ with ~ from $HOME, else from the password database, so
// an installed program still keeps its settings.
// Windows: beside the executable when its directory is absolute, not under
// Program Files and writable by the user; otherwise
// %APPDATA%\Tarnwick\Tarnwick.ini.
// Only absolute paths are taken; without any, the location's iniPath is empty.
SettingsLocation ResolveSettingsLocation(const std::filesystem::path& executable, const SettingsEnvironment& env);
// The folder of the relation list and the history: XDG: $XDG_DATA_HOME/tarnwick,
// else ~/.local/share/tarnwick with ~ as for the settings; Windows:
// %LOCALAPPDATA%\Tarnwick. Only absolute paths are taken, empty when there is none.
std::filesystem::path ResolveDataDirectory(const SettingsEnvironment& env);

// The full path of the running executable.
std::filesystem::path CurrentExecutablePath();

// Reads the three values; each missing file, section or key takes its default,
// derived from the server address. So does a file that is a link, a FIFO or
// larger than kMaxSettingsFileSize, and an empty path.
AddressSettings LoadSettings(const std::filesystem::path& iniPath, std::string_view serverIp,
                             const net::HostFiles& files);

// Writes the three values, keeping every other section and key of the file and
// creating its directory when needed. A regular file that can't be read is
// left alone; anything else at the path (a link, a FIFO) is replaced. A
// failure, an empty path included, is written as one line to standard error
// and reported by the result.
bool SaveSettings(const std::filesystem::path& iniPath, const AddressSettings& values, const net::HostFiles& files);

// "Answer listed devices automatically", in a section of its own beside the
// addresses: off unless the file says 1.
inline constexpr SettingsKey kAutoAnswerKey{"RELATIONS", "AUTO_ANSWER"};
bool LoadAutoAnswer(const std::filesystem::path& iniPath, const net::HostFiles& files);
// Sets that one key, keeping everything else of the file as SaveSettings does.
bool SaveAutoAnswer(const std::filesystem::path& iniPath, bool on, const net::HostFiles& files);

// Virtual adapters named for use (Windows: a Hyper-V switch the devices are
// bridged to, say): the friendly names in the list, separated by ';'.
//   [ADAPTERS]
//   INCLUDE=vEthernet (Lab);Ethernet 3
inline constexpr SettingsKey kIncludedAdaptersKey{"ADAPTERS", "INCLUDE"};
// The names, blanks around each removed, empty ones dropped; none for a
// missing or unreadable file.
std::vector<std::string> LoadIncludedAdapters(const std::filesystem::path& iniPath, const net::HostFiles& files);

// What Write hands a device beside its addresses when the relation list
// gives it none: DNS servers (one or two addresses separated by a space) and
// a domain name, in a section of their own. Texts as stored (the dialog
// checks them); a missing key is empty, and empty means none.
//   [WRITE]
//   DNS=192.168.77.2 192.168.77.3
//   DOMAIN=plant.example
inline constexpr SettingsKey kDnsKey{"WRITE", "DNS"};
inline constexpr SettingsKey kDomainKey{"WRITE", "DOMAIN"};
struct WriteDefaults {
  std::string dns;
  std::string domain;
  bool operator==(const WriteDefaults&) const = default;
};
WriteDefaults LoadWriteDefaults(const std::filesystem::path& iniPath, const net::HostFiles& files);
// Sets the two keys, keeping everything else of the file as SaveSettings
// does; an empty value removes its key, and the section once it is empty, so
// that a file whose defaults were never set stays as it was.
bool SaveWriteDefaults(const std::filesystem::path& iniPath, const WriteDefaults& defaults, const net::HostFiles& files);

// EtherNet/IP (the address source of a device): how long the connect and
// each reply may take, in milliseconds, in a section of its own. Unset or
// not a number: 3000; a number outside 100 to 10000 is taken as the nearer end.
inline constexpr SettingsKey kReplyTimeoutKey{"ETHERNET_IP", "REPLY_TIMEOUT_MS"};
inline constexpr int kDefaultReplyTimeoutMs = 3000;
inline constexpr int kMinReplyTimeoutMs = 100;
inline constexpr int kMaxReplyTimeoutMs = 10000;
int LoadReplyTimeoutMs(const std::filesystem::path& iniPath, const net::HostFiles& files);

}  // namespace tarnwick::settings
