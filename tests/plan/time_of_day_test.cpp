/*
 * Checks that TimeOfDayText writes each field zero-padded to two digits, and writes kUnknownTime
 * in every field as its whole number, neither padded nor cut.
 */
#include "plan/time_of_day.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick::plan {
namespace {

TEST(TimeOfDayText, TwoDigitsEachAndTheUnknownValueInFull) {
  struct Case {
    TimeOfDay time;
    std::string text;
  };
  for (const Case& c : {Case{{0, 0, 0}, "00:00:00"}, Case{{9, 5, 7}, "09:05:07"}, Case{{23, 59, 59}, "23:59:59"},
                        Case{{kUnknownTime, kUnknownTime, kUnknownTime}, "65535:65535:65535"}}) {
    EXPECT_EQ(TimeOfDayText(c.time), c.text);
  }
}

}  // namespace
}  // namespace tarnwick::plan
