#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <regex>

#include "settings/app_constants.hpp"
#include "settings/config_store.hpp"
#include "settings/defaults.hpp"
#include "settings/log.hpp"
#include "settings/settings_json.hpp"
#include "settings_fixture.hpp"

namespace orvante {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

class SaveConfig : public test::SettingsFiles {};

#ifndef _WIN32
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}
#endif

TEST_F(SaveConfig, WritesTheFileFormWithTheNativeLineEnd) {
  Record cfg = DEFAULTS();
  cfg["WATCH_FOLDERS"] = Record::array({"/srv/Bilder/Übersicht", "\\\\host\\Прием"});
  save_config(cfg);
  EXPECT_EQ(read_file(conf()), write_settings_text(cfg, NATIVE_EOL));
  // Non-ASCII names as their own UTF-8 bytes, not as escapes.
  EXPECT_NE(read_file(conf()).find("\"/srv/Bilder/\xc3\x9c"
                                   "bersicht\""),
            std::string::npos);
  EXPECT_NE(read_file(conf()).find("\"\\\\\\\\host\\\\\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb5\xd0\xbc\""), std::string::npos);
  EXPECT_EQ(load_config(), cfg);
  EXPECT_TRUE(log_messages().empty());
}

TEST_F(SaveConfig, ReplacesTheFileWholeAndKeepsItsPermissions) {
  write_file(conf(), std::string(5000, ' ') + "{}");
  fs::permissions(conf(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  save_config(DEFAULTS());
  EXPECT_EQ(read_file(conf()), write_settings_text(DEFAULTS(), NATIVE_EOL));
#ifndef _WIN32
  EXPECT_EQ(mode_of(conf()), 0640u);
#endif
  EXPECT_EQ(work_files(), std::vector<std::string>{"config.json"});  // no temporary file left
}

TEST_F(SaveConfig, NewFileTakesTheUsualPermissions) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no umask and no POSIX permission bits";
#else
  mode_t mask = ::umask(022);
  save_config(DEFAULTS());
  ::umask(mask);
  EXPECT_EQ(mode_of(conf()), 0644u);
#endif
}

TEST_F(SaveConfig, DirectoryAtThePathGivesOneLineAndLeavesNoTemporaryFile) {
  fs::create_directories(conf() / "inner");
  save_config(DEFAULTS());
  std::vector<std::string> lines = log_messages();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], ::testing::StartsWith("save config error: "));
  EXPECT_TRUE(fs::is_directory(conf() / "inner"));
  EXPECT_EQ(work_files(), std::vector<std::string>{"config.json"});
}

TEST_F(SaveConfig, ReadOnlyFileIsRefusedAndKept) {
  if (auto why = test::permission_bits_meaningless()) GTEST_SKIP() << *why;
  write_file(conf(), R"({"LAST_N": 7})");
  fs::permissions(conf(), fs::perms::owner_read | fs::perms::group_read);
  save_config(DEFAULTS());
  save_config(DEFAULTS());
  EXPECT_EQ(read_file(conf()), R"({"LAST_N": 7})");
  std::vector<std::string> lines = log_messages();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], ::testing::StartsWith("save config error: "));
}

TEST_F(SaveConfig, LinkedFileIsWrittenThroughTheLink) {
  fs::path real = tmp_ / "dotfiles" / "orvante.json";
  write_file(real, "{}");
  if (!test::make_symlink(real, conf())) GTEST_SKIP() << test::kNoSymlinks;
  save_config(DEFAULTS());
  EXPECT_TRUE(fs::is_symlink(conf()));
  EXPECT_EQ(read_file(real), write_settings_text(DEFAULTS(), NATIVE_EOL));
}

// Names of the copies kept of a user file that did not load.
std::vector<std::string> kept_copies(const std::vector<std::string>& names) {
  std::vector<std::string> kept;
  for (const std::string& n : names)
    if (n != "config.json") kept.push_back(n);
  return kept;
}

