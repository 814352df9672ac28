// The host's files (net::PlatformHostFiles) on the real file system: links, FIFOs, directories and
// sizes at the path of one of our files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <string>

#include "net/host_files.h"

namespace tarnwick::platform {
namespace {

namespace fs = std::filesystem;

class HostFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in the buffer in place, so afterwards pattern holds the created
    // directory's name.
    std::string pattern = (fs::temp_directory_path() / "tarnwick-host-files-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload reports failure instead of throwing, so cleanup cannot fail the
    // test.
    fs::remove_all(dir, ec);
  }
  static void WriteFile(const fs::path& path, const std::string& text) {
    // The temporary stream is flushed and closed at the end of this statement, before anything
    // reads the file.
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  const net::HostFiles files = net::PlatformHostFiles();
  fs::path dir;
};

TEST_F(HostFilesTest, AppendAddsToARegularFileAndCreatesItAndItsFolders) {
  const fs::path history = dir / "a" / "b" / "history.csv";
  // append returns a falsy value on success, and here it creates both missing folders and the
  // file.
  ASSERT_FALSE(files.append(history, "one\n"));
  ASSERT_FALSE(files.append(history, "two\n"));
  EXPECT_EQ(ReadFile(history), "one\ntwo\n");
}

// A user who plants a link at the history path must not get a line into a
// file that only the one running the program may write (root with sudo -E).
TEST_F(HostFilesTest, AppendNeverWritesThroughALinkOrIntoAnythingButARegularFile) {
  const fs::path target = dir / "root-only";
  WriteFile(target, "kept\n");
  fs::create_directory(dir / "folder");
  fs::create_symlink(target, dir / "link");
  fs::create_symlink(dir / "absent", dir / "dangling");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  for (const char* name : {"link", "dangling", "folder", "fifo"}) {
    // A FIFO without a reader must be refused, not waited on.
    auto append = std::async(std::launch::async, [&] { return files.append(dir / name, "planted\n"); });
    // The call runs on a thread with a timeout, so a call stuck opening the FIFO fails the test
    // instead of hanging it.
    if (append.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      // Opening the FIFO for reading lets a writer stuck in open continue. Without it, the
      // future's destructor would wait on the stuck task.
      const int reader = ::open((dir / name).c_str(), O_RDONLY | O_NONBLOCK);
      if (reader >= 0) ::close(reader);
      FAIL() << "appending to " << name << " did not return";
    }
    // A truthy result means the append was refused.
    EXPECT_TRUE(append.get()) << name << " was written";
  }
  EXPECT_EQ(ReadFile(target), "kept\n");
  // The dangling link's target was not created either.
  EXPECT_FALSE(fs::exists(dir / "absent"));

  // A FIFO that has a reader is no regular file either.
  const int reader = ::open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // With a reader present, opening for writing would not block, so this refusal comes from the
  // file's type alone.
  EXPECT_TRUE(files.append(dir / "fifo", "planted\n"));
  char byte;
  // read gives 0 or -1 when nothing was written, never 1.
  EXPECT_LE(::read(reader, &byte, 1), 0) << "the FIFO got bytes";
  ::close(reader);
}

TEST_F(HostFilesTest, ReadIsCappedAtTheCallersLimit) {
  const fs::path file = dir / "relations.csv";
  struct Case {
    std::size_t size;
    std::size_t limit;
    net::ReadFailure failure;
  };
  // The limit is inclusive: a size equal to it reads, and one byte more gives kTooLarge. 1 << 20
  // is 1048576 bytes.
  for (const Case& c : {Case{0, 0, net::ReadFailure::kNone}, Case{10, 10, net::ReadFailure::kNone},
                        Case{11, 10, net::ReadFailure::kTooLarge}, Case{200000, 1 << 20, net::ReadFailure::kNone},
                        Case{(1 << 20) + 1, 1 << 20, net::ReadFailure::kTooLarge}}) {
    WriteFile(file, std::string(c.size, 'x'));
    const net::FileContents read = files.read(file, c.limit);
    EXPECT_EQ(read.failure, c.failure) << c.size << " bytes against " << c.limit;
    // A refused read returns no bytes at all, not the first limit bytes.
    EXPECT_EQ(read.bytes.size(), c.failure == net::ReadFailure::kNone ? c.size : 0u) << c.size;
  }
}

TEST_F(HostFilesTest, ReadRefusesLinksAndSpecialFilesWithoutWaiting) {
  WriteFile(dir / "plain", "x");
  fs::create_symlink(dir / "plain", dir / "link");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  struct Case {
    fs::path path;
    net::ReadFailure failure;
  };
  // A link to a regular file and the directory itself are refused too; only a missing path gives
  // kMissing.
  for (const Case& c : {Case{dir / "link", net::ReadFailure::kNotRegularFile},
                        Case{dir / "fifo", net::ReadFailure::kNotRegularFile},
                        Case{dir, net::ReadFailure::kNotRegularFile}, Case{dir / "absent", net::ReadFailure::kMissing},
                        Case{dir / "plain", net::ReadFailure::kNone}}) {
    auto read = std::async(std::launch::async, [&] { return files.read(c.path, 1024).failure; });
    if (read.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      // Opening a writer lets a read stuck opening the FIFO continue, so the future can finish.
      const int writer = ::open(c.path.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
      FAIL() << "reading " << c.path << " did not return";
    }
    EXPECT_EQ(read.get(), c.failure) << c.path;
  }
}

TEST_F(HostFilesTest, ReplaceSwapsALinkForAFileAndLeavesItsTargetAlone) {
  const fs::path target = dir / "root-only";
  WriteFile(target, "kept\n");
  fs::create_symlink(target, dir / "relations.csv");
  // The link itself becomes a regular file with the new text, while the file it pointed to keeps
  // its old text.
  ASSERT_FALSE(files.replace(dir / "relations.csv", "new\n"));
  EXPECT_FALSE(fs::is_symlink(dir / "relations.csv"));
  EXPECT_EQ(ReadFile(dir / "relations.csv"), "new\n");
  EXPECT_EQ(ReadFile(target), "kept\n");
  // Missing folders are created, as they are for append.
  ASSERT_FALSE(files.replace(dir / "new" / "folder" / "plan.csv", "x"));
  EXPECT_EQ(ReadFile(dir / "new" / "folder" / "plan.csv"), "x");
}

// The history's rotation: the file takes the older name in one step, in
// place of what was there; a link is moved itself, its target never touched.
TEST_F(HostFilesTest, MoveRenamesInPlaceOfTheOldFileAndNeverFollowsALink) {
  WriteFile(dir / "history.csv", "new\n");
  WriteFile(dir / "history.1.csv", "old\n");
  // The destination's old text is gone, replaced by a single rename.
  ASSERT_FALSE(files.move(dir / "history.csv", dir / "history.1.csv"));
  EXPECT_FALSE(fs::exists(dir / "history.csv"));
  EXPECT_EQ(ReadFile(dir / "history.1.csv"), "new\n");

  const fs::path target = dir / "root-only";
  WriteFile(target, "kept\n");
  fs::create_symlink(target, dir / "history.csv");
  fs::create_symlink(target, dir / "other.1.csv");
  // The link is moved as a link to the older name, and its target is not touched.
  ASSERT_FALSE(files.move(dir / "history.csv", dir / "history.1.csv"));
  EXPECT_TRUE(fs::is_symlink(dir / "history.1.csv"));
  WriteFile(dir / "other.csv", "mine\n");
  // Here the destination is a link, and it is replaced rather than written through.
  ASSERT_FALSE(files.move(dir / "other.csv", dir / "other.1.csv"));
  EXPECT_FALSE(fs::is_symlink(dir / "other.1.csv")) << "the link at the new name is replaced";
  EXPECT_EQ(ReadFile(target), "kept\n");
  // Moving a path that does not exist reports failure.
  EXPECT_TRUE(files.move(dir / "absent.csv", dir / "absent.1.csv"));
}

}  // namespace
}  // namespace tarnwick::platform
