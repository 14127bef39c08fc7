/*
 * Checks parse_json(), which turns settings text into a Record or an error with a position, and
 * write_settings_text(), which turns a Record back into text. The reader takes more than strict
 * JSON: NaN and infinities, integers of any length and escapes of lone surrogates. It still
 * refuses malformed text with a line and column. Most tests read through parsed(), then compare
 * the value's type as well as its text, since a number's kind must survive the round trip. The
 * writer is stricter than the reader: it throws on a text that is not valid UTF-8.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "settings/settings_json.hpp"
#include "support/case_names.hpp"

namespace orvante {
namespace {

// A failed parse is reported but does not end the calling test, which goes on with a null Record.
// Tests that index into a longer result therefore assert its size first.
Record parsed(std::string_view text) {
  Result<Record> v = parse_json(text);
  EXPECT_TRUE(v.ok()) << text << ": " << v.error();
  return v.ok() ? *v : Record();
}

// "a" occurs three times with a number, an object and an array. The last value, [4], replaces the
// earlier ones whole, without merging the object, while the key stays ahead of "b". The same holds
// inside nested objects.
TEST(SettingsReader, RepeatedKeyKeepsFirstPositionAndLastValue) {
  Record v = parsed(R"({"a": 1, "b": 2, "a": {"x": 1}, "c": 3, "a": [4]})");
  EXPECT_EQ(v.dump(), R"({"a":[4],"b":2,"c":3})");
  Record nested = parsed(R"({"o": {"k": 1, "k": 2}})");
  EXPECT_EQ(nested["o"].size(), 1u);
  EXPECT_EQ(nested["o"]["k"], 2);
}

TEST(SettingsReader, NanAndInfinitiesAreNumbers) {
  Record v = parsed("[NaN, Infinity, -Infinity]");
  ASSERT_EQ(v.size(), 3u);
  EXPECT_TRUE(v[0].is_number_float() && std::isnan(v[0].get<double>()));
  EXPECT_EQ(v[1].get<double>(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(v[2].get<double>(), -std::numeric_limits<double>::infinity());
}

// An integer takes the signed type if it fits, then the unsigned one, and beyond both it is held
// as binary with its digits. 9223372036854775807 is the last signed value, so the next number is
// unsigned. A point or an exponent makes a fraction even when the value is whole: 1e2 is written
// as 100.0. The sign of -0 is lost as an integer, but -0.0 keeps it.
TEST(SettingsReader, IntegersAndFractionsKeepTheirKind) {
  Record v = parsed(
      "[0, -0, 20, -7, 9223372036854775807, 9223372036854775808, 18446744073709551615, -9223372036854775808,"
      " 18446744073709551616, -9223372036854775809, 20.0, 1e2, 1E-2, -0.0, 0.5, 1e-400]");
  struct Expect {
    Record::value_t type;
    const char* text;
  };
  const Expect expected[] = {
      {Record::value_t::number_integer, "0"},
      {Record::value_t::number_integer, "0"},
      {Record::value_t::number_integer, "20"},
      {Record::value_t::number_integer, "-7"},
      {Record::value_t::number_integer, "9223372036854775807"},
      {Record::value_t::number_unsigned, "9223372036854775808"},
      {Record::value_t::number_unsigned, "18446744073709551615"},
      {Record::value_t::number_integer, "-9223372036854775808"},
      // Beyond both integer ranges: still an integer, its digits kept.
      {Record::value_t::binary, "18446744073709551616"},
      {Record::value_t::binary, "-9223372036854775809"},
      {Record::value_t::number_float, "20.0"},
      {Record::value_t::number_float, "100.0"},
      {Record::value_t::number_float, "0.01"},
      {Record::value_t::number_float, "-0.0"},
      {Record::value_t::number_float, "0.5"},
      // Below the smallest subnormal: zero, as a strtod gives it.
      {Record::value_t::number_float, "0.0"},
  };
  ASSERT_EQ(v.size(), std::size(expected));
  // Input and expectation are paired by index, so a number added to the text above needs its row
  // at the same place in the table.
  for (size_t i = 0; i < v.size(); ++i) {
    EXPECT_EQ(v[i].type(), expected[i].type) << i;
    EXPECT_EQ(write_settings_text(v[i], "\n"), expected[i].text) << i;
  }
}

// The second value lies just below the smallest normal double, so it must be read as a subnormal.
// 1.7976931348623157e308 is the largest double; ending in 59 instead, the number lies past the
// halfway point to the next step and rounds to infinity.
TEST(SettingsReader, FractionsReadToTheNearestDouble) {
  EXPECT_EQ(parsed("[0.1]")[0].get<double>(), 0.1);
  EXPECT_EQ(parsed("[2.2250738585072011e-308]")[0].get<double>(), 2.2250738585072011e-308);
  EXPECT_EQ(parsed("[1.7976931348623157e308]")[0].get<double>(), 1.7976931348623157e308);
  EXPECT_EQ(parsed("[-1.7976931348623159e308]")[0].get<double>(), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(parsed("[123456789012345678901234567890.5]")[0].get<double>(), 123456789012345678901234567890.5);
}

TEST(SettingsReader, TextsKeepEscapesAndNonAscii) {
  Record v = parsed(R"(["a\"b\\c\/\b\f\n\r\t\u0000\u00e9\ud83d\ude00", "Übersicht"])");
  // The length is given because the text holds a zero byte, which would otherwise end it. It
  // counts 11 single bytes up to the tab, the zero byte, two bytes for U+00E9 and four for the
  // surrogate pair: 18.
  EXPECT_EQ(v[0].get<std::string>(), std::string("a\"b\\c/\b\f\n\r\t\0\xc3\xa9\xf0\x9f\x98\x80", 18));
  EXPECT_EQ(v[1].get<std::string>(), "Übersicht");
}

struct RejectCase {
  const char* name;
  std::string text;
};

void PrintTo(const RejectCase& c, std::ostream* os) { test::print_case(os, c.name, c.text); }

class SettingsReaderRejects : public ::testing::TestWithParam<RejectCase> {};

// Only the presence of a position is checked here; exact positions and wording have tests of their
// own further down.
TEST_P(SettingsReaderRejects, WithAPositionedMessage) {
  Result<Record> v = parse_json(GetParam().text);
  EXPECT_TRUE(v.failed());
  EXPECT_NE(v.error().find("line "), std::string::npos) << v.error();
}

// The texts with zero bytes carry explicit lengths, so the reader sees what follows: a zero byte
// after the root is an error and not the end of input. Surrogates are refused as raw bytes even
// though their escapes are accepted. The cases with a surrogate escape, and +1e400, show that the
// leniency for such tokens does not let malformed text through beside them.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsReaderRejects,
    ::testing::Values(
        RejectCase{"bom", "\xEF\xBB\xBF{}"}, RejectCase{"trailing_comma_object", R"({"a": 1,})"},
        RejectCase{"trailing_comma_array", "[1,]"}, RejectCase{"empty", ""}, RejectCase{"two_roots", "{} {}"},
        RejectCase{"comment", "{} // x"}, RejectCase{"single_quotes", "{'a': 1}"}, RejectCase{"inf_short", "[Inf]"},
        RejectCase{"minus_nan", "[-NaN]"}, RejectCase{"nan_lower", "[nan]"}, RejectCase{"infinity_plus", "[+Infinity]"},
        RejectCase{"leading_zero", "[01]"}, RejectCase{"hex", "[0x10]"}, RejectCase{"exponent_without_digits", "[1e]"},
        RejectCase{"fraction_without_digits", "[1.e5]"}, RejectCase{"plus_sign", "[+1e400]"},
        RejectCase{"raw_control_in_string", "[\"a\tb\"]"}, RejectCase{"zero_byte_after_root", std::string("{}\0{", 4)},
        RejectCase{"zero_byte_in_string", std::string("[\"a\0\"]", 6)}, RejectCase{"latin1_byte", "[\"\xe9\"]"},
        RejectCase{"overlong_slash", "[\"\xc0\xaf\"]"}, RejectCase{"encoded_surrogate", "[\"\xed\xa0\x80\"]"},
        RejectCase{"surrogate_escape_bad_hex", R"(["\ud83d\uzz00"])"},
        RejectCase{"surrogate_escape_unclosed", R"(["\ud83d)"}, RejectCase{"truncated", R"({"a": [1, 2)"}),
    test::NamedAfterCase());

// The type is checked besides the written text because the two can fail apart: an integer turned
// into a fraction may hold nearly the same value.
struct NumberCase {
  const char* name;
  std::string text;
  Record::value_t type;
  std::string written;
};

void PrintTo(const NumberCase& c, std::ostream* os) { test::print_case(os, c.name, c.text); }

class SettingsReaderNumbers : public ::testing::TestWithParam<NumberCase> {};

// Every number the grammar allows is read: a fraction beyond the double range
// as the infinity of its sign, one below it as zero, an integer of any length
// as its own digits.
TEST_P(SettingsReaderNumbers, ReadAndWriteBack) {
  const NumberCase& c = GetParam();
  Record v = parsed("[" + c.text + "]");
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].type(), c.type);
  EXPECT_EQ(write_settings_text(v[0], "\n"), c.written);
}

// 310 digits, about 1.78e309, which is ten times the largest double. As an integer it keeps its
// digits; with ".5" added it is a fraction and becomes Infinity.
const std::string DIGITS_310 = "1" + std::string(309, '7');

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsReaderNumbers,
    ::testing::Values(
        NumberCase{"e309", "1e309", Record::value_t::number_float, "Infinity"},
        NumberCase{"minus_e309", "-1e309", Record::value_t::number_float, "-Infinity"},
        NumberCase{"e400", "1e400", Record::value_t::number_float, "Infinity"},
        NumberCase{"upper_e_plus", "1E+400", Record::value_t::number_float, "Infinity"},
        NumberCase{"two_e308", "2e308", Record::value_t::number_float, "Infinity"},
        NumberCase{"huge_exponent", "1e99999999999999999999", Record::value_t::number_float, "Infinity"},
        NumberCase{"fraction_then_e309", "0.1e310", Record::value_t::number_float, "Infinity"},
        NumberCase{"minus_e_minus_400", "-1e-400", Record::value_t::number_float, "-0.0"},
        NumberCase{"huge_negative_exponent", "1e-99999999999999999999", Record::value_t::number_float, "0.0"},
        NumberCase{"in_range_through_stand_in", "1.5e308", Record::value_t::number_float, "1.5e+308"},
        NumberCase{"exponent_250", "1e250", Record::value_t::number_float, "1e+250"},
        NumberCase{"exponent_251", "1e+0251", Record::value_t::number_float, "1e+251"},
        NumberCase{"fraction_digits_beyond_the_exponent", "0.0001e312", Record::value_t::number_float, "1e+308"},
        NumberCase{"many_digits_small_exponent", "10e307", Record::value_t::number_float, "1e+308"},
        NumberCase{"zero_huge_exponent", "0e99999", Record::value_t::number_float, "0.0"},
        NumberCase{"integer_310_digits", DIGITS_310, Record::value_t::binary, DIGITS_310},
        NumberCase{"minus_integer_310_digits", "-" + DIGITS_310, Record::value_t::binary, "-" + DIGITS_310},
        NumberCase{"fraction_310_digits", DIGITS_310 + ".5", Record::value_t::number_float, "Infinity"},
        NumberCase{"integer_beyond_64_bits", "123456789012345678901234567890", Record::value_t::binary,
                   "123456789012345678901234567890"}),
    test::NamedAfterCase());

// The values under "a" and "c" differ only in their last digit, which a double could not tell
// apart. Comparison must also hold after writing and reading again.
TEST(SettingsReader, BigIntegersCompareByTheirDigits) {
  Record v = parsed(R"({"a": 123456789012345678901234567890, "b": [123456789012345678901234567890],
                        "c": 123456789012345678901234567891})");
  EXPECT_EQ(v["a"], v["b"][0]);
  EXPECT_NE(v["a"], v["c"]);
  EXPECT_EQ(parsed(write_settings_text(v, "\n")), v);
}

// The table gives only the inside of the quotes, so the test can place the same text as a value
// and as a member name.
struct SurrogateCase {
  const char* name;
  const char* text;      // JSON text inside the quotes
  std::string expected;  // the bytes read
};

void PrintTo(const SurrogateCase& c, std::ostream* os) { test::print_case(os, c.name, c.text); }

class SettingsReaderLoneSurrogates : public ::testing::TestWithParam<SurrogateCase> {};

// Grammatical escapes of surrogates without their other half are read as the
// surrogate's own three bytes, in values and in member names alike.
TEST_P(SettingsReaderLoneSurrogates, AreReadInValuesAndKeys) {
  const SurrogateCase& c = GetParam();
  Record v = parsed(std::string("[\"") + c.text + "\"]");
  EXPECT_EQ(v[0].get<std::string>(), c.expected);
  Record o = parsed(std::string("{\"") + c.text + "\": 1}");
  EXPECT_EQ(o.begin().key(), c.expected);
}

// U+D83D in three-byte form is ED A0 BD. A high surrogate joins only with a low one directly after
// it: of two highs and a low, the first stands alone and the second forms the four-byte character.
// In the reverse order nothing joins. One expected literal is split before "A" because the hex
// escape would otherwise take that letter as a digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsReaderLoneSurrogates,
    ::testing::Values(SurrogateCase{"high", R"(\ud83d)", "\xed\xa0\xbd"},
                      SurrogateCase{"low", R"(\udc00)", "\xed\xb0\x80"},
                      SurrogateCase{"high_then_letter", R"(a\ud83dz)", "a\xed\xa0\xbdz"},
                      SurrogateCase{"high_then_other_escape", R"(\ud83d\u0041\n)",
                                    "\xed\xa0\xbd"
                                    "A\n"},
                      SurrogateCase{"two_highs_then_low", R"(\ud83d\ud83d\ude00)", "\xed\xa0\xbd\xf0\x9f\x98\x80"},
                      SurrogateCase{"inverted_pair", R"(\ude00\ud83d)", "\xed\xb8\x80\xed\xa0\xbd"},
                      SurrogateCase{"upper_case_hex", R"(\uD83D!)", "\xed\xa0\xbd!"},
                      // Neither of these is an escape of a surrogate.
                      SurrogateCase{"escaped_backslash", R"(\\ud83d)", "\\ud83d"},
                      SurrogateCase{"pair", R"(\ud83d\ude00)", "\xf0\x9f\x98\x80"}),
    test::NamedAfterCase());

// The stand-ins keep every offset: an error after one is placed where it is.
TEST(SettingsReader, ErrorsAfterUnusualTokensKeepTheirPosition) {
  auto error_of = [](std::string_view text) {
    Result<Record> v = parse_json(text);
    EXPECT_TRUE(v.failed()) << text;
    return v.error();
  };
  // Both texts have tokens of equal length: the escapes take six characters and the numbers five.
  // Equal messages therefore mean that the unusual tokens shift nothing. In the second line the
  // blank is column 1, the number fills 2 to 6, the comma is 7, and the bracket that cannot follow
  // it is column 9.
  EXPECT_EQ(error_of("[\"\\ud83d\",\n 1e999, ]"), error_of("[\"\\u0041\",\n 1e100, ]"));
  EXPECT_NE(error_of("[\"\\ud83d\",\n 1e999, ]").find("line 2 column 9"), std::string::npos);
}

// A lone surrogate can be read but not written, since its three bytes are not valid UTF-8. Callers
// of the writer must expect this exception for a Record that parsed without error. The message
// names the code point, and member names are checked as well as values.
TEST(SettingsWriter, RefusesATextThatIsNotUtf8) {
  Record value = parsed(R"({"WATCH_FOLDERS": ["/data/\ud83d"]})");
  try {
    write_settings_text(value, "\n");
    // Reached only if the call above did not throw.
    ADD_FAILURE() << "written";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("U+D83D"), std::string::npos) << e.what();
  }
  EXPECT_THROW(write_settings_text(parsed(R"({"\udc00": 1})"), "\n"), std::invalid_argument);
}

TEST(SettingsReader, BomMessageSaysSo) {
  Result<Record> v = parse_json("\xEF\xBB\xBF{\"LAST_N\": 5}");
  EXPECT_TRUE(v.failed());
  EXPECT_NE(v.error().find("byte-order mark"), std::string::npos) << v.error();
}

// The trailing comma is reported at the closing brace, where a member name was due, and not at the
// comma itself. Both numbers count from 1.
TEST(SettingsReader, ErrorNamesLineAndColumn) {
  Result<Record> v = parse_json("{\n  \"a\": 1,\n}");
  EXPECT_TRUE(v.failed());
  EXPECT_NE(v.error().find("line 3 column 1"), std::string::npos) << v.error();
}

// 500 levels must be read and 100000 must come back as an error instead of exhausting the stack.
// The exact limit between them is left open.
TEST(SettingsReader, NestingIsBounded) {
  std::string within = std::string(500, '[') + std::string(500, ']');
  EXPECT_TRUE(parse_json(within).ok());

  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  Result<Record> v = parse_json(deep);
  EXPECT_TRUE(v.failed());
  EXPECT_NE(v.error().find("nesting"), std::string::npos) << v.error();

  // These objects are never closed, so only the failure is checked, not its wording.
  std::string deep_objects;
  for (int i = 0; i < 100000; ++i) deep_objects += "{\"a\":";
  EXPECT_TRUE(parse_json(deep_objects).failed());
}

// Reading back must give the same values, and writing those again must give the same bytes, so
// repeated saves do not change the text. The "\r\n" line ends must pass the reader as plain white
// space.
TEST(SettingsReader, WrittenFormReadsBackUnchanged) {
  const char* text = R"({"s": "\u001f\u00e9", "n": [1, -2.5, 1e-07, 18446744073709551615], "o": {"e": {}, "a": []}})";
  Record v = parsed(text);
  std::string written = write_settings_text(v, "\r\n");
  EXPECT_EQ(parsed(written), v);
  EXPECT_EQ(write_settings_text(parsed(written), "\r\n"), written);
}

}  // namespace
}  // namespace orvante
