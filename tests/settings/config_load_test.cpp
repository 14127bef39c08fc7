/*
 * Checks how load_config merges settings: the defaults first, then the delivered file, then the
 * user's file, with each top-level value replaced whole and new keys appended in order of first
 * appearance. A file that does not load is passed over with one log line while the other still
 * counts. Some tests hand the result to save_config and inspect the text, because key order and
 * unusual numbers must survive the round trip.
 */
#include <gtest/gtest.h>

#include "settings/app_constants.hpp"
#include "settings/config_store.hpp"
#include "settings/defaults.hpp"
#include "settings/settings_json.hpp"
#include "settings_fixture.hpp"
#include "support/case_names.hpp"

namespace orvante {
namespace {

using test::write_file;

class LoadConfig : public test::SettingsFiles {};

// Lists the keys in iteration order, so comparing two lists checks their order as well as which
// keys are there.
std::vector<std::string> keys_of(const Record& r) {
  std::vector<std::string> keys;
  for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
  return keys;
}

TEST_F(LoadConfig, NeitherFileGivesDefaultsAndTouchesNothing) {
  EXPECT_EQ(load_config(), DEFAULTS());
  EXPECT_TRUE(log_messages().empty());
  EXPECT_TRUE(work_files().empty());
}

TEST_F(LoadConfig, OneMemberFileReplacesThatValueInPlace) {
  write_file(conf(), R"({"LAST_N": 50})");
  Record cfg = load_config();
  Record expected = DEFAULTS();
  expected["LAST_N"] = 50;
  EXPECT_EQ(cfg, expected);
  EXPECT_EQ(keys_of(cfg), keys_of(DEFAULTS()));

  save_config(cfg);
  std::string defaults_text = write_settings_text(DEFAULTS(), NATIVE_EOL);
  // 12 is the length of "LAST_N": 20 with its quotes. If the default changes, find gives npos and
  // replace throws, so this text must follow the default.
  defaults_text.replace(defaults_text.find("\"LAST_N\": 20"), 12, "\"LAST_N\": 50");
  EXPECT_EQ(test::read_file(conf()), defaults_text);
}

TEST_F(LoadConfig, UnknownKeysFollowDefaultsDeliveredFirstThenUser) {
  // SHARED is in both files: it keeps the place the delivered file gave it, ahead of USER_ONLY,
  // but takes the user's value. LAST_N goes from 20 to 30 to 40 without leaving its place among
  // the defaults.
  write_file(delivered(), R"({"ZZ_DELIVERED": 1, "LAST_N": 30, "SHARED": "delivered"})");
  write_file(conf(), R"({"USER_ONLY": [1, 2], "SHARED": "user", "LAST_N": 40})");
  Record cfg = load_config();
  std::vector<std::string> expected = keys_of(DEFAULTS());
  expected.insert(expected.end(), {"ZZ_DELIVERED", "SHARED", "USER_ONLY"});
  EXPECT_EQ(keys_of(cfg), expected);
  EXPECT_EQ(cfg["LAST_N"], 40);
  EXPECT_EQ(cfg["SHARED"], "user");

  // The saved file now holds the delivered keys as well, and loading it over the same delivered
  // file must not move or repeat any of them. USER_ONLY stays last, so its list is followed
  // directly by the closing brace.
  save_config(cfg);
  EXPECT_EQ(keys_of(load_config()), expected);
  std::string text = test::read_file(conf());
  const std::string eol = NATIVE_EOL;
  EXPECT_NE(text.find("  \"USER_ONLY\": [" + eol + "    1," + eol + "    2" + eol + "  ]" + eol + "}"),
            std::string::npos)
      << text;
}

// Large enough that a merge searching the record's list for each key would
// take seconds; every key in its place and every value the last file's.
TEST_F(LoadConfig, LargeMergeKeepsTheOrderOfFirstInsertion) {
  constexpr int n = 20000;
  std::vector<std::pair<std::string, Record>> expected;
  // The loop takes begin and end from separate calls, so DEFAULTS() has to return the same object
  // each time.
  for (auto it = DEFAULTS().begin(); it != DEFAULTS().end(); ++it) expected.emplace_back(it.key(), it.value());
  std::string delivered_text = "{", user_text = "{\"LAST_N\": 40";
  for (int i = 0; i < n; ++i) {
    // Built by appending: GCC 12 warns falsely at -O3 on a literal plus a temporary.
    const std::string d = std::string("D").append(std::to_string(i));
    // These names count down, from U20000 at i = 0 to U1 at i = 19999, so a merge that sorted its
    // keys would show.
    const std::string u = std::string("U").append(std::to_string(n - i));
    delivered_text.append(i ? ", \"" : "\"").append(d).append("\": ").append(std::to_string(i));
    // Every third delivered key is given again by the user, later in the file.
    if (i % 3 == 0) user_text.append(", \"").append(d).append("\": \"user\"");
    user_text.append(", \"").append(u).append("\": ").append(std::to_string(i));
    // A key given again keeps its delivered place and takes the user's value: D3 becomes "user"
    // where it stands, while D4 stays 4.
    expected.emplace_back(d, i % 3 == 0 ? Record("user") : Record(i));
  }
  // The user's own keys come after all delivered ones, although the user's text mixes them with
  // repeated D keys, so they need a second loop.
  for (int i = 0; i < n; ++i) expected.emplace_back(std::string("U").append(std::to_string(n - i)), i);
  delivered_text += ", \"LAST_N\": 30}";
  user_text += ", \"REFRESH_SECONDS\": 9}";
  // 1 and 2 are the places of LAST_N and REFRESH_SECONDS among the defaults, so reordering the
  // defaults means changing them here. The user's 40 must win over the delivered 30, although it
  // opens its file and the 30 closes the other.
  expected[1].second = 40;
  expected[2].second = 9;
  write_file(delivered(), delivered_text);
  write_file(conf(), user_text);

  Record cfg = load_config();
  EXPECT_TRUE(log_messages().empty());
  // Equal sizes are required first, so that the index into expected below stays in range.
  ASSERT_EQ(cfg.size(), expected.size());
  size_t at = 0;
  for (auto it = cfg.begin(); it != cfg.end(); ++it, ++at) {
    ASSERT_EQ(it.key(), expected[at].first) << "member " << at;
    ASSERT_EQ(it.value(), expected[at].second) << it.key();
  }
}

TEST_F(LoadConfig, NestedObjectsAreReplacedWholeNotFilledIn) {
  write_file(conf(), R"({"THEME": {"bg": "#000000"}, "WINDOW": {"width": 640}})");
  Record cfg = load_config();
  EXPECT_EQ(cfg["THEME"], Record({{"bg", "#000000"}}));
  EXPECT_EQ(cfg["WINDOW"], Record({{"width", 640}}));
}

TEST_F(LoadConfig, ValuesOfTheWrongTypeEnterUnchanged) {
  write_file(conf(), R"({"LAST_N": "300", "WATCH_FOLDERS": "C:\\pics", "REFRESH_SECONDS": 2.5, "THEME": null})");
  Record cfg = load_config();
  EXPECT_EQ(cfg["LAST_N"], "300");
  EXPECT_EQ(cfg["WATCH_FOLDERS"], "C:\\pics");
  EXPECT_EQ(cfg["REFRESH_SECONDS"], 2.5);
  EXPECT_TRUE(cfg["THEME"].is_null());
  EXPECT_TRUE(log_messages().empty());
}

struct BrokenCase {
  const char* name;
  std::string content;
};

// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter, so it
// must stay in the namespace of the struct.
void PrintTo(const BrokenCase& c, std::ostream* os) { test::print_case(os, c.name, c.content); }

class BrokenUserFile : public LoadConfig, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenUserFile, GivesOneLineAndDefaultsWithTheDeliveredFile) {
  write_file(delivered(), R"({"LAST_N": 30, "EXTRA": true})");
  write_file(conf(), GetParam().content);
  Record cfg = load_config();

