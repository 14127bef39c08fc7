// The portable shell layer: quoting, copies, the SendTo listing and starting
// programs, all without Qt.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <thread>

#include "shell/shell_layer.hpp"
#include "shell/shell_test_support.hpp"
#include "support/case_names.hpp"
#include "support/temp_dir.hpp"

namespace orvante {
namespace {

using test::read_file;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// How a receiving program splits its command line (CommandLineToArgvW, the
// rules for arguments after the program name): the reference that quoting
// must satisfy.
std::vector<std::string> split_command_line(const std::string& line) {
  // Each turn of the outer loop skips blanks and then gathers one argument, up to the next blank
  // outside quotes.
  std::vector<std::string> args;
  std::size_t i = 0;
  const std::size_t n = line.size();
  for (;;) {
    while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
    // Checked after the blanks are skipped, so blanks at the end of the line give no extra empty
    // argument.
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n) {
      char c = line[i];
      // Inside quotes a blank is part of the argument and is copied further down.
      if (!quoted && (c == ' ' || c == '\t')) break;
      if (c == '\\') {
        // Backslashes are special only in a run that ends at a quote, so the whole run is counted
        // before deciding.
        std::size_t count = 0;
        while (i < n && line[i] == '\\') ++count, ++i;
        if (i < n && line[i] == '"') {
          // Two backslashes stand for one, and an odd one left over makes the quote literal: five
          // and a quote give 5 / 2 = 2 backslashes and a quote character. After an even run the
          // quote is not consumed here, so the next turn takes it as an opening or closing one.
          arg.append(count / 2, '\\');
          if (count % 2) {
            arg.push_back('"');
            ++i;
          }
        } else {
          // With no quote behind them the backslashes stand for themselves, as in C:\Pics\a.jpg.
          arg.append(count, '\\');
        }
        continue;
      }
      if (c == '"') {
        // A doubled quote inside a quoted part gives one quote character, and the part stays open.
        if (quoted && i + 1 < n && line[i + 1] == '"') {
          arg.push_back('"');
          i += 2;
          continue;
        }
        // The quote itself is not copied; it only switches whether blanks separate.
        quoted = !quoted;
        ++i;
        continue;
      }
      arg.push_back(c);
      ++i;
    }
    // Added even when empty, so that a pair of quotes with nothing between them counts as an empty
    // argument.
    args.push_back(arg);
  }
  return args;
}

struct QuoteCase {
  std::string arg;
  std::string quoted;
};

// Shows both the argument and its expected form when a case fails.
void PrintTo(const QuoteCase& c, std::ostream* os) { test::print_case(os, "quote", c.arg, c.quoted); }

class QuoteArgument : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteArgument, GivesTheExpectedTextAndSplitsBackToOneArgument) {
  const QuoteCase& c = GetParam();
  // The exact text is checked as well as the round trip below, since several quotings could split
  // back to the same argument.
  EXPECT_EQ(quote_argument(c.arg), c.quoted);
  // Between other arguments it stays exactly one argument, unchanged.
  EXPECT_THAT(split_command_line("first " + quote_argument(c.arg) + " last"), ElementsAre("first", c.arg, "last"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, QuoteArgument,
    ::testing::Values(QuoteCase{R"(C:\Pics\a.jpg)", R"(C:\Pics\a.jpg)"}, QuoteCase{"", R"("")"},
                      QuoteCase{R"(C:\My Pics\a b.jpg)", R"("C:\My Pics\a b.jpg")"},
                      QuoteCase{"tab\there", "\"tab\there\""}, QuoteCase{R"(say "hi".jpg)", R"("say \"hi\".jpg")"},
                      QuoteCase{R"(C:\dir with blank\)", R"("C:\dir with blank\\")"},
                      QuoteCase{R"(a\\"b)", R"("a\\\\\"b")"},
                      QuoteCase{R"(\\server\share\p&q^r%s%(1).jpg)", R"(\\server\share\p&q^r%s%(1).jpg)"},
                      QuoteCase{R"(\\server\share\a b & c ^ %PATH% (2).jpg)",
                                R"("\\server\share\a b & c ^ %PATH% (2).jpg")"},
                      QuoteCase{R"(back\slash\\ only)", R"("back\slash\\ only")"}, QuoteCase{"\"", R"("\"")"}),
    test::NumberedAfter<&QuoteCase::arg>());

TEST(QuoteArgumentWide, MatchesTheNarrowForm) {
  // The single backslash before the inner quote becomes three, two for itself and one to escape
  // the quote. The one at the end becomes two, so that it does not escape the closing quote.
  EXPECT_EQ(quote_argument(std::wstring_view(L"C:\\a b\\\"c\\")), L"\"C:\\a b\\\\\\\"c\\\\\"");
  EXPECT_EQ(quote_argument(std::wstring_view(L"plain")), L"plain");
}

struct SuffixCase {
  std::string name;
  std::string suffix;
};

// The suffix runs from the last dot to the end, and is empty when that dot is the first or the
// last character. This differs from std::filesystem, whose extension() gives "." for "trailing.".
// In "..x" the last dot is the second character, so ".x" counts.
TEST(NameSuffix, DotRules) {
  const SuffixCase cases[] = {{"Mail.lnk", ".lnk"},
                              {"a.b.c.lnk", ".lnk"},
                              {".lnk", ""},
                              {"trailing.", ""},
                              {"none", ""},
                              {"..x", ".x"},
                              {"x.", ""},
                              {".", ""},
                              {"", ""}};
  for (const SuffixCase& c : cases) EXPECT_EQ(name_suffix(c.name), c.suffix) << c.name;
}

// --- copies ---------------------------------------------------------------

class CopyIntoFolder : public ::testing::Test {
 protected:
  fs::path make_picture(const std::string& content) {
    fs::path p = dir / "src" / "shot 1.jpg";
    write_file(p, content);
    // Set after the content is written, because writing updates the time. A copy that got the
    // current time would then be a month off. This is EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    EXPECT_TRUE(test::set_file_time(p, old_time));
    return p;
  }
  TempDir dir;
  // A month ago with a fraction in whole 100-ns steps, which both ext4 and
  // NTFS keep exactly: a copy that keeps whole seconds only is caught.
  const test::StoredTime old_time{
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() -
          30 * 86400,
      1'234'500};
};

TEST_F(CopyIntoFolder, ReplacesAFileOfThatNameAndKeepsTheModificationTime) {
  fs::path src = make_picture("new picture");
  // Being longer, the old content would leave its tail behind if the copy wrote over it without
  // cutting it off.
  write_file(dir / "Desktop" / "shot 1.jpg", "an older copy, longer than the new one");
  Status r = copy_into_folder(src, dir / "Desktop");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read_file(dir / "Desktop" / "shot 1.jpg"), "new picture");
  EXPECT_EQ(test::read_file_time(dir / "Desktop" / "shot 1.jpg"), old_time);
  // Nothing but the copy is left in the folder.
  std::vector<fs::path> names;
  // A temporary file that the copy forgot to rename or remove would show up here.
  for (const auto& e : fs::directory_iterator(dir / "Desktop")) names.push_back(e.path().filename());
  EXPECT_THAT(names, ElementsAre(fs::path("shot 1.jpg")));
}

TEST_F(CopyIntoFolder, MissingFolderFailsAndIsNotCreated) {
  fs::path src = make_picture("x");
  Status r = copy_into_folder(src, dir / "Desktop");
  EXPECT_FALSE(r.ok());
  // The message has to name the folder, so that the user can tell which one is missing.
  EXPECT_THAT(r.error(), HasSubstr("Desktop"));
  EXPECT_FALSE(fs::exists(dir / "Desktop"));
}

TEST_F(CopyIntoFolder, AFileWhereTheFolderShouldBeFails) {
  fs::path src = make_picture("x");
  write_file(dir / "Documents", "not a folder");
  Status r = copy_into_folder(src, dir / "Documents");
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(read_file(dir / "Documents"), "not a folder");
}

TEST_F(CopyIntoFolder, OntoItselfIsRefusedAndThePictureStaysIntact) {
  fs::path src = make_picture("the only copy");
  // The target resolves to the source itself, so opening it for writing would empty the only copy
  // before anything was read.
  Status r = copy_into_folder(src, dir / "src");
  EXPECT_FALSE(r.ok());
  EXPECT_THAT(r.error(), HasSubstr("same file"));
  EXPECT_EQ(read_file(src), "the only copy");
  EXPECT_EQ(test::read_file_time(src), old_time);
  // Also through another spelling of the same folder.
  r = copy_into_folder(src, dir / "src" / ".." / "src");
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(read_file(src), "the only copy");
}

TEST_F(CopyIntoFolder, VanishedSourceFailsAndLeavesTheOldCopy) {
  fs::path src = make_picture("x");
  write_file(dir / "Desktop" / "shot 1.jpg", "previous copy");
  // Removed only after the old copy is in place: a copy that cleared its target before opening the
  // source would lose both pictures.
  fs::remove(src);
  Status r = copy_into_folder(src, dir / "Desktop");
  EXPECT_FALSE(r.ok());
  EXPECT_FALSE(r.error().empty());
  EXPECT_EQ(read_file(dir / "Desktop" / "shot 1.jpg"), "previous copy");
}

TEST_F(CopyIntoFolder, ADirectoryOfThatNameFailsWithoutLeavingAPartialFile) {
  fs::path src = make_picture("x");
  // The inner folder makes the blocking directory non-empty, so a simple remove could not clear it
  // out of the way.
  fs::create_directories(dir / "Desktop" / "shot 1.jpg" / "inside");
  Status r = copy_into_folder(src, dir / "Desktop");
  EXPECT_FALSE(r.ok());
  std::set<fs::path> names;
  for (const auto& e : fs::directory_iterator(dir / "Desktop")) names.insert(e.path().filename());
  // A temporary file may have been written in full before the failure, and must be gone as well.
  EXPECT_EQ(names, std::set<fs::path>{"shot 1.jpg"});
  EXPECT_TRUE(fs::is_directory(dir / "Desktop" / "shot 1.jpg"));
}

// --- SendTo listing ---------------------------------------------------------

std::vector<std::string> titles(const SendToListing& listing) {
  // Keeps the order of the entries, which the tests compare too.
  std::vector<std::string> out;
  for (const SendToEntry& e : listing.entries) out.push_back(e.title);
  return out;
}

TEST(SendToListing, TakesShortcutsAndFoldersInListingOrder) {
  TempDir dir;
  const fs::path folder = dir / "SendTo";
  // Among these, the .lnk and .DeskLink files count, with the case of .LNK ignored. The file named
  // just ".lnk" has no suffix by the rules of name_suffix(), so it is left out.
  write_file(folder / "Mail recipient.MAPIMail", "");
  write_file(folder / "Compressed.ZFSendToTarget", "");
  write_file(folder / "desktop.ini", "");
  write_file(folder / "Notepad.LNK", "");
  write_file(folder / "Desktop (create shortcut).DeskLink", "");
  write_file(folder / "Viewer.v2.final.lnk", "");
  write_file(folder / ".lnk", "");
  write_file(folder / "noext", "");
  write_file(folder / "Tools.d" / "inner.lnk", "");  // a subfolder counts; its items do not
  fs::create_directories(folder / "Plain folder");

  // The order the listing returns, with the names that count.
  std::vector<std::string> expected;
  // The order of a directory listing is unspecified, so the expectation is taken from a walk of
  // the same folder, which stays unchanged in between. Titles lose only the last suffix, for
  // folders too: Viewer.v2.final.lnk becomes Viewer.v2.final and Tools.d becomes Tools.
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = test::u8(e.path().filename());
    if (name == "Notepad.LNK") expected.push_back("Notepad");
    if (name == "Desktop (create shortcut).DeskLink") expected.push_back("Desktop (create shortcut)");
    if (name == "Viewer.v2.final.lnk") expected.push_back("Viewer.v2.final");
    if (name == "Tools.d") expected.push_back("Tools");
    if (name == "Plain folder") expected.push_back("Plain folder");
  }

  SendToListing listing = list_sendto_folder(folder);
  EXPECT_EQ(listing.error, "");
  EXPECT_EQ(titles(listing), expected);
  for (const SendToEntry& e : listing.entries) {
    EXPECT_EQ(e.path.parent_path(), folder);
    EXPECT_TRUE(fs::exists(e.path)) << e.path;
  }
}

TEST(SendToListing, MissingFolderGivesNothingAndNoError) {
  TempDir dir;
  // Its parent folders are missing as well, which still counts as having no entries and not as a
  // failure.
  SendToListing listing = list_sendto_folder(dir / "Microsoft" / "Windows" / "SendTo");
  EXPECT_THAT(listing.entries, IsEmpty());
  EXPECT_EQ(listing.error, "");
}

TEST(SendToListing, AFileInPlaceOfTheFolderIsAListingError) {
  TempDir dir;
  // Unlike a missing folder, something that exists but cannot be listed has to be reported.
  write_file(dir / "SendTo", "");
  SendToListing listing = list_sendto_folder(dir / "SendTo");
  EXPECT_THAT(listing.entries, IsEmpty());
  EXPECT_THAT(listing.error, HasSubstr("SendTo"));
}

TEST(SendToListing, AFailurePartWayKeepsTheEntriesGatheredSoFar) {
  const std::vector<ListingItem> items = {{"A.lnk", false}, {"skip.ini", false}, {"Folder", true}, {"B.lnk", false}};
  std::size_t next_index = 0;
  // Stands in for reading a directory, so that a failure can be placed at an exact point: three
  // items are handed out, and the fourth call sets the error before B.lnk is reached.
  ListingStep step = [&](std::error_code& ec) -> std::optional<ListingItem> {
    if (next_index == 3) {
      ec = std::make_error_code(std::errc::io_error);
      return std::nullopt;
    }
    return items[next_index++];
  };
  SendToListing listing = collect_sendto_entries("/appdata/SendTo", step);
  // Of the three items read, skip.ini is dropped for its suffix, while Folder needs none because
  // its flag marks it as a directory.
  EXPECT_EQ(titles(listing), (std::vector<std::string>{"A", "Folder"}));
  EXPECT_EQ(listing.entries[0].path, fs::path("/appdata/SendTo") / "A.lnk");
  EXPECT_THAT(listing.error, HasSubstr(std::make_error_code(std::errc::io_error).message()));
}

TEST(SendToFolder, FollowsAppdataOrTheWorkingDirectory) {
  {
    // The inner block ends this override before the loop below sets up its own.
    ScopedEnv appdata("APPDATA", "/users/x/AppData/Roaming");
    EXPECT_EQ(sendto_folder(), fs::path("/users/x/AppData/Roaming") / "Microsoft" / "Windows" / "SendTo");
  }
  // Null and an empty value must give the same relative path. The cast is needed because nullptr
  // and a string literal give the braced list no common type.
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    ScopedEnv appdata("APPDATA", value);
    EXPECT_EQ(sendto_folder(), fs::path("Microsoft") / "Windows" / "SendTo");
  }
}

