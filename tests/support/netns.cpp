/*
 * Implements the namespace helpers over the ip command and POSIX process calls. RunCommand and
 * ShellQuote are the base: each NetNamespace operation builds an ip command line from quoted names
 * and runs it through the shell, failing the current test on a nonzero exit instead of throwing.
 * SpawnCommand forks a shell in its own process group with its output sent to a temporary file,
 * and BackgroundProcess reaps and kills that group. Run moves a single new thread of this process
 * into the namespace. Namespace and link names share the counter nextId together with the process
 * id.
 */
#include "support/netns.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "support/poll.h"

namespace tarnwick::testing {

namespace {

constexpr const char* kNamespacePrefix = "tarnwick-";

// Shared by namespace names and link names, so each value is handed out once per process whichever
// kind asks.
std::atomic<int> nextId{0};

// Gives -1 for a process ended by a signal; used on the status from both pclose and waitpid.
int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// Namespaces named after a process that no longer runs were left by a test
// that crashed; remove them so they don't pile up.
void RemoveStaleNamespaces() {
  // The scan runs once per process, at the first NetNamespace constructed, whichever thread
  // constructs it.
  static std::once_flag once;
  std::call_once(once, [] {
    const CommandResult list = RunCommand("ip netns list");
    std::istringstream lines(list.output);
    std::string line;
    while (std::getline(lines, line)) {
      // Only the text up to the first space of each listed line is taken as the name.
      const std::string name = line.substr(0, line.find(' '));
      if (name.rfind(kNamespacePrefix, 0) != 0) continue;
      // For tarnwick-4711-0-srv, strtol reads 4711 and stops at the dash; a name with no digits
      // there gives 0 and is skipped.
      const long pid = std::strtol(name.c_str() + std::strlen(kNamespacePrefix), nullptr, 10);
      // Removed only when kill with signal 0 fails with ESRCH (no such process). A live process,
      // one that can't be signalled (EPERM) and this process itself keep their namespaces.
      if (pid <= 0 || pid == getpid() || kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
      RunCommand("ip netns del " + ShellQuote(name));
    }
  });
}

}  // namespace

bool IsRoot() { return geteuid() == 0; }

// Wraps the text in single quotes and turns each quote into '\'' (close, escaped quote, reopen),
// so it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  // exec 2>&1 redirects the shell's standard error into the pipe for the whole command, so output
  // gathers both streams.
  FILE* pipe = popen(("exec 2>&1; " + command).c_str(), "r");
  if (!pipe) {
    // exitCode keeps its default of -1, so callers see the failure through the same field.
    result.output = std::string("popen: ") + std::strerror(errno);
    return result;
  }
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  result.exitCode = ExitCodeOf(pclose(pipe));
  return result;
}

// --- BackgroundProcess

BackgroundProcess SpawnCommand(const std::string& command) {
  BackgroundProcess process;
  // mkstemp fills in the XXXXXX of this array in place, so path then names the created file.
  char path[] = "/tmp/tarnwick-spawn-XXXXXX";
  const int out = mkstemp(path);
  if (out < 0) {
    ADD_FAILURE() << "mkstemp: " << std::strerror(errno);
    return process;
  }
  process.outputPath_ = path;
  const pid_t pid = fork();
  // In the child: a new process group led by the shell, both output streams into the temporary
  // file, and standard input from /dev/null. 127 is the exit code when exec fails.
  if (pid == 0) {
    setpgid(0, 0);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, STDIN_FILENO);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent's descriptor is closed on both the fork-error and success paths. The file itself
  // stays for Output and is unlinked by the destructor.
  close(out);
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return process;
  }
  setpgid(pid, pid);  // also here, so that Stop() can't race the child's own call
  process.pid_ = pid;
  return process;
}

// The moved-from object is left with pid -1 and an empty path, so its destructor neither signals
// nor unlinks anything.
BackgroundProcess::BackgroundProcess(BackgroundProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      exitCode_(other.exitCode_),
      outputPath_(std::exchange(other.outputPath_, {})) {}

BackgroundProcess& BackgroundProcess::operator=(BackgroundProcess&& other) noexcept {
  if (this != &other) {
    // The process this object held is stopped and its file removed before it takes over the
    // other's.
    Stop();
    if (!outputPath_.empty()) unlink(outputPath_.c_str());
    pid_ = std::exchange(other.pid_, -1);
    exitCode_ = other.exitCode_;
    outputPath_ = std::exchange(other.outputPath_, {});
  }
  return *this;
}

BackgroundProcess::~BackgroundProcess() {
  Stop();
  if (!outputPath_.empty()) unlink(outputPath_.c_str());
}

bool BackgroundProcess::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  // WNOHANG returns 0 while the child runs, its pid once it has ended, and -1 on error; the error
  // case reports not running but leaves pid_ set.
  const pid_t done = waitpid(pid_, &status, WNOHANG);
  if (done == pid_) {
    exitCode_ = ExitCodeOf(status);
    // A negative pid targets the whole group the child led, killing whatever the command started
    // that outlives it.
    kill(-pid_, SIGKILL);  // whatever it left running in its group
    pid_ = -1;
    return false;
  }
  return done == 0;
}

bool BackgroundProcess::WaitExit(std::chrono::milliseconds timeout) {
  return PollUntil([this] { return !running(); }, timeout);
}

