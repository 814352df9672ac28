// Starts the program the way scripts/measure-program needs it and reports
// what the kernel and the paint probe say about it.
//
//   program_launch start RUNS PROBE PROGRAM
//       RUNS times: exec the program with the probe preloaded, take the time
//       from just before fork to the first painted dialog, and the process's
//       peak RSS; the program is ended right after the paint.
//   program_launch idle SECONDS PROBE PROGRAM
//       start the program, wait for the painted dialog and 2 s more, then
//       measure the CPU time it uses over SECONDS; its peak RSS; then end it.
//   program_launch devices SECONDS PROBE PROGRAM COMMAND...
//       start the program, wait for the painted dialog, run COMMAND (devices
//       that ask, so that the list fills), let the program run SECONDS more,
//       then report its peak RSS, the resident pages of the program file
//       (where the maker table lies) before and after, and how many rows the
//       dialog's list showed (from the probe); then end it. With
//       TARNWICK_MEASURE_MAPPINGS=1 also each mapping whose resident KiB
//       changed meanwhile (/proc/PID/smaps), with =all every mapping after.
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

// Starts the program with the probe; the probe writes into the returned pipe.
pid_t Start(const char* probe, const char* program, bool exitAfterPaint, int& readEnd, bool watchRows = false) {
  int fds[2];
  if (pipe(fds) != 0) {
    std::perror("pipe");
    std::exit(2);
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    setenv("TARNWICK_PROBE_FD", std::to_string(fds[1]).c_str(), 1);
    setenv("TARNWICK_PROBE_EXIT", exitAfterPaint ? "1" : "0", 1);
    setenv("TARNWICK_PROBE_ROWS", watchRows ? "1" : "0", 1);
    setenv("LD_PRELOAD", probe, 1);
    execl(program, program, static_cast<char*>(nullptr));
    std::perror("exec");
    _exit(127);
  }
  close(fds[1]);
  readEnd = fds[0];
  return pid;
}

// The probe's time stamp, or -1 when the program ended without painting.
// Reads up to the end of its line only, so that later lines stay in the pipe.
std::int64_t ReadPaintTime(int fd, bool keepOpen = false) {
  char text[64] = {};
  std::size_t used = 0;
  while (used < sizeof text - 1) {
    const ssize_t n = read(fd, text + used, 1);
    if (n <= 0 || text[used] == '\n') break;
    used += static_cast<std::size_t>(n);
  }
  if (!keepOpen) close(fd);
  return used ? std::strtoll(text, nullptr, 10) : -1;
}

// The last "rows N" the probe wrote so far, or -1.
int LastRows(int fd) {
  std::string text;
  char chunk[256];
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 0) != 1) break;
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  const auto at = text.rfind("rows ");
  return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 5);
}

// Resident KiB of the mappings of `path` (the program file: its code and read-only data).
long FileRssKib(pid_t pid, const std::string& path) {
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  long total = 0;
  bool counting = false;
  for (std::string line; std::getline(smaps, line);) {
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < line.find(' ')) {
      counting = line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0;
    } else if (counting && line.rfind("Rss:", 0) == 0) {
      total += std::strtol(line.c_str() + 4, nullptr, 10);
    }
  }
  return total;
}

// Resident KiB by mapping: a file by its path, an anonymous mapping by its
// name ([heap], [stack]) or its start address.
std::map<std::string, long> RssByMapping(pid_t pid) {
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  std::map<std::string, long> kib;
  std::string key;
  for (std::string line; std::getline(smaps, line);) {
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < line.find(' ')) {
      std::istringstream fields(line);
      std::string range, perms, offset, device, inode, path;
      fields >> range >> perms >> offset >> device >> inode;
      std::getline(fields >> std::ws, path);
      key = path.empty() ? "anon " + range : path;
    } else if (line.rfind("Rss:", 0) == 0) {
      kib[key] += std::strtol(line.c_str() + 4, nullptr, 10);
    }
  }
  return kib;
}

