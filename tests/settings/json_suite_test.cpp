#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "settings/settings_json.hpp"
#include "support/temp_dir.hpp"

namespace orvante {
namespace {

namespace fs = std::filesystem;

const fs::path SUITE = ORVANTE_SHARED_DIR "/json-test-suite/test_parsing";

// The n_ files that spell the three non-standard numbers that settings files
// have always been allowed to hold. Every other n_ file must be refused.
const std::set<std::string> ACCEPTED_ON_PURPOSE = {
    "n_number_NaN.json",             // NaN
    "n_number_infinity.json",        // Infinity
    "n_number_minus_infinity.json",  // -Infinity
};

TEST(JsonSuite, AcceptsEveryValidAndRejectsEveryInvalidDocument) {
  if (!fs::is_directory(SUITE)) GTEST_SKIP() << "no JSON test suite at " << SUITE;
  int seen_y = 0, seen_n = 0, seen_i = 0;
  std::set<std::string> accepted_n;
  for (const auto& entry : fs::directory_iterator(SUITE)) {
    std::string name = entry.path().filename().string();
    std::string text = test::read_file(entry.path());
    std::string error;
    bool ok = parse_json(text, &error).has_value();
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

TEST(JsonSuite, HundredThousandOpeningArraysEndInAnError) {
  fs::path file = SUITE / "n_structure_100000_opening_arrays.json";
  if (!fs::exists(file)) GTEST_SKIP() << "no JSON test suite at " << SUITE;
  std::string error;
  EXPECT_FALSE(parse_json(test::read_file(file), &error).has_value());
  EXPECT_NE(error.find("nesting"), std::string::npos) << error;
}

TEST(JsonSuite, AcceptedDocumentsWriteAndReadBackUnchanged) {
  if (!fs::is_directory(SUITE)) GTEST_SKIP() << "no JSON test suite at " << SUITE;
  for (const auto& entry : fs::directory_iterator(SUITE)) {
    std::optional<Record> v = parse_json(test::read_file(entry.path()), nullptr);
    if (!v) continue;
    std::string written = write_settings_text(*v, "\n");
    std::string error;
    std::optional<Record> back = parse_json(written, &error);
    ASSERT_TRUE(back.has_value()) << entry.path().filename() << ": " << error << "\n" << written;
    // Compared as text so that NaN equals itself and 1 and 1.0 differ.
    EXPECT_EQ(write_settings_text(*back, "\n"), written) << entry.path().filename();
  }
}

}  // namespace
}  // namespace orvante
