#include "platform/linux/net_helper_client.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <future>
#include <thread>

namespace tarnwick::platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kHelperChannel = 3;
// Beyond a probe's own time-out, for the helper to answer.
constexpr std::chrono::milliseconds kAnswerMargin{2000};
constexpr std::chrono::milliseconds kExitWait{2000};

// Only async-signal-safe calls between fork and exec: the dialog has threads.
[[noreturn]] void ExecHelper(const char* path, int channel) {
  sigset_t all;
  sigemptyset(&all);
  sigprocmask(SIG_SETMASK, &all, nullptr);
  // Out of the way of 0..3 first, whatever number it has now.
  const int high = fcntl(channel, F_DUPFD, 10);
  const int null = open("/dev/null", O_RDWR);
  if (high < 0 || null < 0) _exit(127);
  if (dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0 || dup2(high, kHelperChannel) < 0) _exit(127);
  syscall(SYS_close_range, kHelperChannel + 1, ~0U, 0);
  char* const argv[] = {const_cast<char*>(path), nullptr};
  char* const envp[] = {nullptr};
  execve(path, argv, envp);
  _exit(127);
}

}  // namespace

NetHelperClient::NetHelperClient(std::string helperPath) : helperPath_(std::move(helperPath)) {}

NetHelperClient::~NetHelperClient() {
  channel_.reset();  // the helper ends on this
  if (!reaper_.joinable()) return;
  const auto deadline = Clock::now() + kExitWait;
  while (!exited_ && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  if (!exited_) kill(pid_, SIGKILL);
  reaper_.join();
}

pid_t NetHelperClient::helperPid() const {
  const std::lock_guard lock(mutex_);
  return pid_;
}

bool NetHelperClient::StartLocked() {
  if (failed_) return false;  // its channel may still wait for a reader to leave
  if (channel_.valid()) return true;
  if (reaper_.joinable()) return false;  // started once already: no restarts
  failed_ = true;  // until it runs
  if (access(helperPath_.c_str(), X_OK) != 0) return false;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return false;
  UniqueFd ours(pair[0]);
  // The helper's parent-death signal follows the thread that forks it, so a
  // thread of our own forks it and lives exactly as long as the helper.
  std::promise<pid_t> started;
  auto pid = started.get_future();
  reaper_ = std::thread([this, &started, theirs = pair[1]] {
    const pid_t child = fork();
    if (child == 0) ExecHelper(helperPath_.c_str(), theirs);
    close(theirs);
    started.set_value(child);
    if (child > 0) waitpid(child, nullptr, 0);
    exited_ = true;
  });
  pid_ = pid.get();
  if (pid_ < 0) return false;
  channel_ = std::move(ours);
  failed_ = false;
  return true;
}

void NetHelperClient::FailLocked() {
  failed_ = true;
  // A reader between poll and recvmsg holds the number: closing it now could
  // let a new descriptor take it. Shut the socket down instead (the reader
  // wakes and sees the end) and let the last reader close it.
  if (reading_) {
    shutdown(channel_.get(), SHUT_RDWR);
  } else {
    channel_.reset();
  }
}

bool NetHelperClient::ReadOne(std::unique_lock<std::mutex>& lock, Clock::time_point deadline) {
  reading_ = true;
  const int fd = channel_.get();
  lock.unlock();

  std::array<std::uint8_t, helper::kAnswerSize + 1> buffer;
  alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int) * 4)> control{};
  bool alive = true;
  bool got = false;
  helper::Answer answer;
  UniqueFd passed;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  pollfd p{fd, POLLIN, 0};
  const int n = poll(&p, 1, static_cast<int>(std::max<decltype(left)>(left, 0)));
  if (n > 0) {
    iovec data{buffer.data(), buffer.size()};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    const ssize_t size = recvmsg(fd, &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    if (size == 0 || (size < 0 && errno != EINTR && errno != EAGAIN)) alive = false;
    for (cmsghdr* h = size > 0 ? CMSG_FIRSTHDR(&message) : nullptr; h; h = CMSG_NXTHDR(&message, h)) {
      if (h->cmsg_level != SOL_SOCKET || h->cmsg_type != SCM_RIGHTS) continue;
      const std::size_t count = (h->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (std::size_t i = 0; i < count; ++i) {
        int received;
        std::memcpy(&received, CMSG_DATA(h) + i * sizeof(int), sizeof(int));
        // One socket at most is expected; any other is closed.
        if (!passed.valid()) passed.reset(received); else close(received);
      }
    }
    if (size > 0) {
      if (const auto parsed = helper::ParseAnswer(std::span(buffer.data(), static_cast<std::size_t>(size)))) {
        answer = *parsed;
        got = true;
      }
    }
  } else if (n < 0 && errno != EINTR) {
    alive = false;
  }

  lock.lock();
  reading_ = false;
  if (got && waiting_.count(answer.id)) ready_[answer.id] = Reply{true, answer, std::move(passed)};
  if (!alive || failed_) FailLocked();  // closes now that nobody reads
  answered_.notify_all();
  return alive;
}

NetHelperClient::Reply NetHelperClient::Ask(helper::Request request, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!StartLocked()) return {};
  request.id = nextId_++;
  const auto bytes = helper::EncodeRequest(request);
  if (send(channel_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) {
    FailLocked();
    return {};
  }
  waiting_.insert(request.id);
  const auto deadline = Clock::now() + timeout + kAnswerMargin;
  Reply reply;
  for (;;) {
    if (auto it = ready_.find(request.id); it != ready_.end()) {
      reply = std::move(it->second);
      ready_.erase(it);
      break;
    }
    if (failed_ || Clock::now() >= deadline) break;
    if (!reading_) {
      ReadOne(lock, deadline);
    } else {
      answered_.wait_until(lock, deadline);
    }
  }
  waiting_.erase(request.id);
  if (!reply.available && !failed_) {
    // Alive but silent: a late answer is dropped when it comes.
    reply.available = true;
    reply.answer.error = ETIMEDOUT;
  }
  return reply;
}

HelperSocketReply NetHelperClient::OpenBootpSocket(const std::string& device) {
  helper::Request request;
  request.kind = helper::Command::kBootpSocket;
  request.device = device;
  Reply reply = Ask(request, std::chrono::milliseconds(0));
  HelperSocketReply result;
  result.available = reply.available;
  result.error = reply.answer.error;
  if (reply.available && result.error == 0) {
    if (!reply.socket.valid()) result.error = EPROTO;
    result.socket = std::move(reply.socket);
  }
  return result;
}

HelperProbeReply NetHelperClient::ProbeArp(const std::string& device, const helper::Address& target,
                                           const helper::Address& sender, std::chrono::milliseconds timeout) {
  helper::Request request;
  request.kind = helper::Command::kArpProbe;
  request.device = device;
  request.target = target;
  request.sender = sender;
  request.timeoutMs = static_cast<std::uint16_t>(
      std::clamp<std::int64_t>(timeout.count(), helper::kMinProbeTimeoutMs, helper::kMaxProbeTimeoutMs));
  // A busy helper makes the probe wait for a place; it never answers for it.
  {
    std::unique_lock lock(mutex_);
    probeSlotFree_.wait(lock, [this] { return probesInFlight_ < helper::kMaxProbesInFlight; });
    ++probesInFlight_;
  }
  Reply reply = Ask(request, std::chrono::milliseconds(request.timeoutMs));
  {
    const std::lock_guard lock(mutex_);
    --probesInFlight_;
  }
  probeSlotFree_.notify_one();
  HelperProbeReply result;
  result.available = reply.available;
  result.error = reply.answer.error;
  result.hardwareAddress = reply.answer.hardwareAddress;
  return result;
}

std::string HelperBesideExecutable() {
  std::array<char, 4096> path{};
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (length <= 0) return {};
  std::string directory(path.data(), static_cast<std::size_t>(length));
  directory.erase(directory.find_last_of('/') + 1);
  return directory + TARNWICK_HELPER_FROM_BINDIR;
}

}  // namespace tarnwick::platform
