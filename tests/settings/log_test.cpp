/*
 * Checks that log() appends whole, stamped lines to the file at LOG_PATH and that
 * escape_log_text() keeps one message to one line. The Log tests write through log() and read the
 * file back from the fixture's own working directory. The LogText cases call the escaping function
 * directly and touch no file. The timestamp test covers the form that the line pattern below also
 * expects.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>

#include "settings/log.hpp"
#include "settings_fixture.hpp"
#include "support/case_names.hpp"

namespace orvante {
namespace {

class Log : public test::SettingsFiles {};

TEST_F(Log, LinesFromSeveralThreadsStayWhole) {
  constexpr int threads = 8;
  constexpr int per_thread = 150;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([t] {
      for (int i = 0; i < per_thread; ++i) {
        // Some lines far longer than any stdio buffer.
        size_t pad = i % 25 == 0 ? 20000 : static_cast<size_t>(i);
        log("worker error: t" + std::to_string(t) + " i" + std::to_string(i) + " " + std::string(pad, 'a' + t));
      }
    });
  }
  // Reading before the joins could meet a file that is still growing.
  for (auto& th : pool) th.join();

  std::string text = test::read_file(paths().LOG_PATH);
  ASSERT_FALSE(text.empty());
  EXPECT_TRUE(text.ends_with(test::kEol));
  // Thread 3 pads with 'd', so a line mixed from two threads fails the match or the padding check.
  // One digit and [a-h] fit eight threads; raising the count needs a wider pattern.
  const std::regex line_form(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] worker error: t(\d) i(\d+) ([a-h]*))");
  std::set<std::pair<int, int>> seen;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(test::kEol, start);
    ASSERT_NE(end, std::string::npos);
    std::string line = text.substr(start, end - start);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, line_form)) << line.substr(0, 200);
    int t = std::stoi(m[1]), i = std::stoi(m[2]);
    size_t pad = i % 25 == 0 ? 20000 : static_cast<size_t>(i);
    EXPECT_EQ(m[3].str(), std::string(pad, 'a' + t));
    EXPECT_TRUE(seen.emplace(t, i).second);
    start = end + test::kEol.size();
  }
  // With the duplicate check above, 8 * 150 = 1200 distinct pairs prove that no line was lost.
  EXPECT_EQ(seen.size(), static_cast<size_t>(threads * per_thread));
}

TEST_F(Log, ControlCharactersAndBrokenBytesAreEscapedIntoOneLine) {
  log("list_images error for /srv/a\nb\rc\td\x01\x7f\\ Ü \xff: gone");
  std::vector<std::string> lines = log_messages();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "list_images error for /srv/a\\nb\\rc\\td\\x01\\x7f\\ Ü \\xff: gone");
  // The explicit length keeps the leading zero byte in the input. 0xC3 opens a two-byte UTF-8
  // sequence that never ends, so it is escaped too.
  EXPECT_EQ(escape_log_text(std::string("\0\xc3", 2)), "\\x00\\xc3");
}

struct LogTextCase {
  const char* name;
  std::string message;
  std::string written;
};

void PrintTo(const LogTextCase& c, std::ostream* os) { test::print_case(os, c.name, c.message); }

class LogText : public ::testing::TestWithParam<LogTextCase> {};

// Backslashes are not doubled, so the written form cannot be reversed: a newline and a backslash
// followed by n both come out as \n.
TEST_P(LogText, BackslashesStandAsThemselves) { EXPECT_EQ(escape_log_text(GetParam().message), GetParam().written); }

INSTANTIATE_TEST_SUITE_P(
    Cases, LogText,
    ::testing::Values(LogTextCase{"drive_path", R"(cache save error for C:\data\run 7\p1.jpg: gone)",
                                  R"(cache save error for C:\data\run 7\p1.jpg: gone)"},
                      LogTextCase{"unc_path", R"(list_images error for \\lab-nas\share\run: denied)",
                                  R"(list_images error for \\lab-nas\share\run: denied)"},
                      // A backslash before a letter is not taken for an escape of its own.
                      LogTextCase{"backslash_then_n", "C:\\new\n", "C:\\new\\n"},
                      LogTextCase{"trailing_backslash", "dir\\", "dir\\"}),
    test::NamedAfterCase());

TEST_F(Log, FailureToWriteIsSilent) {
  // The working directory does not exist, and log() must neither throw nor create it.
  set_paths(tmp_ / "no" / "such" / "dir", tmp_ / "res");
  EXPECT_NO_THROW(log("save config error: x"));
  EXPECT_FALSE(std::filesystem::exists(paths().LOG_PATH));
}

TEST(LogTimestamp, HasTheFixedForm) {
  EXPECT_TRUE(std::regex_match(local_timestamp_now(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
  // Times before 1970 round down, not toward zero.
  EXPECT_EQ(local_timestamp(-0.5), local_timestamp(-1.0));
}

}  // namespace
}  // namespace orvante
