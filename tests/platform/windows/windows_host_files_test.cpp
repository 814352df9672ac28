// The host's files (net::PlatformHostFiles) on Windows (under Wine in CI):
// real files in a private temporary folder.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "net/host_files.h"
#include "settings/settings.h"

namespace tarnwick::platform {
namespace {

// Fixture giving each test a fresh folder under the system temporary path. The name carries the
// process id and tick count, so parallel or repeated runs never share files. TearDown removes the
// folder with all it holds.
class WindowsHostFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t base[MAX_PATH];
    // GetTempPathW returns 0 on failure; the assertion stops SetUp so no test runs against a
    // folder built from an empty base.
    ASSERT_NE(GetTempPathW(MAX_PATH, base), 0u);
    dir_ = std::filesystem::path(base) / (L"tarnwick-files-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                          std::to_wstring(GetTickCount64()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a removal that fails, for example on a file still open, from
    // throwing out of TearDown.
    std::filesystem::remove_all(dir_, ec);
  }
  static void Write(const std::filesystem::path& path, const std::string& bytes) {
    // Binary mode writes the bytes unchanged; text mode on Windows would turn each "\n" into
    // "\r\n" and spoil the CRLF content compared below.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads to end of file; a file that cannot be opened reads as an empty string, the same as an
    // empty file.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  const net::HostFiles files_ = net::PlatformHostFiles();
  std::filesystem::path dir_;
};

TEST_F(WindowsHostFiles, ReadsARegularFileAndTellsWhyOthersAreNotRead) {
  Write(dir_ / "small.ini", "[CONFIG]\r\nIP=10.0.0.2\r\n");
  // 65 bytes is one over the 64-byte limit the loop reads with, so this file must come back
  // kTooLarge; the last check reads it again with a limit of exactly 65.
  Write(dir_ / "large.ini", std::string(65, 'x'));
  // A folder named like a settings file checks that read refuses anything but a regular file.
  std::filesystem::create_directory(dir_ / "folder.ini");
  struct Case {
    const char* name;
    net::ReadFailure failure;
  };
  // A missing file and a file in a missing folder both count as kMissing.
  const Case cases[] = {
      {"small.ini", net::ReadFailure::kNone},
      {"large.ini", net::ReadFailure::kTooLarge},
      {"folder.ini", net::ReadFailure::kNotRegularFile},
      {"missing.ini", net::ReadFailure::kMissing},
      {"no-such-folder/missing.ini", net::ReadFailure::kMissing},
  };
  for (const Case& c : cases) {
    const net::FileContents got = files_.read(dir_ / c.name, 64);
    EXPECT_EQ(got.failure, c.failure) << c.name;
    // Every failure must come with empty bytes, so a caller never gets part of a refused file.
    if (c.failure != net::ReadFailure::kNone) {
      EXPECT_TRUE(got.bytes.empty()) << c.name;
    }
  }
  EXPECT_EQ(files_.read(dir_ / "small.ini", 64).bytes, "[CONFIG]\r\nIP=10.0.0.2\r\n");
  // The limit itself is allowed.
  EXPECT_EQ(files_.read(dir_ / "large.ini", 65).failure, net::ReadFailure::kNone);
}

TEST_F(WindowsHostFiles, ReplaceCreatesFoldersReplacesInOneStepAndLeavesNoTemporary) {
  const auto path = dir_ / "Tarnwick" / "Tarnwick.ini";
  // replace returns false on success, and it must create the missing "Tarnwick" folder itself.
  ASSERT_FALSE(files_.replace(path, "first"));
  EXPECT_EQ(Read(path), "first");
  ASSERT_FALSE(files_.replace(path, "second, longer"));
  EXPECT_EQ(Read(path), "second, longer");
  // Replacing with nothing leaves an empty file at the path rather than removing it.
  ASSERT_FALSE(files_.replace(path, ""));
  EXPECT_EQ(Read(path), "");
  int entries = 0;
  // After three replaces the folder may hold only the file itself.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(path.parent_path())) ++entries;
  EXPECT_EQ(entries, 1) << "a temporary was left beside the file";
}

TEST_F(WindowsHostFiles, ReplaceOfAFolderFailsAndKeepsIt) {
  std::filesystem::create_directory(dir_ / "taken.ini");
  // true reports the failure; the folder at the path must not be removed to make room.
  EXPECT_TRUE(files_.replace(dir_ / "taken.ini", "bytes"));
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "taken.ini"));
}

