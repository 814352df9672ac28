// The host's settings files and environment on the real file system.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <string>

#include "settings/settings.h"

namespace tarnwick::platform {
namespace {

namespace fs = std::filesystem;

class HostSettingsFilesTest : public ::testing::Test {
 protected:
  // mkdtemp makes a fresh directory with mode 0700 owned by this user, which OwnDirectoryRules
  // relies on. ini is the settings file's path inside it and is not created here.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tarnwick-settings-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    ini = dir / settings::kSettingsFileName;
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    fs::remove_all(dir, ec);
  }
  static void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The directory's entries, sorted.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The real host file access, passed to every load and save so they work on the actual file
  // system.
  const net::HostFiles files = net::PlatformHostFiles();
  const settings::AddressSettings defaults{"192.168.0.6", "255.255.255.0", "192.168.0.1"};  // from 192.168.0.5
  fs::path dir;
  fs::path ini;
};

TEST_F(HostSettingsFilesTest, SaveCreatesFileThatReadsBackWithTheUsualMode) {
  // With umask 027, a file created with mode 0666 ends up 0640. The old mask is put back before
  // any assertion, so a failure cannot leave it set for later tests.
  const mode_t oldMask = ::umask(027);
  const bool saved = settings::SaveSettings(ini, {"192.168.0.6", "255.255.255.0", "192.168.0.1"}, files);
  ::umask(oldMask);
  ASSERT_TRUE(saved);
  EXPECT_EQ(ReadFile(ini), "[CONFIG]\nIP=192.168.0.6\nSUBNET=255.255.255.0\nGATEWAY=192.168.0.1\n");
  EXPECT_EQ(fs::status(ini).permissions(), fs::perms(0640));  // as fopen() with that umask
  // Only the settings file remains, so the temporary file used while saving was renamed or
  // removed.
  EXPECT_EQ(Entries(), std::vector<std::string>{settings::kSettingsFileName});  // no temporary left
  EXPECT_EQ(settings::LoadSettings(ini, "0.0.0.0", files), (settings::AddressSettings{"192.168.0.6", "255.255.255.0", "192.168.0.1"}));
}

// Both missing parent levels, config and tarnwick, must be created by the save.
TEST_F(HostSettingsFilesTest, SaveCreatesMissingDirectory) {
  const fs::path nested = dir / "config" / "tarnwick" / settings::kSettingsFileName;
  ASSERT_TRUE(settings::SaveSettings(nested, {"1.2.3.4", "255.0.0.0", "1.0.0.1"}, files));
  EXPECT_EQ(settings::LoadSettings(nested, "0.0.0.0", files).ip, "1.2.3.4");
}

TEST_F(HostSettingsFilesTest, FailedSaveIsReportedOnStandardError) {
  WriteFile(ini, "not a directory");
  // A regular file standing where a directory must be makes the save fail with no way around it.
  const fs::path impossible = ini / settings::kSettingsFileName;  // below a regular file
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(settings::SaveSettings(impossible, {"1.2.3.4", "255.0.0.0", "1.0.0.1"}, files));
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Exactly one line is reported, it names the path, and the blocking file keeps its text.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find(impossible.string()), std::string::npos) << err;
  EXPECT_EQ(ReadFile(ini), "not a directory");
}

// A symbolic link at the settings name plus ".tmp" points at a file that must survive. Saving
// twice checks that neither save opens or replaces that name, and the listing shows nothing else
// was left behind.
TEST_F(HostSettingsFilesTest, LinkAtTheOldTemporaryNameIsNotFollowed) {
  const fs::path target = dir / "victim";
  WriteFile(target, "keep");
  fs::create_symlink(target, ini.string() + ".tmp");  // the name a save once always used

  for (const char* ip : {"1.2.3.4", "1.2.3.5"}) {
    ASSERT_TRUE(settings::SaveSettings(ini, {ip, "255.0.0.0", "1.0.0.1"}, files));
    EXPECT_EQ(settings::LoadSettings(ini, "0.0.0.0", files).ip, ip);
  }
  EXPECT_EQ(ReadFile(target), "keep");
  EXPECT_TRUE(fs::is_symlink(ini.string() + ".tmp"));
  const std::vector<std::string> expected{settings::kSettingsFileName, std::string(settings::kSettingsFileName) + ".tmp", "victim"};
  EXPECT_EQ(Entries(), expected);
}

