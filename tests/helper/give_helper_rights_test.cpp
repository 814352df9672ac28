// scripts/give-helper-rights (root only): the file that ends up with the
// helper's network rights is one that no process of its user has ever held
// open for writing.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/netns.h"
#include "support/poll.h"
#include "support/scratch_dir.h"

namespace tarnwick::testing {
namespace {

using namespace std::chrono_literals;

std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// A folder of the user `nobody`, as a build tree is its user's.
class UsersFolder : public ScratchDir {
 public:
  UsersFolder() : ScratchDir("rights", 0755) { GiveTo("nobody:nogroup"); }
};

TEST(GiveHelperRights, AMappingOpenedBeforeNeverWritesIntoTheFileWithTheRights) {
  if (!IsRoot()) GTEST_SKIP() << "needs root: gives file capabilities and acts as the user nobody";
  // The system's python: a user's own (a pyenv shim in root's home) is not nobody's to run.
  if (RunCommand("test -x /usr/bin/python3").exitCode != 0) GTEST_SKIP() << "/usr/bin/python3 is not installed";
  UsersFolder folder;
  const std::string helper = folder / "tarnwick-net-helper";
  // As a build leaves it: its user's own file.
  ASSERT_EQ(RunCommand("install -o nobody -g nogroup -m 0700 " + ShellQuote(TARNWICK_HELPER_PATH) + " " +
                       ShellQuote(helper)).exitCode,
            0);
  const std::string built = ReadAll(helper);
  ASSERT_GT(built.size(), 4u);

  // The user maps the file shared and writable, and writes through the
  // mapping once the rights are given.
  const std::string go = folder / "go";
  BackgroundProcess user = SpawnCommand(
      "exec setpriv --reuid=nobody --regid=nogroup --clear-groups /usr/bin/python3 -c '"
      "import mmap, os, sys, time\n"
      "fd = os.open(sys.argv[1], os.O_RDWR)\n"
      "m = mmap.mmap(fd, 0, mmap.MAP_SHARED, mmap.PROT_READ | mmap.PROT_WRITE)\n"
      "print(\"mapped\", flush=True)\n"
      "while not os.path.exists(sys.argv[2]): time.sleep(0.02)\n"
      "m[0:7] = b\"CHANGED\"\n"
      "m.flush()\n"
      "print(\"written\", flush=True)\n"
      "' " + ShellQuote(helper) + " " + ShellQuote(go));
  ASSERT_TRUE(PollUntil([&] { return user.Output().find("mapped") != std::string::npos; }, 10s, 20ms))
      << user.Output();

  const CommandResult given =
      RunCommand(ShellQuote(TARNWICK_SOURCE_DIR "/scripts/give-helper-rights") + " " + ShellQuote(helper) + " nogroup");
  ASSERT_EQ(given.exitCode, 0) << given.output;
  RunCommand("touch " + ShellQuote(go));
  ASSERT_TRUE(PollUntil([&] { return user.Output().find("written") != std::string::npos; }, 10s, 20ms))
      << user.Output();

  const CommandResult caps = RunCommand("PATH=$PATH:/usr/sbin:/sbin getcap " + ShellQuote(helper));
  EXPECT_NE(caps.output.find("cap_net_bind_service,cap_net_raw=p"), std::string::npos) << caps.output;
  EXPECT_EQ(RunCommand("stat -c '%U:%G %a' " + ShellQuote(helper)).output, "root:nogroup 750\n");
  EXPECT_TRUE(ReadAll(helper) == built) << "the write through the old mapping reached the file with the rights";
  // Nothing of the work is left beside it.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path())) ++entries;
  EXPECT_EQ(entries, 2u) << "the helper and the user's trigger file only";
}

TEST(GiveHelperRights, RefusesWhatIsNotARegularFile) {
  if (!IsRoot()) GTEST_SKIP() << "needs root: gives file capabilities";
  UsersFolder folder;
  const std::string target = folder / "elsewhere";
  const std::string link = folder / "tarnwick-net-helper";
  ASSERT_EQ(RunCommand("install -o nobody -g nogroup -m 0700 " + ShellQuote(TARNWICK_HELPER_PATH) + " " +
                       ShellQuote(target) + " && ln -s elsewhere " + ShellQuote(link)).exitCode,
            0);
  const CommandResult given =
      RunCommand(ShellQuote(TARNWICK_SOURCE_DIR "/scripts/give-helper-rights") + " " + ShellQuote(link) + " nogroup");
  EXPECT_NE(given.exitCode, 0) << given.output;
  EXPECT_EQ(RunCommand("PATH=$PATH:/usr/sbin:/sbin getcap " + ShellQuote(target)).output, "");
  EXPECT_EQ(RunCommand("stat -c %U " + ShellQuote(target)).output, "nobody\n") << "the link was followed";
}

}  // namespace
}  // namespace tarnwick::testing
