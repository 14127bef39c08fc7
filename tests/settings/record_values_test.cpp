/*
 * Checks how typed settings are read out of a loosely typed Record, where a user may have put any
 * kind of value under any key. whole_number() is tested alone with a table of values; the other
 * readers are given a copy of DEFAULTS() with some keys changed. Two outcomes for an unfitting
 * value recur: some readers fall back to the default, others return an empty optional so that the
 * caller sees that nothing usable was set. The tests use no files and share no state that changes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "settings/big_integer.hpp"
#include "settings/defaults.hpp"
#include "settings/record_values.hpp"
#include "support/case_names.hpp"

namespace orvante {
namespace {

// An empty expected means that the value is refused, which differs from a value read as 0.
struct WholeCase {
  const char* name;
  Record value;
  std::optional<int> expected;
};

void PrintTo(const WholeCase& c, std::ostream* os) { test::print_case(os, c.name, c.value); }

class WholeNumber : public ::testing::TestWithParam<WholeCase> {};

TEST_P(WholeNumber, ReadsAsExpected) { EXPECT_EQ(whole_number(GetParam().value), GetParam().expected); }

const double inf = std::numeric_limits<double>::infinity();

// Numbers and texts follow different rules. The number 2.9 is cut toward zero to 2, and -2.9 to
// -2, while the text "3.5" is refused. Blanks around the digits of a text are skipped, blanks
// between them are not. Values outside the int range are refused and never wrapped: 2147483647
// passes, 2147483648 does not. A bool does not count as 0 or 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, WholeNumber,
    ::testing::Values(
        WholeCase{"int", Record(300), 300}, WholeCase{"negative_int", Record(-3), -3},
        WholeCase{"int_max", Record(2147483647), 2147483647},
        WholeCase{"beyond_int", Record(std::int64_t{2147483648}), std::nullopt},
        WholeCase{"below_int", Record(std::int64_t{-2147483649}), std::nullopt},
        WholeCase{"unsigned", Record(std::uint64_t{7}), 7},
        WholeCase{"huge_unsigned", Record(std::numeric_limits<std::uint64_t>::max()), std::nullopt},
        WholeCase{"fraction_truncates", Record(2.9), 2}, WholeCase{"negative_fraction_truncates", Record(-2.9), -2},
        WholeCase{"fraction_beyond_int", Record(3e9), std::nullopt},
        WholeCase{"nan", Record(std::nan("")), std::nullopt}, WholeCase{"infinity", Record(inf), std::nullopt},
        WholeCase{"minus_infinity", Record(-inf), std::nullopt}, WholeCase{"text", Record("300"), 300},
        WholeCase{"text_blanks", Record(" \t300 \n"), 300}, WholeCase{"text_signs", Record("-12"), -12},
        WholeCase{"text_plus", Record("+12"), 12}, WholeCase{"text_fraction", Record("3.5"), std::nullopt},
        WholeCase{"text_inner_blank", Record("3 00"), std::nullopt},
        WholeCase{"text_sign_only", Record("-"), std::nullopt}, WholeCase{"text_empty", Record(""), std::nullopt},
        WholeCase{"text_beyond_int", Record("99999999999"), std::nullopt},
        WholeCase{"text_hex", Record("0x10"), std::nullopt}, WholeCase{"bool", Record(true), std::nullopt},
        WholeCase{"null", Record(nullptr), std::nullopt}, WholeCase{"array", Record::array({1}), std::nullopt},
        WholeCase{"big_integer", big_integer("123456789012345678901234567890"), std::nullopt}),
    test::NamedAfterCase());

// Values that whole_number() would accept are used, so "50" gives 50 and 70.8 gives 70. An array
// or an erased key gives the default of that key, here 5 and 200. A name without a default gives
// 0, and an entirely empty record still yields the defaults.
TEST(RecordValues, IntSettingFallsBackToTheDefaultOnlyForTheUse) {
  Record cfg = DEFAULTS();
  cfg["LAST_N"] = "50";
  cfg["REFRESH_SECONDS"] = Record::array();
  cfg["JPEG_QUALITY_THUMB"] = 70.8;
  cfg.erase("LEFT_WIDTH");
  EXPECT_EQ(int_setting(cfg, "LAST_N"), 50);
  EXPECT_EQ(int_setting(cfg, "REFRESH_SECONDS"), 5);
  EXPECT_EQ(int_setting(cfg, "JPEG_QUALITY_THUMB"), 70);
  EXPECT_EQ(int_setting(cfg, "LEFT_WIDTH"), 200);
  EXPECT_EQ(int_setting(cfg, "NOT_A_SETTING"), 0);
  EXPECT_TRUE(cfg["REFRESH_SECONDS"].is_array());  // the record keeps what it had
  EXPECT_EQ(int_setting(Record(), "LAST_N"), 20);
}

// Each member falls back by itself: the number under "fg" costs only that colour, and "bg" keeps
// the user's value. "panel" is missing from the user's object and still gets its default. A name
// that the defaults lack too gives an empty text.
TEST(RecordValues, ThemeColourAndWindowSizeFallBackPerMember) {
  Record cfg = DEFAULTS();
  cfg["THEME"] = Record({{"bg", "#000000"}, {"fg", 12}});
  cfg["WINDOW"] = Record({{"width", 640}, {"height", "tall"}});
  EXPECT_EQ(theme_color(cfg, "bg"), "#000000");
  EXPECT_EQ(theme_color(cfg, "fg"), "#ffffff");
  EXPECT_EQ(theme_color(cfg, "panel"), "#1a1a1d");
  EXPECT_EQ(theme_color(cfg, "unknown"), "");
  EXPECT_EQ(window_dimension(cfg, "width"), 640);
  EXPECT_EQ(window_dimension(cfg, "height"), 800);

  // When the whole entry is not an object, each member asked for comes from the defaults.
  cfg["THEME"] = "dark";
  cfg["WINDOW"] = nullptr;
  EXPECT_EQ(theme_color(cfg, "border"), "#2f2f33");
  EXPECT_EQ(window_dimension(cfg, "width"), 1200);
}

TEST(RecordValues, WatchFoldersTakesTheTexts) {
  Record cfg = DEFAULTS();
  EXPECT_TRUE(watch_folders(cfg).empty());
  // Entries that are not texts are dropped without spoiling the others, and the nested array is
  // not flattened, so "/b" does not appear. The order of the texts is kept.
  cfg["WATCH_FOLDERS"] = Record::array({"/a", 3, nullptr, "\\\\srv\\share", Record::array({"/b"})});
  EXPECT_EQ(watch_folders(cfg), (std::vector<std::string>{"/a", "\\\\srv\\share"}));
  // A bare text is not taken as a list of one folder.
  cfg["WATCH_FOLDERS"] = "/a";
  EXPECT_TRUE(watch_folders(cfg).empty());
}

TEST(RecordValues, HoldSecondsAndKeepViewAreReadOnlyWhenThereAndFitting) {
  struct {
    Record value;  // null: the key absent
    std::optional<double> seconds;
    bool keep;
  } cases[] = {{nullptr, std::nullopt, false},
               {0, 0.0, false},
               {2.5, 2.5, false},
               {-1, std::nullopt, false},
               {"5", std::nullopt, false},
               {true, std::nullopt, true},
               {false, std::nullopt, false},
               {Record::array({1}), std::nullopt, false}};
  // Each value goes under both keys, so the table also shows what one reader makes of the other's
  // values: 2.5 is a valid hold time but does not switch KEEP_VIEW on, and true does the reverse.
  // Zero seconds is a valid time, distinct from no time at all.
  for (auto& c : cases) {
    Record cfg = DEFAULTS();
    if (!c.value.is_null()) {
      cfg["HOLD_SECONDS"] = c.value;
      cfg["KEEP_VIEW"] = c.value;
    }
    EXPECT_EQ(hold_seconds(cfg), c.seconds) << c.value.dump();
    EXPECT_EQ(keep_view_setting(cfg), c.keep) << c.value.dump();
  }
}

// A fixed range needs exactly two finite numbers with the first strictly below the second, so [5,
// 5] and [3871, 112] are refused, as is an infinite end. The mode words are matched by case. A
// saturation level must be a number above zero; the text "4095" is not converted, unlike in
// whole_number().
TEST(RecordValues, DisplayRangeAndSaturationLevelAreReadOnlyWhenThereAndFitting) {
  using Mode = DisplayRangeSetting::Mode;
  const double inf = std::numeric_limits<double>::infinity();
  struct {
    Record value;  // null: the key absent
    std::optional<DisplayRangeSetting> range;
    std::optional<double> saturation;
  } cases[] = {{nullptr, std::nullopt, std::nullopt},
               {"auto", DisplayRangeSetting{Mode::automatic}, std::nullopt},
               {"full", DisplayRangeSetting{Mode::full}, std::nullopt},
               {"AUTO", std::nullopt, std::nullopt},
               {Record::array({112, 3871}), DisplayRangeSetting{Mode::fixed, 112, 3871}, std::nullopt},
               {Record::array({0.25, 0.5}), DisplayRangeSetting{Mode::fixed, 0.25, 0.5}, std::nullopt},
               {Record::array({3871, 112}), std::nullopt, std::nullopt},
               {Record::array({5, 5}), std::nullopt, std::nullopt},
               {Record::array({0, inf}), std::nullopt, std::nullopt},
               {Record::array({0, "9"}), std::nullopt, std::nullopt},
               {Record::array({0, 1, 2}), std::nullopt, std::nullopt},
               {4095, std::nullopt, 4095.0},
               {0.75, std::nullopt, 0.75},
               {0, std::nullopt, std::nullopt},
               {-3, std::nullopt, std::nullopt},
               {"4095", std::nullopt, std::nullopt},
               {true, std::nullopt, std::nullopt}};
  for (auto& c : cases) {
    Record cfg = DEFAULTS();
    if (!c.value.is_null()) {
      cfg["DISPLAY_RANGE"] = c.value;
      cfg["SATURATION_LEVEL"] = c.value;
    }
    EXPECT_EQ(display_range_setting(cfg), c.range) << c.value.dump();
    EXPECT_EQ(saturation_level(cfg), c.saturation) << c.value.dump();
  }
}

// The third and fourth ranges differ only in the seventh decimal, so a text rounded to the usual
// six significant digits would make them equal.
TEST(RecordValues, DisplayRangeTextsTellEveryRangeApart) {
  using Mode = DisplayRangeSetting::Mode;
  const DisplayRangeSetting ranges[] = {{Mode::automatic},
                                        {Mode::full},
                                        {Mode::fixed, 112, 3871},
                                        {Mode::fixed, 112, 3871.0000001},
                                        {Mode::fixed, 0.1, 0.2}};
  // Equal texts collapse in the set, so a size below the number of ranges reveals a clash.
  std::set<std::string> texts;
  for (const auto& r : ranges) texts.insert(r.text());
  EXPECT_EQ(texts.size(), std::size(ranges));
  // Whole bounds are written without a decimal point although they are held as fractions.
  EXPECT_EQ(ranges[2].text(), "[112, 3871]");
}

}  // namespace
}  // namespace orvante