TEST_F(HostSettingsFilesTest, LinkAtTheSettingsPathIsNeitherReadNorWrittenThrough) {
  const fs::path target = dir / "elsewhere.ini";
  const std::string theirs = "[CONFIG]\nIP=10.0.0.77\n";
  WriteFile(target, theirs);
  fs::create_symlink(target, ini);

  // The read refuses the link itself instead of following it, so LoadSettings falls back to the
  // defaults even though the target holds a valid IP.
  EXPECT_EQ(files.read(ini, settings::kMaxSettingsFileSize).failure, net::ReadFailure::kNotRegularFile);
  EXPECT_EQ(settings::LoadSettings(ini, "192.168.0.5", files), defaults);

  ASSERT_TRUE(settings::SaveSettings(ini, {"1.2.3.4", "255.0.0.0", "1.0.0.1"}, files));
  EXPECT_FALSE(fs::is_symlink(ini));  // the rename replaced the link itself
  EXPECT_EQ(settings::LoadSettings(ini, "0.0.0.0", files).ip, "1.2.3.4");
  // The link's old target keeps its text: the save wrote a new file and did not write through the
  // link.
  EXPECT_EQ(ReadFile(target), theirs);
}

TEST_F(HostSettingsFilesTest, FifoAtTheSettingsPathDoesNotHang) {
  // Opening a FIFO for reading blocks until a writer appears, so a load that opened it plainly
  // would never return.
  ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0);
  // A read that waited for a writer would block here: watch it from outside,
  // and on failure open the writing end so the thread can end.
  auto load = std::async(std::launch::async, [&] { return settings::LoadSettings(ini, "192.168.0.5", files); });
  if (load.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    // A non-blocking open for writing succeeds while a reader waits, and closing it gives that
    // reader end of file, so the thread can finish.
    const int writer = ::open(ini.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
    FAIL() << "reading a FIFO in place of the settings file did not return";
  }
  EXPECT_EQ(load.get(), defaults);
  EXPECT_EQ(files.read(ini, settings::kMaxSettingsFileSize).failure, net::ReadFailure::kNotRegularFile);

  // The save renames a new regular file over the FIFO.
  ASSERT_TRUE(settings::SaveSettings(ini, {"1.2.3.4", "255.0.0.0", "1.0.0.1"}, files));  // the FIFO is replaced
  EXPECT_TRUE(fs::is_regular_file(ini));
  EXPECT_EQ(settings::LoadSettings(ini, "0.0.0.0", files).ip, "1.2.3.4");
}

TEST_F(HostSettingsFilesTest, HundredMebibyteFileGivesDefaultsAndIsKept) {
  {
    std::ofstream out(ini, std::ios::binary);
    out << "[CONFIG]\nIP=10.0.0.77\n";
  }
  // 100u << 20 is 104857600 bytes, far above the read limit.
  fs::resize_file(ini, 100u << 20);  // sparse: no 100 MiB written to the disk
  EXPECT_EQ(files.read(ini, settings::kMaxSettingsFileSize).failure, net::ReadFailure::kTooLarge);
  EXPECT_EQ(settings::LoadSettings(ini, "192.168.0.5", files), defaults);

  ::testing::internal::CaptureStderr();
  // The save refuses to replace a file it could not read, reports why, and leaves the oversized
  // file at its full size.
  EXPECT_FALSE(settings::SaveSettings(ini, {"1.2.3.4", "255.0.0.0", "1.0.0.1"}, files));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("the existing file can't be read"), std::string::npos) << err;
  EXPECT_EQ(fs::file_size(ini), 100u << 20);
}

TEST_F(HostSettingsFilesTest, SizeLimitIsInclusive) {
  const std::string head = "[CONFIG]\nIP=10.0.0.77\n;";
  // head.size() + (limit - head.size() - 1) + 1 bytes make the file exactly kMaxSettingsFileSize
  // long, with the IP line ahead of the filler.
  WriteFile(ini, head + std::string(settings::kMaxSettingsFileSize - head.size() - 1, 'x') + "\n");
  ASSERT_EQ(fs::file_size(ini), settings::kMaxSettingsFileSize);
  EXPECT_EQ(settings::LoadSettings(ini, "192.168.0.5", files).ip, "10.0.0.77");
  // One byte over the limit is refused, so the limit itself is the largest size accepted.
  fs::resize_file(ini, settings::kMaxSettingsFileSize + 1);
  EXPECT_EQ(files.read(ini, settings::kMaxSettingsFileSize).failure, net::ReadFailure::kTooLarge);
}