TEST(HomeFolder, ComesFromHome) {
#ifdef _WIN32
  // Overridden with null so that the profile folder cannot be the answer in place of HOME.
  ScopedEnv profile("USERPROFILE", nullptr);
#endif
  ScopedEnv home("HOME", "/somewhere/home dir");
  EXPECT_EQ(home_folder(), fs::path("/somewhere/home dir"));
}

// --- starting programs ------------------------------------------------------

class StartDetached : public ::testing::Test {
 protected:
  void SetUp() override {
    bin = dir / "bin";
    fs::create_directories(bin);
    // The pointer leads into the environment, so the new value is put together from it before PATH
    // is changed.
    const char* old_path = std::getenv("PATH");
#ifdef _WIN32
    path_env.emplace("PATH", (test::u8(bin) + ";" + (old_path ? old_path : "")).c_str());
#else
    // The bin folder comes first, so a recorder there wins over an installed program of the same
    // name, while the rest of PATH stays usable.
    path_env.emplace("PATH", (bin.string() + ":" + (old_path ? old_path : "/usr/bin:/bin")).c_str());
#endif
  }

  // A program of this name in bin: Windows looks in its own folders before
  // PATH, so there the test names the file.
  NativeString program(const char* name) const {
#ifdef _WIN32
    return (bin / (std::string(name) + ".exe")).native();
#else
    // The bare name makes the start itself search PATH, which SetUp() has pointed at bin.
    return native_text(name);
#endif
  }
  fs::path program_file(const char* name) const {
#ifdef _WIN32
    // On Windows program() already gives the full path, so the file written and the one started
    // are the same.
    return fs::path(program(name));
#else
    return bin / name;
#endif
  }

