/*
 * Pins down the exact bytes write_settings_text() produces for a Record, and that parse_json()
 * takes them back unchanged. The default settings are compared as one whole text, with both line
 * ends and against the delivered file, while single values run through tables of value and
 * expected text. The last two tests go round from writer to reader: pseudo-random doubles must
 * return bit for bit, and records right at the reader's depth and length limits must pass while
 * those just beyond them throw.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "settings/defaults.hpp"
#include "settings/settings_json.hpp"
#include "support/case_names.hpp"
#include "support/temp_dir.hpp"

namespace orvante {
namespace {

// Compared as a whole, so key order, the indent of two blanks, the empty list on one line and the
// missing line break after the last brace all count. A change to DEFAULTS() needs the same change
// here and in the sizes below.
const char* const DEFAULTS_TEXT =
    "{\n"
    "  \"WATCH_FOLDERS\": [],\n"
    "  \"LAST_N\": 20,\n"
    "  \"REFRESH_SECONDS\": 5,\n"
    "  \"JPEG_QUALITY_THUMB\": 50,\n"
    "  \"JPEG_QUALITY_PREVIEW\": 85,\n"
    "  \"WINDOW\": {\n"
    "    \"width\": 1200,\n"
    "    \"height\": 800\n"
    "  },\n"
    "  \"LEFT_WIDTH\": 200,\n"
    "  \"THEME\": {\n"
    "    \"bg\": \"#101012\",\n"
    "    \"fg\": \"#ffffff\",\n"
    "    \"panel\": \"#1a1a1d\",\n"
    "    \"accent\": \"#2a2a2e\",\n"
    "    \"border\": \"#2f2f33\"\n"
    "  }\n"
    "}";

TEST(SettingsFileForm, DefaultsWriteAsTheNineteenLines) {
  std::string lf = write_settings_text(DEFAULTS(), "\n");
  EXPECT_EQ(lf, DEFAULTS_TEXT);
  EXPECT_EQ(lf.size(), 333u);

  std::string crlf = write_settings_text(DEFAULTS(), "\r\n");
  EXPECT_EQ(crlf.size(), 351u);
  // Built from the LF text, so the two forms can differ in nothing but their line ends: 19 lines
  // have 18 breaks, each one byte longer, and 333 + 18 = 351.
  std::string expected;
  for (const char* c = DEFAULTS_TEXT; *c; ++c) expected += *c == '\n' ? std::string("\r\n") : std::string(1, *c);
  EXPECT_EQ(crlf, expected);
}

// The file must match byte for byte, with LF line ends and nothing after the last brace. An editor
// that adds a final line break on saving makes this fail.
TEST(SettingsFileForm, DeliveredDefaultsFileIsTheDefaultsInFileForm) {
  EXPECT_EQ(test::read_file(ORVANTE_RESOURCE_DIR "/config.default.json"), write_settings_text(DEFAULTS(), "\n"));
}

struct ScalarCase {
  const char* name;
  Record value;
  const char* text;
};

// GoogleTest finds this overload by the argument's type and uses it to show the parameter of a
// failed case.
void PrintTo(const ScalarCase& c, std::ostream* os) { test::print_case(os, c.name, c.value); }

class ScalarForm : public ::testing::TestWithParam<ScalarCase> {};

TEST_P(ScalarForm, WritesExpectedText) { EXPECT_EQ(write_settings_text(GetParam().value, "\n"), GetParam().text); }

const double inf = std::numeric_limits<double>::infinity();

// Doubles are positional from 0.0001 to just below 1e16 and take an exponent outside that range;
// 9999999999999998.0 is the last double before 1e+16. A whole double keeps its ".0", since a bare
// 20 stands for an integer. Exponents have a sign and at least two digits, as in 1e-05. NaN and
// the infinities are bare words, which strict JSON does not have.
INSTANTIATE_TEST_SUITE_P(
    Numbers, ScalarForm,
    ::testing::Values(ScalarCase{"int", Record(20), "20"}, ScalarCase{"negative_int", Record(-7), "-7"},
                      ScalarCase{"int64_min", Record(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
                      ScalarCase{"uint64_max", Record(std::numeric_limits<std::uint64_t>::max()),
                                 "18446744073709551615"},
                      ScalarCase{"whole_fraction", Record(20.0), "20.0"}, ScalarCase{"half", Record(0.5), "0.5"},
                      ScalarCase{"tenth", Record(0.1), "0.1"},
                      ScalarCase{"third", Record(1.0 / 3), "0.3333333333333333"},
                      ScalarCase{"small_positional", Record(0.0001), "0.0001"},
                      ScalarCase{"small_positional_digits", Record(0.00012345), "0.00012345"},
                      ScalarCase{"first_exponent_below", Record(1e-05), "1e-05"},
                      ScalarCase{"exponent_digits", Record(2.5e-05), "2.5e-05"},
                      ScalarCase{"negative_small", Record(-1.5e-07), "-1.5e-07"},
                      ScalarCase{"large_positional", Record(1e15), "1000000000000000.0"},
                      ScalarCase{"largest_positional", Record(9999999999999998.0), "9999999999999998.0"},
                      ScalarCase{"positional_with_fraction", Record(123456789012345.67), "123456789012345.67"},
                      ScalarCase{"two_pow_53", Record(9007199254740992.0), "9007199254740992.0"},
                      ScalarCase{"first_exponent_above", Record(1e16), "1e+16"},
                      ScalarCase{"long_exponent_form", Record(1.2345678901234568e+17), "1.2345678901234568e+17"},
                      ScalarCase{"three_digit_exponent", Record(1e100), "1e+100"},
                      ScalarCase{"largest_double", Record(1.7976931348623157e308), "1.7976931348623157e+308"},
                      ScalarCase{"smallest_subnormal", Record(5e-324), "5e-324"},
                      ScalarCase{"negative_zero", Record(-0.0), "-0.0"}, ScalarCase{"zero", Record(0.0), "0.0"},
                      ScalarCase{"nan", Record(std::numeric_limits<double>::quiet_NaN()), "NaN"},
                      ScalarCase{"infinity", Record(inf), "Infinity"},
                      ScalarCase{"minus_infinity", Record(-inf), "-Infinity"}, ScalarCase{"true", Record(true), "true"},
                      ScalarCase{"false", Record(false), "false"}, ScalarCase{"null", Record(nullptr), "null"}),
    test::NamedAfterCase());

// The raw strings include the enclosing quotes of the JSON text. The case of other controls passes
// a length of 4 because its text begins with a NUL byte, where a plain C string would end.
INSTANTIATE_TEST_SUITE_P(
    Strings, ScalarForm,
    ::testing::Values(ScalarCase{"quote_backslash", Record("a\"b\\c"), R"("a\"b\\c")"},
                      ScalarCase{"short_escapes", Record("\b\f\n\r\t"), R"("\b\f\n\r\t")"},
                      ScalarCase{"other_controls_lower_hex", Record(std::string("\x00\x01\x1f\x1b", 4)),
                                 R"("\u0000\u0001\u001f\u001b")"},
                      ScalarCase{"del_and_slash_as_themselves", Record("\x7f/"), "\"\x7f/\""},
                      ScalarCase{"non_ascii_as_itself", Record("D:\\Bilder\\Übersicht € 😀"),
                                 "\"D:\\\\Bilder\\\\Übersicht € 😀\""},
                      ScalarCase{"unc_path", Record("\\\\server\\share"), R"("\\\\server\\share")"}),
    test::NamedAfterCase());

TEST(SettingsFileForm, NestingEmptyContainersAndKeyEscapes) {
  Record v = Record::object();
  v["list"] = Record::array({1, Record::array(), Record::object(), Record::array({"x", Record::object({{"k", 2.5}})})});
  // Members come out in the order they were added: sorted by key, "empty" would stand before
  // "list".
  v["empty"] = Record::object();
  v["key\"\n"] = nullptr;
  EXPECT_EQ(write_settings_text(v, "\n"),
            "{\n"
            "  \"list\": [\n"
            "    1,\n"
            "    [],\n"
            "    {},\n"
            "    [\n"
            "      \"x\",\n"
            "      {\n"
            "        \"k\": 2.5\n"
            "      }\n"
            "    ]\n"
            "  ],\n"
            "  \"empty\": {},\n"
            "  \"key\\\"\\n\": null\n"
            "}");
  // An empty container has no inner line, so the line end asked for leaves no trace in it.
  EXPECT_EQ(write_settings_text(Record::object(), "\r\n"), "{}");
  EXPECT_EQ(write_settings_text(Record::array({1}), "\r\n"), "[\r\n  1\r\n]");
}

TEST(SettingsFileForm, EveryFractionFormReadsBackToTheSameDouble) {
  // Spread over the whole range, subnormals included: the layout must never
  // lose a digit that the shortest form had.
  std::uint64_t bits = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 20000; ++i) {
    // These xorshift steps from a fixed start give the same values on each run, so a failure can
    // be repeated. The start must not be zero, because the steps would never leave it.
    bits ^= bits << 13;
    bits ^= bits >> 7;
    bits ^= bits << 17;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    // Infinities and NaN are written as words without a point or a small e, so the check below
    // would reject them.
    if (!std::isfinite(d)) continue;
    std::string text = write_settings_text(Record(d), "\n");
    ASSERT_TRUE(text.find_first_of(".e") != std::string::npos) << text;
    Result<Record> back = parse_json(text);
    ASSERT_TRUE(back.ok() && back->is_number_float()) << text;
    // Comparing bytes instead of values tells -0.0 from 0.0, which == treats as equal.
    EXPECT_EQ(std::memcmp(&d, &back->get_ref<const double&>(), sizeof d), 0) << text;
  }
}

// What is written must be read at the next start, or the file is set aside
// with the user's settings in it: the writer refuses a value beyond either of
// the reader's limits, and writes one right at them.
TEST(SettingsFileForm, WritesUpToTheReadersLimitsAndRefusesBeyond) {
  Record at_depth = Record::array();  // MAX_SETTINGS_DEPTH lists, one in the other
  // The empty list is already one level, so the count starts at 1: for a limit of 512, 511 wraps
  // are added.
  for (size_t depth = 1; depth < MAX_SETTINGS_DEPTH; ++depth) at_depth = Record::array({std::move(at_depth)});
  auto text_of_size = [](size_t size) {
    // The record with an empty string takes 13 bytes, so a size of 20 gets 7 letters. Each x is
    // one byte and needs no escape. The size must not be below the bare one, or the subtraction
    // wraps around.
    const size_t bare = write_settings_text(Record::object({{"k", ""}}), "\n").size();
    return Record::object({{"k", std::string(size - bare, 'x')}});
  };
  // Each limit has a pair of cases, one on it and one a single step over. The deeper case wraps
  // the lists in an object, so objects have to count as levels too.
  struct {
    const char* name;
    Record value;
    const char* refusal;  // nothing: written, and read back the same
  } cases[] = {
      {"at_the_depth", at_depth, nullptr},
      {"one_level_deeper", Record::object({{"k", at_depth}}), "nesting deeper than 512 levels"},
      {"at_the_length", text_of_size(MAX_SETTINGS_BYTES), nullptr},
      {"one_byte_longer", text_of_size(MAX_SETTINGS_BYTES + 1), "longer than 16 MiB"},
  };
  for (const auto& c : cases) {
    if (!c.refusal) {
      const std::string text = write_settings_text(c.value, "\n");
      Result<Record> back = parse_json(text);
      ASSERT_TRUE(back.ok()) << c.name << ": " << back.error();
      EXPECT_EQ(*back, c.value) << c.name;
      continue;
    }
    // Caught by hand because the message is checked too: it must name the limit that was passed,
    // not just be a length_error.
    try {
      write_settings_text(c.value, "\n");
      ADD_FAILURE() << c.name << ": written";
    } catch (const std::length_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << c.name << ": " << e.what();
    }
  }
}

}  // namespace
}  // namespace orvante