TEST_F(HostSettingsFilesTest, ReadFailuresByKind) {
  fs::create_directory(dir / "sub");
  WriteFile(dir / "plain", "x");
  struct Case {
    fs::path path;
    net::ReadFailure failure;
  };
  // A path below a regular file counts as missing, just like an absent one. A directory and the
  // /dev/null device are not regular files, and only the plain file reads with kNone.
  for (const Case& c :
       {Case{dir / "absent", net::ReadFailure::kMissing}, Case{dir / "plain" / "below", net::ReadFailure::kMissing},
        Case{dir / "sub", net::ReadFailure::kNotRegularFile}, Case{"/dev/null", net::ReadFailure::kNotRegularFile},
        Case{dir / "plain", net::ReadFailure::kNone}}) {
    EXPECT_EQ(files.read(c.path, settings::kMaxSettingsFileSize).failure, c.failure) << c.path;
  }
}

// isOwnDir rejects a directory others may write unless the sticky bit is set. A missing path or a
// regular file is never accepted.
TEST_F(HostSettingsFilesTest, OwnDirectoryRules) {
  const settings::SettingsEnvironment env = settings::HostSettingsEnvironment();
  EXPECT_TRUE(env.isOwnDir(dir));  // made by this user, mode 0700
  fs::permissions(dir, fs::perms(0777));
  EXPECT_FALSE(env.isOwnDir(dir)) << "others could replace the file";
  fs::permissions(dir, fs::perms(01777));
  EXPECT_TRUE(env.isOwnDir(dir)) << "the sticky bit keeps others' hands off our file";
  fs::permissions(dir, fs::perms(0700));
  EXPECT_FALSE(env.isOwnDir(dir / "absent"));
  WriteFile(ini, "");
  EXPECT_FALSE(env.isOwnDir(ini));
  // A non-root user does not own /usr/bin. Root does, so as root a directory handed to uid 65534
  // covers the other-owner case instead.
  if (::geteuid() != 0) {
    EXPECT_FALSE(env.isOwnDir("/usr/bin"));
  } else {
    const fs::path other = dir / "other";
    fs::create_directory(other);
    ASSERT_EQ(::chown(other.c_str(), 65534, 65534), 0);  // nobody
    EXPECT_FALSE(env.isOwnDir(other));
  }
}

TEST_F(HostSettingsFilesTest, ProgramInUsrBinKeepsItsSettingsElsewhere) {
  // As root this is the case that matters: root owns /usr/bin.
  const settings::SettingsEnvironment env = settings::HostSettingsEnvironment();
  // For a program in /usr/bin the settings path lies elsewhere and is absolute or empty. For a
  // program in the test's own directory it is that directory plus kSettingsFileName.
  const settings::SettingsLocation location = settings::ResolveSettingsLocation("/usr/bin/tarnwick", env);
  EXPECT_EQ(location.moduleDir, "/usr/bin");
  EXPECT_NE(location.iniPath.parent_path(), "/usr/bin");
  EXPECT_TRUE(location.iniPath.empty() || location.iniPath.is_absolute()) << location.iniPath;

  // A directory of its own keeps the file beside the program.
  EXPECT_EQ(settings::ResolveSettingsLocation(dir / "tarnwick", env).iniPath, ini);
}

TEST_F(HostSettingsFilesTest, WithoutHomeThePasswordDatabaseGivesIt) {
  const settings::SettingsEnvironment host = settings::HostSettingsEnvironment();
  const struct passwd* entry = ::getpwuid(::geteuid());
  ASSERT_NE(entry, nullptr) << "this user has no entry in the password database";
  EXPECT_EQ(host.passwordHome(), entry->pw_dir);

  // The same environment but with a lookup that returns an empty string for every name, so the
  // location has to come from passwordHome.
  const settings::SettingsEnvironment noHome{host.isOwnDir, [](const char*) { return std::string(); }, host.passwordHome};
  // The expected path is the password database home plus .config/tarnwick. A home that is not
  // absolute must give an empty path instead.
  const fs::path expected = fs::path(entry->pw_dir) / ".config" / "tarnwick" / settings::kSettingsFileName;
  EXPECT_EQ(settings::ResolveSettingsLocation("/usr/bin/tarnwick", noHome).iniPath,
            fs::path(entry->pw_dir).is_absolute() ? expected : fs::path());
}

}  // namespace
}  // namespace tarnwick::platform
