#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace tarnwick::plan {

// When a client last asked, or a listed device answered: the client list and
// the relation list show the local time of day, no date.
struct TimeOfDay {
  std::uint16_t hour = 0;
  std::uint16_t minute = 0;
  std::uint16_t second = 0;
  bool operator==(const TimeOfDay&) const = default;
};
// Each field of a time of day that could not be determined.
inline constexpr std::uint16_t kUnknownTime = 65535;

// Hour, minute and second of a broken-down local time; 65535 each when the
// conversion failed (null).
TimeOfDay TimeOfDayFrom(const std::tm* local);
// The host's local time of day now.
TimeOfDay LocalTimeOfDay();

// "HH:MM:SS", as the relation list and the command line show it (an unknown
// field as 65535, as the client list shows it).
std::string TimeOfDayText(TimeOfDay time);

}  // namespace tarnwick::plan
