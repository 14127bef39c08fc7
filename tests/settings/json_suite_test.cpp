#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "settings/settings_json.hpp"
#include "support/temp_dir.hpp"

namespace orvante {
namespace {

namespace fs = std::filesystem;

const fs::path SUITE = ORVANTE_TEST_DATA "/json-test-suite/test_parsing";

// The suite travels with the repository, so a checkout without it is broken:
// the tests fail on an empty list instead of passing by reading nothing.
std::vector<fs::path> suite_files() {
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(SUITE, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file()) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The n_ files that spell the three non-standard numbers that settings files
// have always been allowed to hold. Every other n_ file must be refused.
const std::set<std::string> ACCEPTED_ON_PURPOSE = {
    "n_number_NaN.json",             // NaN
    "n_number_infinity.json",        // Infinity
    "n_number_minus_infinity.json",  // -Infinity
};

TEST(JsonSuite, AcceptsEveryValidAndRejectsEveryInvalidDocument) {
  const std::vector<fs::path> files = suite_files();
  ASSERT_FALSE(files.empty()) << "no JSON test suite files in " << SUITE;
  int seen_y = 0, seen_n = 0, seen_i = 0;
  std::set<std::string> accepted_n;
  for (const fs::path& file : files) {
    std::string name = file.filename().string();
    std::string text = test::read_file(file);
    Result<Record> parsed = parse_json(text);
    const bool ok = parsed.ok();
    const std::string& error = parsed.error();
    switch (name[0]) {
      case 'y':
        ++seen_y;
        EXPECT_TRUE(ok) << name << ": " << error;
        break;
      case 'n':
        ++seen_n;
        if (ok) {
          accepted_n.insert(name);
        } else {
          EXPECT_FALSE(error.empty()) << name;
        }
        break;
      case 'i':
        ++seen_i;  // either answer is right; reading it must simply not crash
        break;
    }
  }
  EXPECT_EQ(accepted_n, ACCEPTED_ON_PURPOSE);
  EXPECT_GT(seen_y, 90);
  EXPECT_GT(seen_n, 180);
  EXPECT_GT(seen_i, 20);
}

// Of the documents whose reading the suite leaves open, these are grammatical
// JSON and are read: numbers beyond the double range (infinity or zero, an
// integer its digits) and escaped surrogates without their other half.
TEST(JsonSuite, ReadsHugeNumbersAndLoneSurrogateEscapes) {
  for (const char* name : {"i_number_double_huge_neg_exp.json",
                           "i_number_huge_exp.json",
                           "i_number_neg_int_huge_exp.json",
                           "i_number_pos_double_huge_exp.json",
                           "i_number_real_neg_overflow.json",
                           "i_number_real_pos_overflow.json",
                           "i_number_real_underflow.json",
                           "i_number_too_big_neg_int.json",
                           "i_number_too_big_pos_int.json",
                           "i_number_very_big_negative_int.json",
                           "i_object_key_lone_2nd_surrogate.json",
                           "i_string_1st_surrogate_but_2nd_missing.json",
                           "i_string_1st_valid_surrogate_2nd_invalid.json",
                           "i_string_incomplete_surrogate_and_escape_valid.json",
                           "i_string_incomplete_surrogate_pair.json",
                           "i_string_incomplete_surrogates_escape_valid.json",
                           "i_string_invalid_lonely_surrogate.json",
                           "i_string_invalid_surrogate.json",
                           "i_string_inverted_surrogates_U+1D11E.json",
                           "i_string_lone_second_surrogate.json"}) {
    ASSERT_TRUE(fs::is_regular_file(SUITE / name)) << "missing from the JSON test suite: " << SUITE / name;
    Result<Record> parsed = parse_json(test::read_file(SUITE / name));
    EXPECT_TRUE(parsed.ok()) << name << ": " << parsed.error();
  }
}

TEST(JsonSuite, HundredThousandOpeningArraysEndInAnError) {
  fs::path file = SUITE / "n_structure_100000_opening_arrays.json";
  ASSERT_TRUE(fs::is_regular_file(file)) << "missing from the JSON test suite: " << file;
  Result<Record> parsed = parse_json(test::read_file(file));
  EXPECT_TRUE(parsed.failed());
  EXPECT_NE(parsed.error().find("nesting"), std::string::npos) << parsed.error();
}

TEST(JsonSuite, AcceptedDocumentsWriteAndReadBackUnchanged) {
  const std::vector<fs::path> files = suite_files();
  ASSERT_FALSE(files.empty()) << "no JSON test suite files in " << SUITE;
  for (const fs::path& file : files) {
    std::string name = file.filename().string();
    Result<Record> v = parse_json(test::read_file(file));
    if (v.failed()) continue;
    std::string written;
    try {
      written = write_settings_text(*v, "\n");
    } catch (const std::invalid_argument& e) {
      // A lone surrogate is read, but UTF-8 cannot hold it: only those
      // documents may be refused at writing.
      EXPECT_NE(name.find("surrogate"), std::string::npos) << name << ": " << e.what();
      continue;
    }
    Result<Record> back = parse_json(written);
    ASSERT_TRUE(back.ok()) << name << ": " << back.error() << "\n" << written;
    // Compared as text so that NaN equals itself and 1 and 1.0 differ.
    EXPECT_EQ(write_settings_text(*back, "\n"), written) << name;
  }
}

}  // namespace
}  // namespace orvante