void BackgroundProcess::Stop() {
  if (pid_ <= 0) return;
  kill(-pid_, SIGTERM);
  // If the process ends within 2 s, WaitExit reaps it through running(), which sets pid_ to -1.
  // Only a process still there gets SIGKILL and a blocking wait.
  if (!WaitExit(std::chrono::seconds(2)) && pid_ > 0) {
    kill(-pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    exitCode_ = ExitCodeOf(status);
    pid_ = -1;
  }
}

// Reads the file from the start on each call, so it returns all output so far even while the
// process runs; empty when no file was made.
std::string BackgroundProcess::Output() const {
  std::ifstream in(outputPath_);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// --- NetNamespace

NetNamespace::NetNamespace(const std::string& role)
    : name_(kNamespacePrefix + std::to_string(getpid()) + "-" + std::to_string(nextId++) + "-" + role) {
  RemoveStaleNamespaces();
  const CommandResult added = RunCommand("ip netns add " + ShellQuote(name_));
  if (added.exitCode != 0) {
    ADD_FAILURE() << "ip netns add " << name_ << ": " << added.output;
    return;
  }
  // A new namespace's loopback starts down; it is raised so that local traffic inside the
  // namespace works.
  Ip("link set dev lo up");
}

NetNamespace::~NetNamespace() {
  const CommandResult removed = RunCommand("ip netns del " + ShellQuote(name_));
  if (removed.exitCode != 0) ADD_FAILURE() << "ip netns del " << name_ << ": " << removed.output;
}

CommandResult NetNamespace::Exec(const std::string& command) const {
  // The command is quoted as one word, so its own quotes and spaces reach the inner sh unchanged.
  return RunCommand("ip netns exec " + ShellQuote(name_) + " /bin/sh -c " + ShellQuote(command));
}

BackgroundProcess NetNamespace::Spawn(const std::string& command) const {
  // exec: the process group's leader is then ip's child shell itself.
  return SpawnCommand("exec ip netns exec " + ShellQuote(name_) + " /bin/sh -c " + ShellQuote(command));
}

void NetNamespace::Ip(const std::string& args) const {
  const CommandResult r = RunCommand("ip -n " + ShellQuote(name_) + " " + args);
  if (r.exitCode != 0) ADD_FAILURE() << "ip -n " << name_ << " " << args << ": " << r.output;
}

void NetNamespace::Run(const std::function<void()>& fn) const {
  std::exception_ptr thrown;
  // Captures by reference; safe only because join below waits for the thread before fn, thrown or
  // the namespace name can go.
  std::thread worker([&] {
    try {
      // Network namespace and mount namespace are per thread here: this
      // thread alone moves, the rest of the process stays where it is.
      const std::string path = "/run/netns/" + name_;
      const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) throw std::system_error(errno, std::generic_category(), "open " + path);
      const int entered = setns(fd, CLONE_NEWNET);
      // errno is saved before close, which may overwrite it.
      const int setnsError = errno;
      close(fd);
      if (entered != 0) throw std::system_error(setnsError, std::generic_category(), "setns " + name_);
      // As `ip netns exec` does: a private view of the mounts with a sysfs of this namespace.
      if (unshare(CLONE_NEWNS) != 0) throw std::system_error(errno, std::generic_category(), "unshare");
      // Making / a recursive slave stops mounts made from here from propagating back to the host,
      // so the sysfs mounted below stays private to this thread.
      if (mount("none", "/", nullptr, MS_SLAVE | MS_REC, nullptr) != 0)
        throw std::system_error(errno, std::generic_category(), "mount --make-rslave /");
      // The old /sys is detached lazily; its result is not checked, and the mount below decides
      // success.
      umount2("/sys", MNT_DETACH);
      // A read-write sysfs is tried first, then a read-only one if that is refused; the namespace
      // name is only the mount's source label.
      if (mount(name_.c_str(), "/sys", "sysfs", 0, nullptr) != 0 &&
          mount(name_.c_str(), "/sys", "sysfs", MS_RDONLY, nullptr) != 0)
        throw std::system_error(errno, std::generic_category(), "mount sysfs");
      fn();
    } catch (...) {
      thrown = std::current_exception();
    }
  });
  worker.join();
  // Rethrown on the caller's thread after join, so setup errors and exceptions from fn reach the
  // caller as its own.
  if (thrown) std::rethrow_exception(thrown);
}

// --- links

std::string UniqueLinkName(char tag) {
  // For example, pid 4711, tag 'a' and counter 3 give tw4711a3.
  return "tw" + std::to_string(getpid()) + tag + std::to_string(nextId++);
}

VethLink::VethLink(const NetNamespace& a, const NetNamespace& b) : nameA(UniqueLinkName('a')), nameB(UniqueLinkName('b')) {
  // Created inside a, so the pair never appears on the host, not even for a moment.
  a.Ip("link add " + nameA + " type veth peer name " + nameB + " netns " + ShellQuote(b.name()));
  // Each end is raised through its own namespace, since after the add nameB exists only inside b.
  a.SetUp(nameA);
  b.SetUp(nameB);
}

// Members are built in declaration order: both namespaces before the link that needs them. The two
// references bind to the link's names only after link is constructed.
NetnsPair::NetnsPair() : server("srv"), client("cli"), link(server, client), serverLink(link.nameA), clientLink(link.nameB) {}

}  // namespace tarnwick::testing