TEST_F(SaveConfig, BrokenUserFileIsKeptAsideBeforeTheFirstSave) {
  const std::string broken = "{\"LAST_N\": 50,\n \"WATCH_FOLDERS\": [\"/data\"],}";
  write_file(conf(), broken);
  Record cfg = load_config();
  EXPECT_EQ(work_files(), std::vector<std::string>{"config.json"});  // loading moved nothing

  save_config(cfg);
  std::vector<std::string> kept = kept_copies(work_files());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(std::regex_match(kept[0], std::regex(R"(config\.json\.invalid-\d{8}-\d{6})"))) << kept[0];
  EXPECT_EQ(read_file(paths().WORKDIR / kept[0]), broken);
  EXPECT_EQ(read_file(conf()), write_settings_text(DEFAULTS(), NATIVE_EOL));

  // Once kept, later saves simply replace the file.
  save_config(cfg);
  EXPECT_EQ(kept_copies(work_files()).size(), 1u);

  // The next broken file of the same second does not overwrite the first copy.
  write_file(conf(), "[\"second\"]");
  save_config(load_config());
  std::vector<std::string> now = kept_copies(work_files());
  ASSERT_EQ(now.size(), 2u);
  std::vector<std::string> contents = {read_file(paths().WORKDIR / now[0]), read_file(paths().WORKDIR / now[1])};
  EXPECT_THAT(contents, ::testing::UnorderedElementsAre(broken, "[\"second\"]"));
  EXPECT_TRUE(log_messages().size() == 2u);  // the two parse errors, no save error
}

TEST_F(SaveConfig, AnExistingKeptNameGetsANumberedSuffix) {
  write_file(conf(), "{,}");
  Record cfg = load_config();
  // Take every name of this second and the next, so the save has to number.
  std::time_t now = std::time(nullptr);
  for (std::time_t t = now; t <= now + 2; ++t) {
    std::tm tm{};
    ASSERT_TRUE(to_local_time(t, tm));
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    write_file(paths().WORKDIR / (std::string("config.json.invalid-") + buf), "earlier");
  }
  save_config(cfg);
  int numbered = 0;
  for (const std::string& n : kept_copies(work_files())) {
    std::string content = read_file(paths().WORKDIR / n);
    if (std::regex_match(n, std::regex(R"(config\.json\.invalid-\d{8}-\d{6}-1)"))) {
      ++numbered;
      EXPECT_EQ(content, "{,}");
    } else {
      EXPECT_EQ(content, "earlier") << n;
    }
  }
  EXPECT_EQ(numbered, 1);
}

TEST_F(SaveConfig, FileThatLoadedIsNotCopied) {
  write_file(conf(), R"({"LAST_N": 3})");
  save_config(load_config());
  EXPECT_EQ(work_files(), std::vector<std::string>{"config.json"});
}

// A lone surrogate escape is read, so the user's settings count; the file
// cannot hold it in UTF-8, so the save fails and the file stays as it is.
TEST_F(SaveConfig, TextWithALoneSurrogateIsReadButNotWrittenAndTheFileStays) {
  const std::string original = R"({"WATCH_FOLDERS": ["/data/run \ud83d"], "LAST_N": 7})";
  write_file(conf(), original);
  Record cfg = load_config();
  EXPECT_EQ(cfg["WATCH_FOLDERS"], Record::array({"/data/run \xed\xa0\xbd"}));
  EXPECT_EQ(cfg["LAST_N"], 7);
  EXPECT_TRUE(log_messages().empty());

  save_config(cfg);
  EXPECT_EQ(read_file(conf()), original);
  EXPECT_THAT(log_messages(), ::testing::ElementsAre(::testing::AllOf(::testing::StartsWith("save config error: "),
                                                                      ::testing::HasSubstr("U+D83D"))));
  EXPECT_EQ(work_files(), std::vector<std::string>{"config.json"});
}

