#include "settings/settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tarnwick::settings {
namespace {

namespace fs = std::filesystem;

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

class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("tarnwick-settings-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    ini = dir / kSettingsFileName;
  }
  void TearDown() override { fs::remove_all(dir); }
  void Write(const std::string& text) { std::ofstream(ini, std::ios::binary) << text; }
  std::string Read() const {
    std::ifstream in(ini, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir;
  fs::path ini;
};

TEST_F(SettingsFileTest, DefaultsWithoutFileDeriveFromServer) {
  EXPECT_EQ(LoadSettings(ini, "192.168.0.5"), (AddressSettings{"192.168.0.6", "255.255.255.0", "192.168.0.1"}));
  EXPECT_EQ(LoadSettings(ini, "192.168.0.254"), (AddressSettings{"192.168.0.1", "255.255.255.0", "192.168.0.1"}));
  EXPECT_EQ(LoadSettings(ini, "0.0.0.0"), (AddressSettings{"0.0.0.1", "255.255.255.0", "0.0.0.1"}));
}

TEST_F(SettingsFileTest, MissingKeysTakeServerDefaults) {
  Write("[CONFIG]\nIP=10.1.1.7\n");
  EXPECT_EQ(LoadSettings(ini, "192.168.0.5"), (AddressSettings{"10.1.1.7", "255.255.255.0", "192.168.0.1"}));
  Write("[OTHER]\nIP=1.1.1.1\n[CONFIG]\nGATEWAY=172.16.0.254\n");
  EXPECT_EQ(LoadSettings(ini, "192.168.0.5").gateway, "172.16.0.254");
  EXPECT_EQ(LoadSettings(ini, "192.168.0.5").ip, "192.168.0.6");
}

TEST_F(SettingsFileTest, LoadsWindowsFileAndSaveKeepsOtherKeys) {
  Write("\xEF\xBB\xBF; written on Windows\r\n[PRINTER]\r\nName=Lab\r\n\r\n[config]\r\nip=10.0.0.77\r\n"
        "SUBNET=255.0.0.0\r\nGATEWAY=10.0.0.1\r\nComment=keep me\r\n");
  EXPECT_EQ(LoadSettings(ini, "192.168.0.5"), (AddressSettings{"10.0.0.77", "255.0.0.0", "10.0.0.1"}));

  ASSERT_TRUE(SaveSettings(ini, {"10.0.0.78", "255.255.0.0", "0.0.0.0"}));
  EXPECT_EQ(LoadSettings(ini, "1.1.1.1"), (AddressSettings{"10.0.0.78", "255.255.0.0", "0.0.0.0"}));
  const std::string text = Read();
  EXPECT_NE(text.find("Name=Lab"), std::string::npos) << text;
  EXPECT_NE(text.find("keep me"), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(ini.string() + ".tmp"));
}

TEST_F(SettingsFileTest, SaveCreatesFileThatReadsBack) {
  ASSERT_TRUE(SaveSettings(ini, {"192.168.0.6", "255.255.255.0", "192.168.0.1"}));
  const std::string text = Read();
  EXPECT_NE(text.find("[CONFIG]\nIP=192.168.0.6\nSUBNET=255.255.255.0\nGATEWAY=192.168.0.1\n"), std::string::npos)
      << text;
  EXPECT_EQ(LoadSettings(ini, "0.0.0.0"), (AddressSettings{"192.168.0.6", "255.255.255.0", "192.168.0.1"}));
}

TEST_F(SettingsFileTest, LongValueIsCutTo254Characters) {
  Write("[CONFIG]\nIP=" + std::string(400, '1') + "\n");
  EXPECT_EQ(LoadSettings(ini, "0.0.0.0").ip.size(), 254u);
}

TEST_F(SettingsFileTest, SaveCreatesMissingDirectory) {
  const fs::path nested = dir / "config" / "tarnwick" / kSettingsFileName;
  ASSERT_TRUE(SaveSettings(nested, {"1.2.3.4", "255.0.0.0", "1.0.0.1"}));
  EXPECT_EQ(LoadSettings(nested, "0.0.0.0").ip, "1.2.3.4");
}

TEST_F(SettingsFileTest, FailedSaveIsReportedOnStandardError) {
  Write("not a directory");
  const fs::path impossible = ini / kSettingsFileName;  // below a regular file
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(SaveSettings(impossible, {"1.2.3.4", "255.0.0.0", "1.0.0.1"}));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find(impossible.string()), std::string::npos) << err;
}

TEST(SettingsLocation, BesideExecutableWhenWritableElseUserConfig) {
  std::string xdg = "/home/op/.xdg";
  SettingsEnvironment env{[](const fs::path& d) { return d == "/opt/tools"; },
                          [&](const char* name) { return std::string(name) == "HOME" ? "/home/op" : xdg; }};

  // A long path is kept whole.
  const fs::path longDir = "/opt/tools/" + std::string(120, 'x');
  SettingsEnvironment writable{[](const fs::path&) { return true; }, env.getEnv};
  EXPECT_EQ(ResolveSettingsLocation(longDir / "tarnwick", writable).iniPath, longDir / "Tarnwick.ini");

  EXPECT_EQ(ResolveSettingsLocation("/opt/tools/tarnwick", env).iniPath, "/opt/tools/Tarnwick.ini");
  EXPECT_EQ(ResolveSettingsLocation("/opt/tools/tarnwick", env).moduleDir, "/opt/tools");
  EXPECT_EQ(ResolveSettingsLocation("/usr/bin/tarnwick", env).iniPath, "/home/op/.xdg/tarnwick/Tarnwick.ini");
  xdg.clear();
  EXPECT_EQ(ResolveSettingsLocation("/usr/bin/tarnwick", env).iniPath, "/home/op/.config/tarnwick/Tarnwick.ini");
  xdg = "relative/dir";  // not absolute: ignored, as the XDG rules say
  EXPECT_EQ(ResolveSettingsLocation("/usr/bin/tarnwick", env).iniPath, "/home/op/.config/tarnwick/Tarnwick.ini");
}

}  // namespace
}  // namespace tarnwick::settings