  TempDir dir;
  fs::path bin;
  // Optional because its value needs bin, which is known only in SetUp(), and because a test may
  // replace it. Declared last, it is destroyed first, so the override of PATH ends before the
  // folder goes.
  std::optional<ScopedEnv> path_env;
};

TEST_F(StartDetached, DefaultProgramGetsThePathAsItsOneArgumentAndLeavesNoZombie) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows opens through the shell's file association; the Windows tests hand a path to a "
                  "recorder through ShellExecuteW";
#endif
#ifdef __APPLE__
  const char* opener = "open";
#else
  const char* opener = "xdg-open";
#endif
  test::write_recording_program(bin / opener, dir / "out");
  // Blanks in a row, quotes, a variable, a command in backticks and wildcards: had the path gone
  // through a shell, it would be split, expanded or run instead of arriving unchanged.
  const fs::path picture = "/pics/a b  'c' \"d\" $HOME ; & | `id` (1) ^%x%\\e*?.jpg";
  Status r = open_with_default_program(picture);
  ASSERT_TRUE(r.ok()) << r.error();
  // The program runs on its own after the call returns, so its record has to be waited for.
  test::Recorded rec = test::wait_for_recording(dir / "out");
  ASSERT_TRUE(rec.found);
  EXPECT_THAT(rec.args, ElementsAre(test::u8(picture)));
