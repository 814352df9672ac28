#include "plan/time_of_day.h"

#include <cstdio>
#include <mutex>

namespace tarnwick::plan {

TimeOfDay TimeOfDayFrom(const std::tm* local) {
  if (local == nullptr) return {kUnknownTime, kUnknownTime, kUnknownTime};
  return {static_cast<std::uint16_t>(local->tm_hour), static_cast<std::uint16_t>(local->tm_min),
          static_cast<std::uint16_t>(local->tm_sec)};
}

TimeOfDay LocalTimeOfDay() {
  const std::time_t now = std::time(nullptr);
  if (now == static_cast<std::time_t>(-1)) return TimeOfDayFrom(nullptr);
  // std::localtime is standard everywhere but shares one result between
  // callers: take a copy under a lock (localtime_r is POSIX only).
  static std::mutex lock;
  const std::lock_guard<std::mutex> held(lock);
  return TimeOfDayFrom(std::localtime(&now));
}

std::string TimeOfDayText(TimeOfDay time) {
  char text[24];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", unsigned{time.hour}, unsigned{time.minute},
                unsigned{time.second});
  return text;
}

}  // namespace tarnwick::plan
