#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "settings/settings_json.hpp"

namespace orvante {
namespace {

Record parsed(std::string_view text) {
  std::string error;
  std::optional<Record> v = parse_json(text, &error);
  EXPECT_TRUE(v.has_value()) << text << ": " << error;
  return v ? *v : Record();
}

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
      // Beyond both integer ranges: the nearest double.
      {Record::value_t::number_float, "1.8446744073709552e+19"},
      {Record::value_t::number_float, "-9.223372036854776e+18"},
      {Record::value_t::number_float, "20.0"},
      {Record::value_t::number_float, "100.0"},
      {Record::value_t::number_float, "0.01"},
      {Record::value_t::number_float, "-0.0"},
      {Record::value_t::number_float, "0.5"},
      // Below the smallest subnormal: zero, as a strtod gives it.
      {Record::value_t::number_float, "0.0"},
  };
  ASSERT_EQ(v.size(), std::size(expected));
  for (size_t i = 0; i < v.size(); ++i) {
    EXPECT_EQ(v[i].type(), expected[i].type) << i;
    EXPECT_EQ(write_settings_text(v[i], "\n"), expected[i].text) << i;
  }
}

TEST(SettingsReader, FractionsReadToTheNearestDouble) {
  EXPECT_EQ(parsed("[0.1]")[0].get<double>(), 0.1);
  EXPECT_EQ(parsed("[2.2250738585072011e-308]")[0].get<double>(), 2.2250738585072011e-308);
  EXPECT_EQ(parsed("[1.7976931348623157e308]")[0].get<double>(), 1.7976931348623157e308);
  EXPECT_EQ(parsed("[-1.7976931348623159e308]")[0].get<double>(), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(parsed("[123456789012345678901234567890.5]")[0].get<double>(), 123456789012345678901234567890.5);
}

TEST(SettingsReader, TextsKeepEscapesAndNonAscii) {
  Record v = parsed(R"(["a\"b\\c\/\b\f\n\r\t\u0000\u00e9\ud83d\ude00", "Übersicht"])");
  EXPECT_EQ(v[0].get<std::string>(), std::string("a\"b\\c/\b\f\n\r\t\0\xc3\xa9\xf0\x9f\x98\x80", 18));
  EXPECT_EQ(v[1].get<std::string>(), "Übersicht");
}

struct RejectCase {
  const char* name;
  std::string text;
};

class SettingsReaderRejects : public ::testing::TestWithParam<RejectCase> {};

TEST_P(SettingsReaderRejects, WithAPositionedMessage) {
  std::string error;
  EXPECT_FALSE(parse_json(GetParam().text, &error).has_value());
  EXPECT_NE(error.find("line "), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsReaderRejects,
    ::testing::Values(
        RejectCase{"bom", "\xEF\xBB\xBF{}"}, RejectCase{"trailing_comma_object", R"({"a": 1,})"},
        RejectCase{"trailing_comma_array", "[1,]"}, RejectCase{"empty", ""}, RejectCase{"two_roots", "{} {}"},
        RejectCase{"comment", "{} // x"}, RejectCase{"single_quotes", "{'a': 1}"}, RejectCase{"inf_short", "[Inf]"},
        RejectCase{"minus_nan", "[-NaN]"}, RejectCase{"nan_lower", "[nan]"}, RejectCase{"infinity_plus", "[+Infinity]"},
        RejectCase{"leading_zero", "[01]"}, RejectCase{"hex", "[0x10]"}, RejectCase{"too_big", "[1e400]"},
        RejectCase{"raw_control_in_string", "[\"a\tb\"]"}, RejectCase{"zero_byte_after_root", std::string("{}\0{", 4)},
        RejectCase{"zero_byte_in_string", std::string("[\"a\0\"]", 6)}, RejectCase{"latin1_byte", "[\"\xe9\"]"},
        RejectCase{"overlong_slash", "[\"\xc0\xaf\"]"}, RejectCase{"encoded_surrogate", "[\"\xed\xa0\x80\"]"},
        RejectCase{"lone_high_surrogate_escape", R"(["\ud800"])"},
        RejectCase{"lone_low_surrogate_escape", R"(["\udc00"])"},
        RejectCase{"lone_low_surrogate_in_key", R"({"\udc00": 1})"}, RejectCase{"truncated", R"({"a": [1, 2)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsReader, BomMessageSaysSo) {
  std::string error;
  EXPECT_FALSE(parse_json("\xEF\xBB\xBF{\"LAST_N\": 5}", &error));
  EXPECT_NE(error.find("byte-order mark"), std::string::npos) << error;
}

TEST(SettingsReader, ErrorNamesLineAndColumn) {
  std::string error;
  EXPECT_FALSE(parse_json("{\n  \"a\": 1,\n}", &error));
  EXPECT_NE(error.find("line 3 column 1"), std::string::npos) << error;
}

TEST(SettingsReader, NestingIsBounded) {
  std::string within = std::string(500, '[') + std::string(500, ']');
  EXPECT_TRUE(parse_json(within, nullptr).has_value());

  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  std::string error;
  EXPECT_FALSE(parse_json(deep, &error).has_value());
  EXPECT_NE(error.find("nesting"), std::string::npos) << error;

  std::string deep_objects;
  for (int i = 0; i < 100000; ++i) deep_objects += "{\"a\":";
  EXPECT_FALSE(parse_json(deep_objects, nullptr).has_value());
}

TEST(SettingsReader, WrittenFormReadsBackUnchanged) {
  const char* text = R"({"s": "\u001f\u00e9", "n": [1, -2.5, 1e-07, 18446744073709551615], "o": {"e": {}, "a": []}})";
  Record v = parsed(text);
  std::string written = write_settings_text(v, "\r\n");
  EXPECT_EQ(parsed(written), v);
  EXPECT_EQ(write_settings_text(parsed(written), "\r\n"), written);
}

}  // namespace
}  // namespace orvante