// Prints the mappings whose resident KiB changed, the largest change first.
void PrintRssChanges(const std::map<std::string, long>& before, const std::map<std::string, long>& after) {
  std::vector<std::pair<long, std::string>> changes;
  for (const auto& [key, kib] : after) {
    const auto old = before.find(key);
    const long delta = kib - (old == before.end() ? 0 : old->second);
    if (delta != 0) changes.emplace_back(delta, key);
  }
  for (const auto& [key, kib] : before)
    if (!after.contains(key)) changes.emplace_back(-kib, key);
  std::sort(changes.begin(), changes.end(), [](const auto& a, const auto& b) { return std::abs(a.first) > std::abs(b.first); });
  for (const auto& [delta, key] : changes) std::printf("rss_change_kib %+6ld %s\n", delta, key.c_str());
}

long StatusKib(pid_t pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::strlen(field) + 1, nullptr, 10);
  return -1;
}

// CPU time of the whole process (all threads, ended ones included), in clock ticks.
long long CpuTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) {
      stime = std::stoll(field);
      break;
    }
  }
  return utime + stime;
}

// CPU time of the live threads in nanoseconds, from the scheduler's own accounting.
long long CpuNs(pid_t pid) {
  long long total = 0;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream schedstat(dir + "/" + e->d_name + "/schedstat");
      long long ns = 0;
      if (schedstat >> ns) total += ns;
    }
    closedir(d);
  }
  return total;
}

int Threads(pid_t pid) {
  return static_cast<int>(StatusKib(pid, "Threads:"));
}

int StartRuns(int runs, const char* probe, const char* program) {
  std::vector<double> millis;
  long peakKib = 0;
  for (int i = 0; i < runs; ++i) {
    int fd = -1;
    const std::int64_t t0 = MonotonicNs();
    const pid_t pid = Start(probe, program, true, fd);
    const std::int64_t painted = ReadPaintTime(fd);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (painted < 0) {
      std::fprintf(stderr, "run %d: the program ended without painting its dialog (status %d)\n", i + 1, status);
      return 1;
    }
    const double ms = static_cast<double>(painted - t0) / 1e6;
    millis.push_back(ms);
    peakKib = std::max(peakKib, usage.ru_maxrss);
    std::printf("run %2d: painted after %.1f ms, peak RSS %.1f MiB\n", i + 1, ms, static_cast<double>(usage.ru_maxrss) / 1024);
  }
  std::sort(millis.begin(), millis.end());
  const double median = millis.size() % 2 ? millis[millis.size() / 2]
                                           : (millis[millis.size() / 2 - 1] + millis[millis.size() / 2]) / 2;
  std::printf("start_to_paint_median_ms %.1f\nstart_to_paint_min_ms %.1f\nstart_to_paint_max_ms %.1f\n"
              "start_peak_rss_mib %.1f\n",
              median, millis.front(), millis.back(), static_cast<double>(peakKib) / 1024);
  return 0;
}