#ifndef _WIN32
  EXPECT_THAT(test::zombie_children(), IsEmpty());
  // The recorder must not be a child of this process: one that was would become a zombie on
  // ending, until this process waited for it.
  EXPECT_FALSE(test::is_child_of_this_process(rec.pid));
#endif
}

TEST_F(StartDetached, SeveralArgumentsArriveSeparately) {
  test::write_recording_program(program_file("explorer"), dir / "out");
  // The empty argument, the backslashes at the end and the quote are the ones that would vanish or
  // merge with a neighbour if the arguments were joined carelessly.
  Status r = start_detached(program("explorer"), {native_text("/select,"), native_text("C:\\a b\\c.jpg"),
                                                  native_text(""), native_text("tail\\\\"), native_text("a\"q")});
  ASSERT_TRUE(r.ok()) << r.error();
  test::Recorded rec = test::wait_for_recording(dir / "out");
  ASSERT_TRUE(rec.found);
  EXPECT_THAT(rec.args, ElementsAre("/select,", "C:\\a b\\c.jpg", "", "tail\\\\", "a\"q"));
}

TEST_F(StartDetached, AMissingProgramFails) {
  // Replaces the PATH from SetUp() with the empty bin alone; otherwise an xdg-open installed on
  // the machine would be found and started.
  path_env.emplace("PATH", test::u8(bin).c_str());
  Status r = start_detached(program("xdg-open"), {native_text("/pics/a.jpg")});
  EXPECT_FALSE(r.ok());
#ifdef _WIN32
  EXPECT_THAT(r.error(), HasSubstr("xdg-open"));
#else
  // The system's own reason must reach the caller, not just the fact that the start failed.
  EXPECT_THAT(r.error(), HasSubstr(std::make_error_code(std::errc::no_such_file_or_directory).message()));
  EXPECT_THAT(test::zombie_children(), IsEmpty());
#endif
}

TEST_F(StartDetached, AProgramThatCannotBeExecutedFailsAndLeavesNoZombie) {
  write_file(program_file("broken"), "no interpreter line, not a binary\n");
  // With the execute right in place, the content is the only reason left to fail. The execvp()
  // family would pass such a file to /bin/sh after ENOEXEC, so this also demands that no such
  // fallback takes place.
  fs::permissions(program_file("broken"), fs::perms::owner_all);
  Status r = start_detached(program("broken"), {});
  EXPECT_FALSE(r.ok());
#ifdef _WIN32
  EXPECT_THAT(r.error(), HasSubstr("broken"));
#else
  EXPECT_THAT(r.error(), HasSubstr(std::error_code(ENOEXEC, std::generic_category()).message()));
  EXPECT_THAT(test::zombie_children(), IsEmpty());
#endif
}

#ifndef _WIN32
TEST(OpenSendToEntry, IsUnavailableOffWindows) {
  // Off Windows the call has to report a failure with a text to show, whatever paths it is given.
  Status r = open_sendto_entry("SendTo/x.lnk", "/pics/a.jpg");
  EXPECT_FALSE(r.ok());
  EXPECT_FALSE(r.error().empty());
}
#endif

}  // namespace
}  // namespace orvante
