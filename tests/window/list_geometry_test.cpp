/*
 * Checks the list's plain number rules without a window: thumbnail width, scroll distance, wheel
 * steps and the refresh interval. Each test runs a table of inputs and names the failing one, and
 * a failure does not stop the rows after it. Wheel and scroll deltas share a scale of 60 per unit,
 * so one notch of 120 gives -60, which is -50 pixels over a height of 500.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "settings/big_integer.hpp"
#include "window/list_geometry.hpp"

namespace orvante {
namespace {

TEST(ThumbWidth, FollowsThePaneWidth) {
  struct {
    // Above 140 the width is the pane less 16, at most 240: 141 gives 125 and 256 gives 240. A
    // pane of 140 or less, including zero and negative widths, takes a fixed 200.
    int pane, expected;
  } cases[] = {{1, 200},   {100, 200}, {140, 200}, {141, 125},  {150, 134}, {200, 184},
               {255, 239}, {256, 240}, {300, 240}, {4000, 240}, {0, 200},   {-5, 200}};
  for (auto c : cases) EXPECT_EQ(thumb_width_for_pane(c.pane), c.expected) << "pane " << c.pane;
}

TEST(ScrollUnits, CountWholeUnitsOfATenthOfTheVisibleHeight) {
  struct {
    // Both divisions drop the remainder towards zero: 119 / 60 is 1 unit and 509 / 10 is 50
    // pixels. Below a height of 10 a unit is 0 pixels and nothing moves.
    int delta, visible, pixels;
  } cases[] = {
      {300, 500, 250},    // Page Down: half the visible height
      {-300, 500, -250},  // Page Up
      {60, 500, 50},     {59, 500, 0},    {-59, 500, 0},
      {119, 500, 50},    {-61, 500, -50}, {60, 509, 50},  // a unit is whole pixels
      {60, 9, 0},        {300, 0, 0},
  };
  for (auto c : cases) EXPECT_EQ(scroll_pixels(c.delta, c.visible), c.pixels) << c.delta << " over " << c.visible;
}

TEST(WheelDelta, ScrollsOneUnitPerNotchTruncated) {
  struct {
    // Whole notches of 120 count, with the sign turned: 239 is one notch and gives -60, while -119
    // is none.
    int wheel, delta;
  } cases[] = {{120, -60}, {-120, 60}, {-240, 120}, {239, -60}, {360, -180}, {60, 0}, {-119, 0}, {0, 0}};
  for (auto c : cases) EXPECT_EQ(wheel_scroll_delta(c.wheel), c.delta) << "wheel " << c.wheel;
}

// A fraction counts its whole part, below 1 counts as 1, and a value of
// another kind takes the built-in 5 seconds, as the settings dialog shows it.
TEST(RefreshInterval, WholeSecondsOfAtLeastOne) {
  // The largest whole number of seconds whose milliseconds fit an int: 2,147,483,000.
  constexpr int most = (INT_MAX / 1000) * 1000;
  struct {
    const char* name;
    // Text counts only as a whole number, so "2.5" takes the default while the number 2.5 gives
    // 2000. Infinities and huge values go to the nearest limit, but NaN has none and takes the
    // default.
    Record value;
    int ms;
  } cases[] = {
      {"whole", 3, 3000},
      {"one", 1, 1000},
      {"zero", 0, 1000},
      {"negative", -5, 1000},
      {"fraction", 2.5, 2000},
      {"larger_fraction", 10.5, 10000},
      {"just_under_whole", 2.999, 2000},
      {"small_fraction", 0.5, 1000},
      {"negative_fraction", -0.5, 1000},
      {"whole_fraction", 3.0, 3000},
      {"text_number", "4", 4000},
      {"text_fraction", "2.5", 5000},
      {"text_other", "soon", 5000},
      {"null", nullptr, 5000},
      {"bool", true, 5000},
      {"array", Record::array({5}), 5000},
      {"object", Record::object(), 5000},
      {"nan", std::nan(""), 5000},
      {"infinity", INFINITY, most},
      {"minus_infinity", -INFINITY, 1000},
      {"huge", 1000000000000LL, most},
      {"huge_unsigned", 18446744073709551615ULL, most},
      {"huge_fraction", 1e300, most},
      {"big_integer", big_integer("123456789012345678901234567890"), most},
      {"negative_big_integer", big_integer("-123456789012345678901234567890"), 1000},
  };
  for (const auto& c : cases) EXPECT_EQ(refresh_interval_ms(Record{{"REFRESH_SECONDS", c.value}}), c.ms) << c.name;
  // A record without the key takes the default of 5 seconds.
  EXPECT_EQ(refresh_interval_ms(Record::object()), 5000);
}

}  // namespace
}  // namespace orvante
