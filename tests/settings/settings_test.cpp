/*
 * Exercises the settings functions over MemoryHostFiles: address defaults derived from the server
 * address, loading and saving the INI text, and the write options, auto answer and adapter list
 * kept beside it. Each load takes a path and memory.Files(), and each save goes through the same
 * accessor, so the tests can script read failures, write errors and size limits and then count
 * replaces. Location tests drive ResolveSettingsLocation and ResolveDataDirectory through a
 * SettingsEnvironment. Its callables answer whether a folder is writable, what an environment
 * variable holds and what home the password database gives, with a FolderConvention picking the
 * POSIX or Windows rules.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/memory_host_files.h"

namespace tarnwick::settings {
namespace {

namespace fs = std::filesystem;
using net::ReadFailure;

// Each case pairs a server address with the client address expected from it. The last field goes
// up by one, and both 254 and 255 wrap to 1. "010" comes back as "10", so fields are read as
// numbers and written again. A negative field or text that is not an address gives a last field of
// 1.
TEST(NextClientAddress, IncrementsLastFieldModulo255) {
  struct Case {
    const char* server;
    const char* next;
  };
  for (const Case& c : {Case{"192.168.0.5", "192.168.0.6"}, Case{"192.168.0.253", "192.168.0.254"},
                        Case{"192.168.0.254", "192.168.0.1"}, Case{"192.168.0.255", "192.168.0.1"},
                        Case{"10.0.0.0", "10.0.0.1"}, Case{"0.0.0.0", "0.0.0.1"},
                        Case{"192.168.010.5", "192.168.10.6"}, Case{"1.2.3.-7", "1.2.3.1"},
                        Case{"garbage", "0.0.0.1"}}) {
    EXPECT_EQ(NextClientAddress(c.server), c.next) << c.server;
  }
}

// The file logic over files in memory; tests/settings/settings_files_linux_test.cpp
// covers the real file system.
class SettingsFileTest : public ::testing::Test {
 protected:
  // Write and Read act directly on the in-memory file at ini, bypassing the settings code, so a
  // test can plant text and inspect what a save left.
  void Write(const std::string& text) { memory.files[ini] = text; }
  std::string Read() const { return memory.files.at(ini); }
  // Both Load overloads and Save go through memory.Files(), so the scripted readFailures,
  // writeError and replaces counter all apply to them.
  AddressSettings Load(std::string_view server) { return LoadSettings(ini, server, memory.Files()); }
  AddressSettings Load(const fs::path& path, std::string_view server) {
    return LoadSettings(path, server, memory.Files());
  }
  bool Save(const AddressSettings& values) { return SaveSettings(ini, values, memory.Files()); }

  // Rebuilt for each TEST_F, and reassigned with memory = {} where one test loops over cases.
  testing::MemoryHostFiles memory;
  const fs::path ini = fs::path("/home/op/.config/tarnwick") / kSettingsFileName;
};

TEST_F(SettingsFileTest, DefaultsWithoutFileDeriveFromServer) {
  EXPECT_EQ(Load("192.168.0.5"), (AddressSettings{"192.168.0.6", "255.255.255.0", "192.168.0.1"}));
  EXPECT_EQ(Load("192.168.0.254"), (AddressSettings{"192.168.0.1", "255.255.255.0", "192.168.0.1"}));
  EXPECT_EQ(Load("0.0.0.0"), (AddressSettings{"0.0.0.1", "255.255.255.0", "0.0.0.1"}));
}

TEST_F(SettingsFileTest, MissingKeysTakeServerDefaults) {
  Write("[CONFIG]\nIP=10.1.1.7\n");
  EXPECT_EQ(Load("192.168.0.5"), (AddressSettings{"10.1.1.7", "255.255.255.0", "192.168.0.1"}));
  Write("[OTHER]\nIP=1.1.1.1\n[CONFIG]\nGATEWAY=172.16.0.254\n");
  EXPECT_EQ(Load("192.168.0.5").gateway, "172.16.0.254");
  EXPECT_EQ(Load("192.168.0.5").ip, "192.168.0.6");
}

// The section and key names here are lower case and the lines end in CR LF, yet the values load.
// So matching ignores case and the CR, and the bytes before the leading comment do not stop
// parsing.
TEST_F(SettingsFileTest, LoadsWindowsFileAndSaveKeepsOtherKeys) {
  Write("\xEF\xBB\xBF; written on Windows\r\n[PRINTER]\r\nName=Lab\r\n\r\n[config]\r\nip=10.0.0.77\r\n"
        "SUBNET=255.0.0.0\r\nGATEWAY=10.0.0.1\r\nComment=keep me\r\n");
  EXPECT_EQ(Load("192.168.0.5"), (AddressSettings{"10.0.0.77", "255.0.0.0", "10.0.0.1"}));

  // The save rewrites the three address keys. The later checks show that other sections and
  // unknown keys in [CONFIG] survive it.
  ASSERT_TRUE(Save({"10.0.0.78", "255.255.0.0", "0.0.0.0"}));
  EXPECT_EQ(Load("1.1.1.1"), (AddressSettings{"10.0.0.78", "255.255.0.0", "0.0.0.0"}));
  const std::string text = Read();
  EXPECT_NE(text.find("Name=Lab"), std::string::npos) << text;
  EXPECT_NE(text.find("keep me"), std::string::npos) << text;
  // A single entry means the save left no second file, such as a temporary or backup copy, beside
  // the INI.
  EXPECT_EQ(memory.files.size(), 1u);  // nothing beside the file
}

// With no file present, Save creates one whose [CONFIG] section holds IP, SUBNET and GATEWAY in
// that order.
TEST_F(SettingsFileTest, SaveCreatesFileThatReadsBack) {
  ASSERT_TRUE(Save({"192.168.0.6", "255.255.255.0", "192.168.0.1"}));
  std::string text = Read();
  // Windows INI files end their lines with CR LF.
  std::erase(text, '\r');
  EXPECT_NE(text.find("[CONFIG]\nIP=192.168.0.6\nSUBNET=255.255.255.0\nGATEWAY=192.168.0.1\n"), std::string::npos)
      << text;
  EXPECT_EQ(Load("0.0.0.0"), (AddressSettings{"192.168.0.6", "255.255.255.0", "192.168.0.1"}));
}

// A 400-character value is cut to its first 254 characters on load.
TEST_F(SettingsFileTest, LongValueIsCutTo254Characters) {
  Write("[CONFIG]\nIP=" + std::string(400, '1') + "\n");
  EXPECT_EQ(Load("0.0.0.0").ip.size(), 254u);
}

// With writeError set, the save fails and writes exactly one line to standard error, which names
// the path and the error's own message.
TEST_F(SettingsFileTest, FailedSaveIsReportedOnStandardError) {
  memory.writeError = std::make_error_code(std::errc::not_a_directory);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(Save({"1.2.3.4", "255.0.0.0", "1.0.0.1"}));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find(ini.string()), std::string::npos) << err;
  EXPECT_NE(err.find(memory.writeError.message()), std::string::npos) << err;
}

// What is at the path decides between defaults and the file's values, and
// whether a save may replace it.
TEST_F(SettingsFileTest, WhatCantBeReadGivesDefaultsAndOnlyARegularFileIsKept) {
  // Case holds the scripted read failure, and whether a later save is expected to replace the
  // file.
  struct Case {
    const char* name;
    ReadFailure failure;
    bool replaced;  // by a save
  };
  // Every failure loads the server defaults. Only a missing file or one that is not a regular file
  // may be written over, while a file too large or unreadable is kept and the save fails with one
  // fixed message.
  for (const Case& c : {Case{"missing", ReadFailure::kMissing, true},
                        Case{"link or FIFO", ReadFailure::kNotRegularFile, true},
                        Case{"too large", ReadFailure::kTooLarge, false},
                        Case{"unreadable", ReadFailure::kUnreadable, false}}) {
    SCOPED_TRACE(c.name);
    // Resets readFailures and the replaces counter from the previous case.
    memory = {};
    memory.readFailures[ini] = c.failure;
    EXPECT_EQ(Load("192.168.0.5"), (AddressSettings{"192.168.0.6", "255.255.255.0", "192.168.0.1"}));

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Save({"1.2.3.4", "255.0.0.0", "1.0.0.1"}), c.replaced);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // replaces counts writes of the whole file, so 0 proves the unreadable file was left alone.
    EXPECT_EQ(memory.replaces, c.replaced ? 1 : 0);
    if (c.replaced) {
      EXPECT_EQ(err, "");
      EXPECT_EQ(Load("0.0.0.0").ip, "1.2.3.4");
    } else {
      EXPECT_EQ(err, "Tarnwick: could not save settings to " + ini.string() + ": the existing file can't be read\n");
    }
  }
}

TEST_F(SettingsFileTest, FileAboveTheSizeLimitGivesDefaultsAndIsKept) {
  // The file is the head plus kMaxSettingsFileSize x's plus a newline, so it exceeds the limit by
  // the head's length plus 1.
  const std::string big = "[CONFIG]\nIP=10.0.0.9\n;" + std::string(kMaxSettingsFileSize, 'x') + "\n";
  Write(big);
  EXPECT_EQ(Load("192.168.0.5").ip, "192.168.0.6");
  ::testing::internal::CaptureStderr();
  // The oversized file is not written over, and Read() still returns it byte for byte.
  EXPECT_FALSE(Save({"1.2.3.4", "255.0.0.0", "1.0.0.1"}));
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(Read(), big);

  const std::string head = "[CONFIG]\nIP=10.0.0.9\n;";
  // The head, limit minus head minus one x's, and a newline make exactly kMaxSettingsFileSize
  // bytes. A file of exactly the limit is still read, so the limit is inclusive.
  Write(head + std::string(kMaxSettingsFileSize - head.size() - 1, 'x') + "\n");  // at the limit: read
  ASSERT_EQ(Read().size(), kMaxSettingsFileSize);
  EXPECT_EQ(Load("192.168.0.5").ip, "10.0.0.9");
}

// An empty path ignores the file at ini: the load gives the server defaults, and the save fails
// with one stderr line, starting with the fixed prefix, and no replace.
TEST_F(SettingsFileTest, WithoutAPathDefaultsAndOneLineOnSave) {
  Write("[CONFIG]\nIP=10.0.0.9\n");
  EXPECT_EQ(Load(fs::path(), "192.168.0.5"), (AddressSettings{"192.168.0.6", "255.255.255.0", "192.168.0.1"}));
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(SaveSettings(fs::path(), {"1.2.3.4", "255.0.0.0", "1.0.0.1"}, memory.Files()));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(err.rfind("Tarnwick: could not save settings", 0), 0u) << err;
  EXPECT_EQ(memory.replaces, 0);
}

TEST(SettingsLocation, BesideExecutableWhenWritableElseUserConfig) {
  // On a host where "/home" is not absolute, such as Windows, these POSIX expectations cannot
  // hold, so the test is skipped.
  if (!fs::path("/home").is_absolute()) GTEST_SKIP() << "the XDG places are POSIX paths (see WindowsSettingsLocation)";
  std::string xdg = "/home/op/.xdg";
  SettingsEnvironment env{[](const fs::path& d) { return d == "/srv/tools"; },
                          [&](const char* name) { return std::string(name) == "HOME" ? "/home/op" : xdg; },
                          [] { return std::string("/home/pw"); }};

  // A long path is kept whole.
  const fs::path longDir = "/srv/tools/" + std::string(120, 'x');
  // Every folder is writable here, so only path length can matter, and the 120-character folder
  // name comes back whole.
  SettingsEnvironment writable{[](const fs::path&) { return true; }, env.getEnv, env.passwordHome};
  EXPECT_EQ(ResolveSettingsLocation(longDir / "tarnwick", writable).iniPath, longDir / "Tarnwick.ini");

  // /srv/tools is the only writable folder, so the INI goes beside the executable, and moduleDir
  // is the executable's folder.
  EXPECT_EQ(ResolveSettingsLocation("/srv/tools/tarnwick", env).iniPath, "/srv/tools/Tarnwick.ini");
  EXPECT_EQ(ResolveSettingsLocation("/srv/tools/tarnwick", env).moduleDir, "/srv/tools");
  // /usr/bin is not writable, so the INI goes under the non-HOME variable's folder, in
  // tarnwick/Tarnwick.ini.
  EXPECT_EQ(ResolveSettingsLocation("/usr/bin/tarnwick", env).iniPath, "/home/op/.xdg/tarnwick/Tarnwick.ini");
  xdg.clear();
  // With that variable empty, HOME/.config is used instead.
  EXPECT_EQ(ResolveSettingsLocation("/usr/bin/tarnwick", env).iniPath, "/home/op/.config/tarnwick/Tarnwick.ini");
  xdg = "relative/dir";  // not absolute: ignored, as the XDG rules say
  EXPECT_EQ(ResolveSettingsLocation("/usr/bin/tarnwick", env).iniPath, "/home/op/.config/tarnwick/Tarnwick.ini");
}

// Paths are normalised before comparison, so a trailing slash, ".." steps and a doubled leading
// slash still match. A prefix must be a whole component, so /home/usr and /optional are not system
// folders, and a relative path never is.
TEST(SettingsLocation, SystemFolders) {
  struct Case {
    const char* dir;
    bool system;
  };
  for (const Case& c : {Case{"/", true}, Case{"/usr", true}, Case{"/usr/bin", true}, Case{"/usr/local/bin/", true},
                        Case{"/bin", true}, Case{"/sbin", true}, Case{"/lib", true}, Case{"/lib64", true},
                        Case{"/libexec/tarnwick", true}, Case{"/opt/tarnwick", true}, Case{"/etc", true},
                        Case{"/srv/tools/../../usr/bin", true}, Case{"//usr/bin", true}, Case{"/home/op/bin", false},
                        Case{"/srv/tools", false}, Case{"/tmp/x", false}, Case{"/home/usr", false},
                        Case{"/optional", false}, Case{"relative/usr", false}}) {
    EXPECT_EQ(IsSystemFolder(c.dir), c.system) << c.dir;
  }
}

// Every directory the user owns, as root owns the system folders, with a
// scripted environment.
TEST(SettingsLocation, SystemFolderOrNoOwnDirGoesToAnAbsoluteConfigDir) {
  if (!fs::path("/home").is_absolute()) GTEST_SKIP() << "the XDG places are POSIX paths (see WindowsSettingsLocation)";
  // One scripted environment: whether the executable's folder counts as the user's own, the values
  // of the non-HOME variable and of HOME, the password database home, and the INI path expected.
  struct Case {
    const char* name;
    const char* executable;
    bool ownDir;
    const char* xdg;
    const char* home;
    const char* passwordHome;
    const char* ini;  // "" when there is no safe place
  };
  // An owned folder outside the system folders keeps the INI beside the executable. A system
  // folder, a folder the user does not own or a relative executable sends it to the config folder.
  // An empty or relative HOME falls back on the password database home. When no absolute home is
  // found, the result is an empty path.
  for (const Case& c : {
           Case{"own dir", "/home/op/bin/tarnwick", true, "", "/home/op", "/home/op", "/home/op/bin/Tarnwick.ini"},
           Case{"root in /usr/bin", "/usr/bin/tarnwick", true, "", "/root", "/root",
                "/root/.config/tarnwick/Tarnwick.ini"},
           Case{"root in /opt", "/opt/tarnwick/tarnwick", true, "/root/xdg", "/root", "/root",
                "/root/xdg/tarnwick/Tarnwick.ini"},
           Case{"root in /", "/tarnwick", true, "", "/root", "", "/root/.config/tarnwick/Tarnwick.ini"},
           Case{"dir of another user", "/srv/tools/tarnwick", false, "", "/home/op", "",
                "/home/op/.config/tarnwick/Tarnwick.ini"},
           Case{"relative executable", "bin/tarnwick", true, "", "/home/op", "",
                "/home/op/.config/tarnwick/Tarnwick.ini"},
           Case{"HOME unset", "/usr/bin/tarnwick", true, "", "", "/var/lib/op",
                "/var/lib/op/.config/tarnwick/Tarnwick.ini"},
           Case{"HOME relative", "/usr/bin/tarnwick", true, "", "op", "/home/op",
                "/home/op/.config/tarnwick/Tarnwick.ini"},
           Case{"XDG relative, HOME unset", "/usr/bin/tarnwick", false, "cfg", "", "/home/op",
                "/home/op/.config/tarnwick/Tarnwick.ini"},
           Case{"no absolute home anywhere", "/usr/bin/tarnwick", true, "cfg", "op", "", ""},
           Case{"password home relative", "/usr/bin/tarnwick", true, "", "", "home/op", ""},
       }) {
    // The ownership answer ignores the folder asked about and gives c.ownDir for any path.
    SettingsEnvironment env{[&](const fs::path&) { return c.ownDir; },
                            [&](const char* name) { return std::string(std::string(name) == "HOME" ? c.home : c.xdg); },
                            [&] { return std::string(c.passwordHome); }};
    EXPECT_EQ(ResolveSettingsLocation(c.executable, env).iniPath, fs::path(c.ini)) << c.name;
  }
  // Without a password database to ask.
  SettingsEnvironment noDatabase{[](const fs::path&) { return false; }, [](const char*) { return std::string(); }, {}};
  EXPECT_EQ(ResolveSettingsLocation("/srv/tools/tarnwick", noDatabase).iniPath, fs::path());
}

// The data folder is an absolute XDG_DATA_HOME plus tarnwick, or else HOME/.local/share/tarnwick,
// with the password database home standing in for a missing HOME. With nothing absolute, the
// result is an empty path.
TEST(DataDirectory, XdgDataHomeElseLocalShareUnderHome) {
  if (!fs::path("/home").is_absolute()) GTEST_SKIP() << "the XDG places are POSIX paths (see WindowsSettingsLocation)";
  struct Case {
    const char* name;
    const char* xdg;
    const char* home;
    const char* passwordHome;
    const char* dir;
  };
  for (const Case& c : {
           Case{"XDG_DATA_HOME", "/home/op/data", "/home/op", "/home/pw", "/home/op/data/tarnwick"},
           Case{"unset", "", "/home/op", "/home/pw", "/home/op/.local/share/tarnwick"},
           Case{"relative XDG_DATA_HOME is ignored", "data", "/home/op", "", "/home/op/.local/share/tarnwick"},
           Case{"no HOME: the password database's", "", "", "/home/pw", "/home/pw/.local/share/tarnwick"},
           Case{"nothing absolute", "", "op", "pw", ""},
       }) {
    SettingsEnvironment env{[](const fs::path&) { return false; },
                            [&](const char* name) {
                              // Any variable other than HOME and XDG_DATA_HOME answers "/wrong",
                              // so reading a different one would show up in the result.
                              return std::string(std::string(name) == "HOME"            ? c.home
                                                 : std::string(name) == "XDG_DATA_HOME" ? c.xdg
                                                                                        : "/wrong");
                            },
                            [&] { return std::string(c.passwordHome); }};
    EXPECT_EQ(ResolveDataDirectory(env), fs::path(c.dir)) << c.name;
  }
}

// Auto answer reads false both with no file and with a file lacking the key. Setting it adds a
// [RELATIONS] section that a later address save keeps, and clearing it leaves the saved addresses
// as they were.
TEST_F(SettingsFileTest, AutoAnswerIsOffUntilSavedAndKeepsTheAddresses) {
  EXPECT_FALSE(LoadAutoAnswer(ini, memory.Files()));
  Write("[CONFIG]\nIP=192.168.0.6\nSUBNET=255.255.255.0\nGATEWAY=192.168.0.1\n");
  EXPECT_FALSE(LoadAutoAnswer(ini, memory.Files()));
  ASSERT_TRUE(SaveAutoAnswer(ini, true, memory.Files()));
  EXPECT_TRUE(LoadAutoAnswer(ini, memory.Files()));
  EXPECT_EQ(Load("10.0.0.5"), (AddressSettings{"192.168.0.6", "255.255.255.0", "192.168.0.1"}));
  // Saving the addresses on Close keeps the choice.
  ASSERT_TRUE(Save({"192.168.0.7", "255.255.255.0", "192.168.0.1"}));
  EXPECT_TRUE(LoadAutoAnswer(ini, memory.Files()));
  EXPECT_NE(Read().find("[RELATIONS]"), std::string::npos) << Read();
  ASSERT_TRUE(SaveAutoAnswer(ini, false, memory.Files()));
  EXPECT_FALSE(LoadAutoAnswer(ini, memory.Files()));
  EXPECT_EQ(Load("10.0.0.5").ip, "192.168.0.7");
}

// The Write options round trip beside every other key, and never cost the
// file anything: unset, the file stays as it was; a file that can't be read
// is never replaced.
TEST_F(SettingsFileTest, WriteOptionsRoundTripKeepingEveryOtherKey) {
  // WriteDefaults holds the DNS list and the domain. With no file, or no [WRITE] section, both are
  // empty.
  EXPECT_EQ(LoadWriteDefaults(ini, memory.Files()), WriteDefaults{}) << "no file: none";
  const std::string before =
      "; kept\r\n[ADAPTERS]\r\nINCLUDE=vEthernet (Lab)\r\n\r\n[CONFIG]\r\nIP=192.168.0.6\r\n"
      "SUBNET=255.255.255.0\r\nGATEWAY=192.168.0.1\r\nComment=keep me\r\n\r\n[RELATIONS]\r\nAUTO_ANSWER=1\r\n";
  Write(before);
  EXPECT_EQ(LoadWriteDefaults(ini, memory.Files()), WriteDefaults{}) << "no section: none";

  const WriteDefaults set{"192.168.77.2 10.0.0.53", "plant.example"};
  // Saving writes [WRITE] with DNS and DOMAIN keys. The checks that follow show the addresses, the
  // auto answer, the adapter list, the unknown key and the leading comment all survive the save.
  ASSERT_TRUE(SaveWriteDefaults(ini, set, memory.Files()));
  EXPECT_EQ(LoadWriteDefaults(ini, memory.Files()), set);
  std::string text = Read();
  std::erase(text, '\r');
  EXPECT_NE(text.find("[WRITE]\nDNS=192.168.77.2 10.0.0.53\nDOMAIN=plant.example\n"), std::string::npos) << text;
  EXPECT_EQ(Load("10.0.0.5"), (AddressSettings{"192.168.0.6", "255.255.255.0", "192.168.0.1"}));
  EXPECT_TRUE(LoadAutoAnswer(ini, memory.Files()));
  EXPECT_EQ(LoadIncludedAdapters(ini, memory.Files()), std::vector<std::string>{"vEthernet (Lab)"});
  EXPECT_NE(text.find("Comment=keep me"), std::string::npos) << text;
  EXPECT_NE(text.find("; kept"), std::string::npos) << text;

  // Close saves the addresses and keeps the options.
  ASSERT_TRUE(Save({"192.168.0.7", "255.255.255.0", "192.168.0.1"}));
  EXPECT_EQ(LoadWriteDefaults(ini, memory.Files()), set);

  // One field emptied takes only its key away; both, the section too.
  ASSERT_TRUE(SaveWriteDefaults(ini, {"", "plant.example"}, memory.Files()));
  EXPECT_EQ(LoadWriteDefaults(ini, memory.Files()), (WriteDefaults{"", "plant.example"}));
  EXPECT_EQ(Read().find("DNS="), std::string::npos) << Read();
  ASSERT_TRUE(SaveWriteDefaults(ini, {}, memory.Files()));
  EXPECT_EQ(Read().find("[WRITE]"), std::string::npos) << Read();
  EXPECT_EQ(Load("10.0.0.5").ip, "192.168.0.7");
}

TEST_F(SettingsFileTest, WriteOptionsNeverReplaceAFileThatCantBeRead) {
  // memory is not reset between these cases, so replaces is read before each call and compared
  // after it.
  for (const ReadFailure failure : {ReadFailure::kUnreadable, ReadFailure::kTooLarge}) {
    memory.readFailures[ini] = failure;
    const int replaces = memory.replaces;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(SaveWriteDefaults(ini, {"10.0.0.53", ""}, memory.Files()));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("can't be read"), std::string::npos);
    EXPECT_EQ(memory.replaces, replaces) << "nothing written over it";
    EXPECT_EQ(LoadWriteDefaults(ini, memory.Files()), WriteDefaults{});
  }
  memory.readFailures.clear();
  // With a read-only write error, the save fails and Read() still shows the text written before
  // it.
  memory.writeError = std::make_error_code(std::errc::read_only_file_system);
  Write("[CONFIG]\nIP=192.168.0.6\n");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(SaveWriteDefaults(ini, {"10.0.0.53", ""}, memory.Files()));
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(Read(), "[CONFIG]\nIP=192.168.0.6\n");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(SaveWriteDefaults({}, {"10.0.0.53", ""}, memory.Files())) << "no path";
  ::testing::internal::GetCapturedStderr();
}

// INCLUDE is split on semicolons. Spaces and tabs are trimmed from each name, empty names are
// dropped, and spaces inside a name are kept. An address save keeps the list, and an empty path
// yields no names.
TEST_F(SettingsFileTest, IncludedAdaptersAreTheNamesOfTheList) {
  EXPECT_TRUE(LoadIncludedAdapters(ini, memory.Files()).empty()) << "no file";
  Write("[CONFIG]\nIP=192.168.0.6\n");
  EXPECT_TRUE(LoadIncludedAdapters(ini, memory.Files()).empty()) << "no section";
  Write("[ADAPTERS]\nINCLUDE= vEthernet (Lab) ;;Ethernet 3;\t\n");
  EXPECT_EQ(LoadIncludedAdapters(ini, memory.Files()), (std::vector<std::string>{"vEthernet (Lab)", "Ethernet 3"}));
  // Saving the addresses keeps the list.
  ASSERT_TRUE(Save({"192.168.0.7", "255.255.255.0", "192.168.0.1"}));
  EXPECT_EQ(LoadIncludedAdapters(ini, memory.Files()), (std::vector<std::string>{"vEthernet (Lab)", "Ethernet 3"}));
  EXPECT_TRUE(LoadIncludedAdapters({}, memory.Files()).empty()) << "no path";
}

}  // namespace
}  // namespace tarnwick::settings

namespace tarnwick::settings {
namespace {

namespace fs = std::filesystem;

// Copies the path's UTF-8 form into a std::string, byte for byte, since the scripted getEnv must
// return std::string.
std::string Utf8(const fs::path& path) {
  const auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The Windows places, with paths absolute on the host that runs the test
// ("/" here, a drive under Wine).
TEST(WindowsSettingsLocation, BesideTheExecutableUnlessUnderProgramFilesOrNotWritableElseAppData) {
  // Built from the current path's root, so these paths are absolute on the host running the test.
  const fs::path top = fs::current_path().root_path();
  const fs::path programFiles = top / "Program Files";
  const fs::path appData = top / "Users" / "op" / "AppData" / "Roaming";
  struct Case {
    const char* name;
    fs::path executable;
    bool writable;
    fs::path ini;
  };
  // The INI goes to APPDATA/Tarnwick when the folder is not writable, when it lies under either
  // Program Files folder, matched without regard to case and only as a whole name, or when the
  // executable path is relative. Otherwise it goes beside the executable.
  const Case cases[] = {
      {"own folder", top / "Tools" / "tarnwick.exe", true, top / "Tools" / "Tarnwick.ini"},
      {"folder not writable", top / "Tools" / "tarnwick.exe", false, appData / "Tarnwick" / "Tarnwick.ini"},
      {"under Program Files", programFiles / "Tarnwick" / "bin" / "tarnwick.exe", true,
       appData / "Tarnwick" / "Tarnwick.ini"},
      {"case does not matter", top / "PROGRAM FILES" / "Tarnwick" / "tarnwick.exe", true,
       appData / "Tarnwick" / "Tarnwick.ini"},
      {"the x86 one too", top / "Program Files (x86)" / "Tarnwick" / "tarnwick.exe", true,
       appData / "Tarnwick" / "Tarnwick.ini"},
      {"a longer name is another folder", top / "Program Files Extra" / "tarnwick.exe", true,
       top / "Program Files Extra" / "Tarnwick.ini"},
      {"relative executable", fs::path("tarnwick.exe"), true, appData / "Tarnwick" / "Tarnwick.ini"},
  };
  for (const Case& c : cases) {
    // The password database callable is left empty, and the fourth member selects the Windows
    // rules.
    SettingsEnvironment env{[&](const fs::path&) { return c.writable; },
                            [&](const char* name) {
                              const std::string n = name;
                              if (n == "ProgramFiles") return Utf8(programFiles);
                              if (n == "ProgramFiles(x86)") return Utf8(top / "Program Files (x86)");
                              if (n == "APPDATA") return Utf8(appData);
                              return std::string();
                            },
                            {},
                            FolderConvention::kWindows};
    const SettingsLocation location = ResolveSettingsLocation(c.executable, env);
    EXPECT_EQ(location.iniPath, c.ini) << c.name;
    // moduleDir is the executable's folder even when the INI goes to APPDATA.
    EXPECT_EQ(location.moduleDir, c.executable.parent_path()) << c.name;
  }
  // Without an absolute %APPDATA% there is no safe place.
  SettingsEnvironment noAppData{[](const fs::path&) { return false; },
                                [](const char* name) { return std::string(name) == "APPDATA" ? "Roaming" : ""; },
                                {},
                                FolderConvention::kWindows};
  // A relative APPDATA is not used, and the result is an empty path.
  EXPECT_EQ(ResolveSettingsLocation(top / "Tools" / "tarnwick.exe", noAppData).iniPath, fs::path());
}

// An absolute LOCALAPPDATA gives its Tarnwick subfolder. A relative or empty value gives an empty
// path, and any other variable answers "/wrong".
TEST(WindowsSettingsLocation, DataFolderIsLocalAppDataTarnwick) {
  const fs::path local = fs::current_path().root_path() / "Users" / "op" / "AppData" / "Local";
  for (const auto& [value, expected] : std::initializer_list<std::pair<std::string, fs::path>>{
           {Utf8(local), local / "Tarnwick"},
           {"AppData\\Local", fs::path()},  // relative: ignored
           {"", fs::path()},
       }) {
    SettingsEnvironment env{[](const fs::path&) { return false; },
                            [&](const char* name) { return std::string(name) == "LOCALAPPDATA" ? value : "/wrong"; },
                            {},
                            FolderConvention::kWindows};
    EXPECT_EQ(ResolveDataDirectory(env), expected) << value;
  }
}

// The profile name reaches getEnv as UTF-8 bytes and must come back as a path equal to one built
// from the u8 literals.
TEST(WindowsSettingsLocation, NonAsciiProfileFolderSurvivesAsUtf8) {
  const fs::path appData = fs::current_path().root_path() / u8"Users" / u8"Jérôme" / u8"AppData";
  SettingsEnvironment env{[](const fs::path&) { return false; },
                          [&](const char* name) { return std::string(name) == "APPDATA" ? Utf8(appData) : ""; },
                          {},
                          FolderConvention::kWindows};
  EXPECT_EQ(ResolveSettingsLocation(fs::path(u8"/x/tarnwick.exe"), env).iniPath,
            appData / "Tarnwick" / "Tarnwick.ini");
}

}  // namespace
}  // namespace tarnwick::settings