TEST_F(WindowsHostFiles, AppendCreatesThenAddsAtTheEndAndRefusesAFolder) {
  const auto path = dir_ / "LocalAppData" / "history.txt";
  // append creates the missing "LocalAppData" folder and the file on first use; the second call
  // adds after the first's bytes.
  ASSERT_FALSE(files_.append(path, "one\r\n"));
  ASSERT_FALSE(files_.append(path, "two\r\n"));
  EXPECT_EQ(Read(path), "one\r\ntwo\r\n");
  std::filesystem::create_directory(dir_ / "folder.txt");
  EXPECT_TRUE(files_.append(dir_ / "folder.txt", "x"));
}

// A symbolic link at the path is never read through, and a replace puts a
// file in its place instead of writing to the link's target. Creating links
// may need a right the user lacks on Windows; then there is nothing to test.
TEST_F(WindowsHostFiles, ALinkAtThePathIsNeitherReadNorWrittenThrough) {
  const auto target = dir_ / "target.ini";
  const auto link = dir_ / "link.ini";
  Write(target, "target");
  if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    GTEST_SKIP() << "cannot create a symbolic link here (error " << GetLastError() << ")";
  }
  // Wine 8 answers success and creates nothing: this needs a real Windows.
  if (GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES) GTEST_SKIP() << "no link was created (Wine)";
  // read refuses the link as not a regular file instead of returning the target's "target".
  EXPECT_EQ(files_.read(link, 64).failure, net::ReadFailure::kNotRegularFile);
  EXPECT_TRUE(files_.append(link, "more"));
  // replace succeeds, but it swaps the link for a new file: the target keeps its bytes and the
  // path now reads "replaced".
  ASSERT_FALSE(files_.replace(link, "replaced"));
  EXPECT_EQ(Read(target), "target");
  EXPECT_EQ(files_.read(link, 64).bytes, "replaced");
}

// The history's rotation: the file takes the older name in one step, in
// place of what was there.
TEST_F(WindowsHostFiles, MoveRenamesInPlaceOfTheOldFile) {
  Write(dir_ / "history.csv", "new");
  Write(dir_ / "history.1.csv", "old");
  // move returns false on success and overwrites the existing history.1.csv in one call.
  ASSERT_FALSE(files_.move(dir_ / "history.csv", dir_ / "history.1.csv"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "history.csv"));
  EXPECT_EQ(Read(dir_ / "history.1.csv"), "new");
  // Moving a source that does not exist reports failure.
  EXPECT_TRUE(files_.move(dir_ / "absent.csv", dir_ / "absent.1.csv"));
}

TEST(WindowsSettingsHost, ExecutablePathIsThisProgramAndItsFolderIsWritableHere) {
  const auto exe = settings::CurrentExecutablePath();
  EXPECT_TRUE(exe.is_absolute()) << exe;
  EXPECT_EQ(exe.extension(), ".exe");
  const settings::SettingsEnvironment env = settings::HostSettingsEnvironment();
  EXPECT_EQ(env.convention, settings::FolderConvention::kWindows);
  wchar_t base[MAX_PATH];
  ASSERT_NE(GetTempPathW(MAX_PATH, base), 0u);
  // isOwnDir answers true for an existing folder and false for one that does not exist.
  EXPECT_TRUE(env.isOwnDir(std::filesystem::path(base)));
  EXPECT_FALSE(env.isOwnDir(std::filesystem::path(base) / "no-such-folder"));
  EXPECT_FALSE(env.getEnv("APPDATA").empty());
}

}  // namespace
}  // namespace tarnwick::platform