// Read from 69 KB, 500 nested lists of 68 zeros each come out as 17.7 MB at
// the next save, since each level indents its lines further: a file the
// reader would set aside at the next start, the watch folders with it. The
// save is refused like one that UTF-8 cannot hold, and the file stays.
TEST_F(SaveConfig, TextTooLongToReadBackIsNotWrittenAndTheFileStays) {
  Record cfg = DEFAULTS();
  cfg["WATCH_FOLDERS"] = Record::array({"/data/instrument"});
  std::string original = write_settings_text(cfg, "\n");
  original.erase(original.rfind('}'));
  original += ",\n  \"RUNS\": ";
  for (int level = 0; level < 500; ++level) {
    original += '[';
    for (int i = 0; i < 68; ++i) original += level < 499 || i < 67 ? "0," : "0";
  }
  original += std::string(500, ']') + "\n}";
  ASSERT_LT(original.size(), 70'000u);
  write_file(conf(), original);
  Record loaded = load_config();
  ASSERT_EQ(loaded["WATCH_FOLDERS"], cfg["WATCH_FOLDERS"]);

  save_config(loaded);
  EXPECT_EQ(read_file(conf()), original);
  EXPECT_THAT(log_messages(), ::testing::ElementsAre(::testing::AllOf(::testing::StartsWith("save config error: "),
                                                                      ::testing::HasSubstr("16 MiB"))));
  EXPECT_EQ(work_files(), std::vector<std::string>{"config.json"});
  EXPECT_EQ(load_config()["WATCH_FOLDERS"], cfg["WATCH_FOLDERS"]);
}

class Bootstrap : public test::SettingsFiles {};

TEST_F(Bootstrap, NothingDeliveredWritesTheDefaults) {
  bootstrap_config();
  EXPECT_EQ(read_file(conf()), write_settings_text(DEFAULTS(), NATIVE_EOL));
  EXPECT_EQ(read_file(conf()).size(), IS_WINDOWS ? 351u : 333u);
  EXPECT_EQ(load_config(), DEFAULTS());
  EXPECT_TRUE(log_messages().empty());
}

TEST_F(Bootstrap, DeliveredFileIsCopiedWithBytesTimesAndMode) {
  const std::string content = "{\"LAST_N\":   33, \"X\": [1,2]}\r\n";
  write_file(delivered(), content);
  // Whole 100-ns steps, which both POSIX systems and Windows keep exactly.
  const test::StoredTime modified{1500000000, 987654300};
#ifdef _WIN32
  ASSERT_TRUE(test::set_file_time(delivered(), modified));
  bootstrap_config();
  EXPECT_EQ(test::read_file_time(conf()), modified);
#else
  ::chmod(delivered().c_str(), 0640);
  timespec times[2] = {{1600000000, 123456789}, {modified.seconds, modified.nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, delivered().c_str(), times, 0), 0);

  bootstrap_config();
  // Stat before reading: the read may move the access time.
  struct stat st {};
  ASSERT_EQ(::stat(conf().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, modified.seconds);
  EXPECT_EQ(st.st_mtim.tv_nsec, modified.nanoseconds);
  EXPECT_EQ(st.st_atim.tv_sec, 1600000000);
#endif
  EXPECT_EQ(read_file(conf()), content);
  Record expected = DEFAULTS();
  expected["LAST_N"] = 33;
  expected["X"] = Record::array({1, 2});
  EXPECT_EQ(load_config(), expected);
  EXPECT_EQ(work_files(), std::vector<std::string>{"config.json"});
}

TEST_F(Bootstrap, ExistingUserFileIsLeftAlone) {
  write_file(conf(), "not even json");
  write_file(delivered(), "{}");
  bootstrap_config();
  EXPECT_EQ(read_file(conf()), "not even json");
}

TEST_F(Bootstrap, RemovesTemporaryFilesOfKilledSavesOnly) {
  write_file(conf(), "{}");
  // A process id that cannot be running, one that is (this one), and names
  // that only look alike.
  const std::string dead = "config.json.tmp-2147483646-0-0";
  const std::string alive = "config.json.tmp-" + std::to_string(test::process_id()) + "-3-0";
  for (const std::string& name : {dead, alive, std::string("config.json.tmp-12-x-0"), std::string("notes.tmp-1-0-0")})
    write_file(paths().WORKDIR / name, "partial");
  bootstrap_config();
  std::vector<std::string> left = work_files();
  EXPECT_EQ(std::count(left.begin(), left.end(), dead), 0);
  EXPECT_EQ(std::count(left.begin(), left.end(), alive), 1);
  EXPECT_EQ(std::count(left.begin(), left.end(), "config.json.tmp-12-x-0"), 1);
  EXPECT_EQ(std::count(left.begin(), left.end(), "notes.tmp-1-0-0"), 1);
  EXPECT_EQ(read_file(conf()), "{}");
}

TEST_F(Bootstrap, FailureGivesOneLine) {
  fs::create_directories(delivered());  // cannot be read as a file
  bootstrap_config();
  std::vector<std::string> lines = log_messages();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], ::testing::StartsWith("bootstrap config error: "));
  EXPECT_FALSE(fs::exists(conf()));
  EXPECT_TRUE(work_files().empty());
}

}  // namespace
}  // namespace orvante