  Record expected = DEFAULTS();
  // The delivered 30 must remain, not the default 20: a broken user file costs only its own
  // values.
  expected["LAST_N"] = 30;
  expected["EXTRA"] = true;
  EXPECT_EQ(cfg, expected);
  std::vector<std::string> lines = log_messages();
  ASSERT_EQ(lines.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this is a test for the
  // prefix. The next check wants a reason after it.
  EXPECT_EQ(lines[0].rfind("config.json parse error: ", 0), 0u) << lines[0];
  EXPECT_GT(lines[0].size(), std::string("config.json parse error: ").size());
  // Loading changes no file.
  EXPECT_EQ(test::read_file(conf()), GetParam().content);
  EXPECT_EQ(work_files(), std::vector<std::string>{"config.json"});
}

// The top-level array, the list of pairs and the string are valid JSON but not objects, and must
// fail like the malformed texts. In not_utf8 the byte DC opens a two-byte sequence, but a quote
// follows it.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenUserFile,
    ::testing::Values(BrokenCase{"bom", "\xEF\xBB\xBF{\"LAST_N\": 50}"},
                      BrokenCase{"trailing_comma", "{\"LAST_N\": 50,}"}, BrokenCase{"top_level_array", "[]"},
                      BrokenCase{"array_of_pairs", "[[\"LAST_N\", 50]]"}, BrokenCase{"top_level_string", "\"LAST_N\""},
                      BrokenCase{"not_utf8", "{\"WATCH_FOLDERS\": [\"C:\\\\Bilder \xdc\"]}"},
                      BrokenCase{"empty_file", ""}, BrokenCase{"truncated", "{\"LAST_N\": 50, \"THEME\": {\"bg\""}),
    test::NamedAfterCase());

// The literal is what the user's file holds; written is the text expected for it after a load and
// a save.
struct NumberBeyondCase {
  const char* name;
  std::string literal;
  std::string written;
};

void PrintTo(const NumberBeyondCase& c, std::ostream* os) { test::print_case(os, c.name, c.literal); }

class UserFileWithANumberBeyondTheDoubleRange : public LoadConfig,
                                                public ::testing::WithParamInterface<NumberBeyondCase> {};

// A grammatical number anywhere in the file, even one no double can hold,
// leaves the user's settings in force and is written back at the next save.
TEST_P(UserFileWithANumberBeyondTheDoubleRange, KeepsTheSettingsAndWritesTheNumberBack) {
  write_file(conf(), R"({"WATCH_FOLDERS": ["/data/run"], "LAST_N": 7, "EXPOSURE_LIMIT": )" + GetParam().literal + "}");
  Record cfg = load_config();
  EXPECT_EQ(cfg["WATCH_FOLDERS"], Record::array({"/data/run"}));
  EXPECT_EQ(cfg["LAST_N"], 7);
  EXPECT_TRUE(log_messages().empty());

  save_config(cfg);
  std::string text = test::read_file(conf());
  const std::string eol = NATIVE_EOL;
  std::string tail = "," + eol + "  \"EXPOSURE_LIMIT\": " + GetParam().written + eol + "}";
  // The number is the last member, so the file must end with this tail. The min keeps the start
  // from wrapping below zero when the text is shorter than the tail.
  EXPECT_EQ(text.substr(text.size() - std::min(text.size(), tail.size())), tail) << text;
  EXPECT_NE(text.find("\"WATCH_FOLDERS\": [" + eol + "    \"/data/run\"" + eol + "  ]"), std::string::npos) << text;
  EXPECT_EQ(work_files(), std::vector<std::string>{"config.json"});
}

// The largest double is about 1.8e308, so 1e309 becomes Infinity, while -1e-400 is too small and
// becomes a zero that keeps its sign. Integers are different: even a 9 followed by 309 zeros must
// come back digit for digit.
INSTANTIATE_TEST_SUITE_P(Cases, UserFileWithANumberBeyondTheDoubleRange,
                         ::testing::Values(NumberBeyondCase{"e309", "1e309", "Infinity"},
                                           NumberBeyondCase{"minus_e309", "-1e309", "-Infinity"},
                                           NumberBeyondCase{"e400", "1e400", "Infinity"},
                                           NumberBeyondCase{"below_the_range", "-1e-400", "-0.0"},
                                           NumberBeyondCase{"integer_310_digits", std::string("9").append(309, '0'),
                                                            std::string("9").append(309, '0')},
                                           NumberBeyondCase{"integer_beyond_64_bits", "123456789012345678901234567890",
                                                            "123456789012345678901234567890"}),
                         test::NamedAfterCase());

TEST_F(LoadConfig, UnreadableUserFileIsAParseErrorLine) {
  // The path exists but cannot be read as a file. That must be reported, unlike a missing file,
  // which gives no line.
  std::filesystem::create_directories(conf());  // a directory where the file should be
  write_file(delivered(), R"({"LAST_N": 30})");
  Record cfg = load_config();
  EXPECT_EQ(cfg["LAST_N"], 30);
  std::vector<std::string> lines = log_messages();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("config.json parse error: ", 0), 0u) << lines[0];
}

TEST_F(LoadConfig, BrokenDeliveredFileIsSkippedAndTheUserFileStillCounts) {
  // LAST_N stands before the fault, yet 20 is expected below: nothing is taken from a file that
  // fails part of the way through.
  write_file(delivered(), "{\"LAST_N\": 30,, }");
  write_file(conf(), R"({"REFRESH_SECONDS": 9})");
  Record cfg = load_config();
  EXPECT_EQ(cfg["LAST_N"], 20);
  EXPECT_EQ(cfg["REFRESH_SECONDS"], 9);
  std::vector<std::string> lines = log_messages();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("config.default.json parse error: ", 0), 0u) << lines[0];
}

TEST_F(LoadConfig, CrLfFileAndDuplicateKeys) {
  // The last of two equal keys gives the value, and the key still appears once, in its default
  // place.
  write_file(conf(), "{\r\n  \"LAST_N\": 1,\r\n  \"LAST_N\": 2\r\n}");
  Record cfg = load_config();
  EXPECT_EQ(cfg["LAST_N"], 2);
  EXPECT_EQ(keys_of(cfg), keys_of(DEFAULTS()));
}

}  // namespace
}  // namespace orvante