int IdleRun(int seconds, const char* probe, const char* program) {
  int fd = -1;
  const pid_t pid = Start(probe, program, false, fd);
  if (ReadPaintTime(fd) < 0) {
    std::fprintf(stderr, "the program ended without painting its dialog\n");
    waitpid(pid, nullptr, 0);
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const long long ticks0 = CpuTicks(pid), ns0 = CpuNs(pid);
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const long long ticks1 = CpuTicks(pid), ns1 = CpuNs(pid);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const long peak = StatusKib(pid, "VmHWM:"), rss = StatusKib(pid, "VmRSS:");
  const int threads = Threads(pid);
  int status = 0;
  const bool alive = waitpid(pid, &status, WNOHANG) == 0;
  kill(pid, SIGTERM);
  waitpid(pid, &status, 0);
  if (!alive) {
    std::fprintf(stderr, "the program ended during the idle period\n");
    return 1;
  }
  const double tickSeconds = static_cast<double>(ticks1 - ticks0) / static_cast<double>(sysconf(_SC_CLK_TCK));
  std::printf("idle_seconds %.1f\nidle_cpu_percent %.4f\nidle_cpu_percent_by_ticks %.4f\n"
              "idle_rss_mib %.1f\nidle_peak_rss_mib %.1f\nthreads %d\n",
              wall, static_cast<double>(ns1 - ns0) / 1e9 / wall * 100, tickSeconds / wall * 100,
              static_cast<double>(rss) / 1024, static_cast<double>(peak) / 1024, threads);
  return 0;
}

int DevicesRun(int seconds, const char* probe, const char* program, char** command) {
  int fd = -1;
  const pid_t pid = Start(probe, program, false, fd, true);
  if (ReadPaintTime(fd, true) < 0) {
    std::fprintf(stderr, "the program ended without painting its dialog\n");
    waitpid(pid, nullptr, 0);
    return 1;
  }
  // Let the first row count arrive, so that the figures before are those of the settled dialog.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  char* real = realpath(program, nullptr);
  const std::string file = real ? real : program;
  std::free(real);
  const long before = StatusKib(pid, "VmHWM:"), fileBefore = FileRssKib(pid, file);
  const long anonBefore = StatusKib(pid, "RssAnon:"), filesBefore = StatusKib(pid, "RssFile:");
  const int rowsBefore = LastRows(fd);
  const auto mappingsBefore = RssByMapping(pid);
  const pid_t devices = fork();
  if (devices == 0) {
    execvp(command[0], command);
    std::perror("exec");
    _exit(127);
  }
  int status = 0;
  waitpid(devices, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed (status %d)\n", command[0], status);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const long peak = StatusKib(pid, "VmHWM:"), rss = StatusKib(pid, "VmRSS:"), fileAfter = FileRssKib(pid, file);
  const long anonAfter = StatusKib(pid, "RssAnon:"), filesAfter = StatusKib(pid, "RssFile:");
  const int rows = LastRows(fd);
  const auto mappingsAfter = RssByMapping(pid);
  close(fd);
  const bool alive = waitpid(pid, &status, WNOHANG) == 0;
  kill(pid, SIGTERM);
  waitpid(pid, &status, 0);
  if (!alive) {
    std::fprintf(stderr, "the program ended while devices asked\n");
    return 1;
  }
  std::printf("painted_peak_rss_mib %.1f\nrows_before %d\n"
              "rss_anon_kib_before %ld\nrss_file_kib_before %ld\nprogram_file_rss_kib_before %ld\n"
              "rows_listed %d\nrss_anon_kib_after %ld\nrss_file_kib_after %ld\nprogram_file_rss_kib_after %ld\n"
              "devices_rss_mib %.1f\ndevices_peak_rss_mib %.1f\n",
              static_cast<double>(before) / 1024, rowsBefore, anonBefore, filesBefore, fileBefore, rows, anonAfter,
              filesAfter, fileAfter, static_cast<double>(rss) / 1024, static_cast<double>(peak) / 1024);
  // Which mappings grew while the devices were listed (resident KiB, before -> after).
  if (std::getenv("TARNWICK_MEASURE_MAPPINGS")) PrintRssChanges(mappingsBefore, mappingsAfter);
  if (const char* all = std::getenv("TARNWICK_MEASURE_MAPPINGS"); all && std::strcmp(all, "all") == 0)
    for (const auto& [key, kib] : mappingsAfter) std::printf("rss_kib %6ld %s\n", kib, key.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "start") == 0) return StartRuns(std::atoi(argv[2]), argv[3], argv[4]);
  if (argc == 5 && std::strcmp(argv[1], "idle") == 0) return IdleRun(std::atoi(argv[2]), argv[3], argv[4]);
  if (argc >= 6 && std::strcmp(argv[1], "devices") == 0) {
    return DevicesRun(std::atoi(argv[2]), argv[3], argv[4], argv + 5);
  }
  std::fprintf(stderr,
               "usage: %s start RUNS PROBE PROGRAM | idle SECONDS PROBE PROGRAM | devices SECONDS PROBE PROGRAM "
               "COMMAND...\n",
               argv[0]);
  return 2;
}
