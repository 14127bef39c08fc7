// The file actions: copies into the home folder, started programs, the
// SendTo listing, and the error boxes they show over the widget they are given.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <QMessageBox>
#include <QWidget>
#include <chrono>

#include "settings/app_paths.hpp"
#include "shell/shell_test_support.hpp"
#include "support/case_names.hpp"
#include "support/temp_dir.hpp"
#include "window/action_fixture.hpp"
#include "window/box_test_support.hpp"
#include "window/file_actions.hpp"
#include "window/stand_in_programs.hpp"

namespace orvante {
namespace {

using test::box_text;
using test::read_file;
using test::ScopedEnv;
using test::shown_box;
using test::write_file;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

class FileActions : public test::ActionFixture {
 protected:
  void SetUp() override {
    // Spaces, parentheses and an ampersand in the name, which a command line put together as text
    // would split or interpret.
    set_up("shot (1) & co.jpg");
    // Three days old, so a copy stamped with the current time can't pass for one that kept the
    // picture's time.
    fs::last_write_time(picture, mtime);
  }

  // The one error box the action showed: its lead and that it is modal over
  // the window the action was given; closed afterwards.
  QString take_error(const QString& lead) {
    QMessageBox* box = shown_box("Error");
    if (!box) return "no box";
    EXPECT_EQ(box_text(box).lead, lead);
    EXPECT_EQ(box->parentWidget(), &window);
    EXPECT_NE(box->windowModality(), Qt::NonModal);
    // Read before close_box, as the box pointer is not used after it.
    QString detail = box_text(box).detail;
    test::close_box(box);
    // A second box left open under the same title fails here, so one failure must show one box.
    EXPECT_EQ(shown_box("Error"), nullptr);
    return detail;
  }
  // Whole seconds, which every file system stores exactly.
  const fs::file_time_type mtime =
      std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now() - std::chrono::hours(72));
};

// One copy action with its target folder below home and the lead of its error box. The folder also
// names the test, and both actions share a signature so that the same tests run over each.
struct CopyCase {
  const char* folder;
  const char* lead;
  void (*action)(QWidget* parent, const fs::path& path);
};

void PrintTo(const CopyCase& c, std::ostream* os) { test::print_case(os, c.folder); }

class HomeCopies : public FileActions, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(HomeCopies, CopyReplacesAndKeepsTheModificationTime) {
  const CopyCase& c = GetParam();
  // The older text has 31 characters and the new one 13: a copy that wrote over it without
  // truncating would leave 18 old ones at the end.
  write_file(home / c.folder / picture.filename(), "an older copy of another length");
  c.action(&window, picture);
  EXPECT_EQ(shown_box("Error"), nullptr);
  EXPECT_EQ(read_file(home / c.folder / picture.filename()), "picture bytes");
  EXPECT_EQ(fs::last_write_time(home / c.folder / picture.filename()), mtime);
}

TEST_P(HomeCopies, MissingFolderShowsTheBoxAndIsNotCreated) {
  const CopyCase& c = GetParam();
  c.action(&window, picture);
  const std::string detail = take_error(c.lead).toStdString();
  EXPECT_THAT(detail, HasSubstr(c.folder));
  EXPECT_FALSE(fs::exists(home / c.folder));
  // Shown and logged, with the cause.
  EXPECT_THAT(log_text(), HasSubstr(std::string("file action error: ") + c.lead + " " + detail));
}

// The source already lies in the target folder, so source and destination are one path. A copy
// that emptied its destination first would destroy the picture, hence the checks of bytes and time
// after the refusal.
TEST_P(HomeCopies, CopyOntoItselfIsRefusedAndThePictureStaysIntact) {
  const CopyCase& c = GetParam();
  const fs::path inside = home / c.folder / "already here.jpg";
  write_file(inside, "the picture itself");
  fs::last_write_time(inside, mtime);
  c.action(&window, inside);
  EXPECT_THAT(take_error(c.lead).toStdString(), HasSubstr("same file"));
  EXPECT_EQ(read_file(inside), "the picture itself");
  EXPECT_EQ(fs::last_write_time(inside), mtime);
}

TEST_P(HomeCopies, VanishedPictureShowsTheBox) {
  const CopyCase& c = GetParam();
  // The target folder exists, which leaves the removed picture as the one cause of the failure.
  fs::create_directories(home / c.folder);
  fs::remove(picture);
  c.action(&window, picture);
  EXPECT_FALSE(take_error(c.lead).isEmpty());
  EXPECT_FALSE(fs::exists(home / c.folder / picture.filename()));
}

INSTANTIATE_TEST_SUITE_P(DesktopAndDocuments, HomeCopies,
                         ::testing::Values(CopyCase{"Desktop", "Copy to Desktop failed:", &sendto_desktop},
                                           CopyCase{"Documents", "Copy to Documents failed:", &sendto_documents}),
                         [](const auto& info) { return test::test_name(info.param.folder); });

TEST_F(FileActions, OpenDefaultHandsTheUnchangedPathToTheOpener) {
#ifdef _WIN32
  GTEST_SKIP() << test::kOpensThroughTheShell;
#endif
  test::write_recording_program(programs.bin / "xdg-open", dir / "out");
  // Quotes, a variable, separators, backticks and percent signs must all arrive as one argument,
  // neither split nor expanded. No file of this name is made here: the opener gets the path
  // regardless.
  const fs::path odd = dir / "pics" / "a b \"q\" 'r' $HOME ; & | `x` ^%P%(1).jpg";
  open_default(&window, odd);
  EXPECT_EQ(shown_box("Error"), nullptr);
  // The opener runs as a process of its own, so its record may come after open_default has
  // returned.
  test::Recorded rec = test::wait_for_recording(dir / "out");
  ASSERT_TRUE(rec.found);
  EXPECT_THAT(rec.args, ElementsAre(odd.string()));
#ifndef _WIN32
  // A finished child has to be reaped, or each opened picture would leave a process entry behind.
  EXPECT_THAT(test::zombie_children(), IsEmpty());
#endif
}

TEST_F(FileActions, OpenDefaultWithoutAnOpenerShowsTheBox) {
#ifdef _WIN32
  GTEST_SKIP() << test::kOpensThroughTheShell;
#endif
  programs.alone();
  open_default(&window, picture);
  // The detail is the system's message for a missing file followed by the program's name, such as
  // "No such file or directory: xdg-open".
  EXPECT_EQ(
      take_error("Cannot open file:"),
      QString::fromStdString(std::make_error_code(std::errc::no_such_file_or_directory).message() + ": xdg-open"));
}

TEST_F(FileActions, OpenInExplorerPassesSelectAndThePath) {
#ifdef _WIN32
  GTEST_SKIP() << test::kExplorerIsTheSystems;
#endif
  test::write_recording_program(programs.bin / "explorer", dir / "out");
  open_in_explorer(&window, picture);
  test::Recorded rec = test::wait_for_recording(dir / "out");
  ASSERT_TRUE(rec.found);
  // The switch keeps its trailing comma and the path follows as a separate argument.
  EXPECT_THAT(rec.args, ElementsAre("/select,", picture.string()));
}

TEST_F(FileActions, OpenInExplorerFailureShowsTheBox) {
#ifdef _WIN32
  GTEST_SKIP() << test::kExplorerIsTheSystems;
#endif
  programs.alone();
  open_in_explorer(&window, picture);
  EXPECT_FALSE(take_error("Cannot open Explorer:").isEmpty());
}

TEST_F(FileActions, SendToWithoutTheWindowsShellShowsTheBox) {
  sendto_dynamic(&window, picture, dir / "SendTo" / "Mail.lnk");
  EXPECT_FALSE(take_error("SendTo failed:").isEmpty());
}

class SendToItems : public FileActions {
 protected:
  // Restores the working directory a test moves away from.
  struct CwdGuard {
    // Read when the guard is constructed, so the guard must be declared before the directory is
    // changed. Its destructor also runs when an ASSERT leaves the test early.
    fs::path saved = fs::current_path();
    ~CwdGuard() { fs::current_path(saved); }
  };
};

TEST_F(SendToItems, ListsTheFolderBelowAppdata) {
  const fs::path appdata = dir / "Roaming";
  const fs::path folder = appdata / "Microsoft" / "Windows" / "SendTo";
  write_file(folder / "Notepad.lnk", "");
  // Present in the folder but left out of the expected list, which holds just the link, labelled
  // without its extension.
  write_file(folder / "desktop.ini", "");
  ScopedEnv env("APPDATA", appdata);
  EXPECT_THAT(get_sendto_items(), ElementsAre(std::make_pair(std::string("Notepad"), folder / "Notepad.lnk")));
}

TEST_F(SendToItems, WithoutAppdataLooksUnderTheWorkingDirectory) {
  CwdGuard guard;
  fs::current_path(dir.path());
  write_file(dir / "Microsoft" / "Windows" / "SendTo" / "Here.DeskLink", "");
  // A null and an empty value must give the same result. The cast gives both list elements one
  // type, without which the loop's list could not be deduced.
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    ScopedEnv env("APPDATA", value);
    auto items = get_sendto_items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].first, "Here");
    // Compared as files, not as text, since a path found from the working directory may be spelled
    // differently.
    EXPECT_TRUE(fs::equivalent(items[0].second, dir / "Microsoft" / "Windows" / "SendTo" / "Here.DeskLink"));
  }
}

TEST_F(SendToItems, MissingFolderGivesNothingSilently) {
  ScopedEnv env("APPDATA", dir / "nowhere");
  EXPECT_THAT(get_sendto_items(), IsEmpty());
  EXPECT_THAT(log_text(), Not(HasSubstr("get_sendto_items")));
  EXPECT_EQ(shown_box("Error"), nullptr);
}

TEST_F(SendToItems, AFailedListingIsLoggedAndShowsNoBox) {
  const fs::path appdata = dir / "Roaming";
  // The path exists but is no directory, so listing it fails. Unlike a missing folder, which stays
  // silent, this must reach the log.
  write_file(appdata / "Microsoft" / "Windows" / "SendTo", "a file where the folder should be");
  ScopedEnv env("APPDATA", appdata);
  EXPECT_THAT(get_sendto_items(), IsEmpty());
  EXPECT_THAT(log_text(), HasSubstr("get_sendto_items error: "));
  EXPECT_EQ(shown_box("Error"), nullptr);
}

}  // namespace
}  // namespace orvante
