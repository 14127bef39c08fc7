// What a tile carries for the file actions: the double-click, the drag, and
// the context menu with its entries (the Windows menu is built here on
// Linux too, to check it).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>
#include <chrono>

#include "settings/app_constants.hpp"
#include "shell/shell_test_support.hpp"
#include "support/app_harness.hpp"
#include "support/case_names.hpp"
#include "support/numbered_name.hpp"
#include "window/box_test_support.hpp"
#include "window/hand_tile.hpp"
#include "window/stand_in_programs.hpp"
#include "window/tile_actions.hpp"

namespace orvante {
namespace {

using test::AppHarness;
using test::HandTile;
using test::ScopedEnv;
using test::shown_box;
using test::write_file;
using ::testing::ElementsAre;

// The UTF-8 bytes of the right arrow, written as escapes so the value doesn't hang on the encoding
// the compiler reads the source in. QString::toStdString also gives UTF-8, so the same constant
// fits both the entries' labels and the texts of a built QMenu.
const std::string ARROW = "\xE2\x86\x92";

// A separator is told by its action, not its label, and stands in the list as "---". One
// ElementsAre over the result then checks the texts, their order and the places of the separators
// together.
std::vector<std::string> labels(const std::vector<MenuEntry>& entries) {
  std::vector<std::string> out;
  for (const MenuEntry& e : entries) out.push_back(e.action == MenuEntry::Action::separator ? "---" : e.label);
  return out;
}

TEST(ContextMenuEntries, WithoutSendToItemsFourCommandsAndOneSeparator) {
  // An empty list must also drop the second separator, or the menu would end in a bare line.
  EXPECT_THAT(labels(context_menu_entries({})),
              ElementsAre("Open in default app", "---", "Send to " + ARROW + " Desktop",
                          "Send to " + ARROW + " Documents", "Open in Explorer"));
}

TEST(ContextMenuEntries, SendToItemsFollowASecondSeparatorInTheirOrder) {
  // "Zip folder" stands before "Mail" on purpose: entries sorted by name would come out the other
  // way round and fail the match.
  const std::vector<std::pair<std::string, fs::path>> items = {{"Zip folder", "/s/Zip folder.lnk"},
                                                               {"Mail", "/s/Mail.lnk"}};
  std::vector<MenuEntry> entries = context_menu_entries(items);
  EXPECT_THAT(labels(entries), ElementsAre("Open in default app", "---", "Send to " + ARROW + " Desktop",
                                           "Send to " + ARROW + " Documents", "Open in Explorer", "---",
                                           "Send to " + ARROW + " Zip folder", "Send to " + ARROW + " Mail"));
  // Guards the indexing below: 0 to 4 are the fixed part, 5 is the second separator, and the items
  // start at 6.
  ASSERT_EQ(entries.size(), 8u);
  EXPECT_EQ(entries[6].action, MenuEntry::Action::sendto_dynamic);
  EXPECT_EQ(entries[6].shortcut_path, fs::path("/s/Zip folder.lnk"));
  EXPECT_EQ(entries[7].shortcut_path, fs::path("/s/Mail.lnk"));
}

// The tile in a window of its own: what the actions need is a widget that
// outlives the tile, for their boxes.
class TileActions : public ::testing::Test {
 protected:
  // The environment has to point into dir before a test builds a menu, since the tests expect the
  // SendTo folder under APPDATA and the copies under the home folder. Both home variables get the
  // same folder, so the tests can use one path on either platform.
  void SetUp() override {
    set_paths(dir.path(), dir / "resources");  // the log lands in dir
    home_env.emplace("HOME", dir / "home");
    profile_env.emplace("USERPROFILE", dir / "home");  // Windows' home
    appdata_env.emplace("APPDATA", dir / "Roaming");
    picture = dir / "pics" / "tile picture.jpg";
    write_file(picture, "bytes");
    window.show();
  }
  // Runs while the members still exist, so boxes that belong to window are closed before window
  // itself is destroyed.
  void TearDown() override { test::close_all_boxes(); }

  // Must stay the first member: programs is built from it, and as members are destroyed in reverse
  // order, it outlives everything that points into it.
  test::TempDir dir;
  QWidget window;
  test::ProgramsFirstOnPath programs{dir / "bin"};
  fs::path picture;
  // Empty until SetUp fills them. Being last, they are the first members destroyed, before the
  // folders they name.
  std::optional<ScopedEnv> home_env, profile_env, appdata_env;
};

TEST_F(TileActions, MenuHoldsTheEntriesAndActsOnItsTilesPicture) {
  const fs::path sendto = dir / "Roaming" / "Microsoft" / "Windows" / "SendTo";
  // Has to exist before the menu is built, as the texts are read from the finished menu.
  write_file(sendto / "Tom & Jerry.lnk", "");
  fs::create_directories(dir / "home" / "Documents");
  HandTile t(&window);
  // A QPointer turns null when its object is destroyed, so the last check can ask about the menu
  // without touching freed memory.
  QPointer<QMenu> menu = build_context_menu(window, t.tile, picture, MenuKind::windows);
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->parent(), t.tile);
  EXPECT_FALSE(menu->isTearOffEnabled());

  std::vector<std::string> texts;
  for (QAction* a : menu->actions()) texts.push_back(a->isSeparator() ? "---" : a->text().toStdString());
  // A "&" in a title is doubled so that the menu shows it instead of taking it as a mnemonic.
  EXPECT_THAT(texts, ElementsAre("Open in default app", "---", "Send to " + ARROW + " Desktop",
                                 "Send to " + ARROW + " Documents", "Open in Explorer", "---",
                                 "Send to " + ARROW + " Tom && Jerry"));

  // Positions count separators too: 0 opens, 1 is the separator, 2 is Desktop, 3 is Documents.
  menu->actions()[3]->trigger();  // Send to → Documents
  EXPECT_EQ(shown_box("Error"), nullptr);
  EXPECT_EQ(test::read_file(dir / "home" / "Documents" / "tile picture.jpg"), "bytes");

  // The menu goes with its tile.
  delete t.tile;
  // Qt deletes children with their parent, and the menu's parent is the tile.
  EXPECT_TRUE(menu.isNull());
}

// Each fixed command of the menu, triggered: what it does to the tile's picture.
struct FixedCommand {
  const char* name;
  // Index among the menu's actions, with the separator at 1 counted, so Desktop is 2 and not 1.
  int position;
  const char* program;      // the program it starts, or nothing
  bool select_argument;     // the program is given "/select," before the picture
  const char* copy_folder;  // the home folder it copies into, or nothing
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FixedCommand. Without it, a case would be printed as raw bytes.
void PrintTo(const FixedCommand& c, std::ostream* os) { test::print_case(os, c.name, c.position); }

// TileActions already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class FixedCommands : public TileActions, public ::testing::WithParamInterface<FixedCommand> {};

TEST_P(FixedCommands, RunTheirOwnActionOnTheTilesPicture) {
  const FixedCommand& c = GetParam();
#ifdef _WIN32
  // Skips just the rows that start a program; the two copying rows run on Windows as well.
  if (c.program)
    GTEST_SKIP() << (std::string(c.program) == "explorer" ? test::kExplorerIsTheSystems : test::kOpensThroughTheShell);
#endif
  // Both folders exist in every case, so a copy into the wrong one shows up as a file there.
  for (const char* folder : {"Desktop", "Documents"}) fs::create_directories(dir / "home" / folder);
  // Each program records into its own file, so starting the wrong one leaves the expected file
  // missing.
  for (const char* program : {"xdg-open", "explorer"})
    test::write_recording_program(programs.bin / program, dir / (std::string("out-") + program));
  HandTile t(&window);
  QMenu* menu = build_context_menu(window, t.tile, picture, MenuKind::windows);
  // Keeps the index below in range: for position 4 the menu needs at least five actions.
  ASSERT_GT(menu->actions().size(), c.position);
  menu->actions()[c.position]->trigger();
  EXPECT_EQ(shown_box("Error"), nullptr);
  // Both folders are checked in every case. For sendto_desktop the file must be in Desktop and not
  // in Documents; for a row with no copy_folder it must be in neither.
  for (const char* folder : {"Desktop", "Documents"}) {
    const bool wanted = c.copy_folder && std::string(c.copy_folder) == folder;
    EXPECT_EQ(fs::exists(dir / "home" / folder / picture.filename()), wanted) << folder;
  }
  if (c.program) {
    test::Recorded rec = test::wait_for_recording(dir / (std::string("out-") + c.program));
    ASSERT_TRUE(rec.found) << c.program;
    // The switch is an argument of its own: open_in_explorer expects "/select," and then the path,
    // open_default the path alone.
    std::vector<std::string> expected = {picture.string()};
    if (c.select_argument) expected.insert(expected.begin(), "/select,");
    EXPECT_EQ(rec.args, expected);
  }
  delete t.tile;
}

INSTANTIATE_TEST_SUITE_P(Menu, FixedCommands,
                         ::testing::Values(FixedCommand{"open_default", 0, "xdg-open", false, nullptr},
                                           FixedCommand{"sendto_desktop", 2, nullptr, false, "Desktop"},
                                           FixedCommand{"sendto_documents", 3, nullptr, false, "Documents"},
                                           FixedCommand{"open_in_explorer", 4, "explorer", true, nullptr}),
                         test::NamedAfterCase());

TEST_F(TileActions, MenuWithAnEmptySendToFolderEndsWithExplorer) {
  // The folder exists but holds nothing, which must give the five fixed actions and no trailing
  // separator.
  fs::create_directories(dir / "Roaming" / "Microsoft" / "Windows" / "SendTo");
  HandTile t(&window);
  QMenu* menu = build_context_menu(window, t.tile, picture, MenuKind::windows);
  ASSERT_EQ(menu->actions().size(), 5);
  EXPECT_EQ(menu->actions().back()->text(), "Open in Explorer");
  delete t.tile;
}

TEST_F(TileActions, LeftDoubleClickOnEitherLabelOpensThePicture) {
#ifdef _WIN32
  GTEST_SKIP() << test::kOpensThroughTheShell;
#endif
  HandTile t(&window);
  attach_file_actions(window, t.tile, t.picture, t.time, picture);
  for (QLabel* label : {t.picture, t.time}) {
    // A file for each label, so the second pass can't be satisfied by what the first one recorded.
    const fs::path out = dir / (label == t.time ? "out-time" : "out-picture");
    test::write_recording_program(programs.bin / "xdg-open", out);
    QTest::mouseDClick(label, Qt::LeftButton);
    test::Recorded rec = test::wait_for_recording(out);
    ASSERT_TRUE(rec.found);
    EXPECT_THAT(rec.args, ElementsAre(picture.string()));
  }
  delete t.tile;
}

TEST_F(TileActions, OnlyTheLeftButtonsDoubleClickOpens) {
  programs.alone();  // no opener: a call would show its error box at once
  HandTile t(&window);
  attach_file_actions(window, t.tile, t.picture, t.time, picture);
  QTest::mouseDClick(t.picture, Qt::RightButton);
  QTest::mouseDClick(t.time, Qt::MiddleButton);
  EXPECT_EQ(shown_box("Error"), nullptr);
  // The counterpart to the check above: with the left button the box does appear, which shows that
  // its absence for the other buttons meant no open was tried.
  QTest::mouseDClick(t.time, Qt::LeftButton);
  QMessageBox* box = shown_box("Error");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(test::box_text(box).lead, "Cannot open file:");
  delete t.tile;
}

TEST_F(TileActions, ContextMenuIsTheSystemsOwn) {
  HandTile t(&window);
  attach_file_actions(window, t.tile, t.picture, t.time, picture);
  // The search covers all descendants of the tile, so a second menu on one of the labels would be
  // counted too.
  QList<QMenu*> menus = t.tile->findChildren<QMenu*>();
  ASSERT_EQ(menus.size(), 1);
  EXPECT_EQ(menus[0]->actions().front()->text(), IS_WINDOWS ? "Open in default app" : "Open");
  delete t.tile;
}

// Pictures in a watch folder, newest first by the times given.
void make_pictures(const fs::path& folder, int count) {
  fs::create_directories(folder);
  const auto now = fs::file_time_type::clock::now();
  // Picture 0 is 10 minutes old, picture 1 is 20 and picture 2 is 30, so index order is also
  // newest first. The red value 40 * i stays within 255 for up to seven pictures.
  for (int i = 0; i < count; ++i) {
    const fs::path p = folder / test::numbered_name("p", i, ".png");
    QImage img(48, 32, QImage::Format_RGB32);
    img.fill(QColor(40 * i, 80, 120));
    ASSERT_TRUE(img.save(QString::fromStdString(p.string())));
    fs::last_write_time(p, now - std::chrono::minutes(10 * (i + 1)));
  }
}

// Gives an empty list while there is no thumb frame, so it can be polled during startup. Only
// direct children named "tile" count, not frames nested inside them.
QList<QFrame*> tiles_of(App* app) {
  return app->thumbs().thumb_frame()
             ? app->thumbs().thumb_frame()->findChildren<QFrame*>("tile", Qt::FindDirectChildrenOnly)
             : QList<QFrame*>();
}

// Through the list's own tiles: the first click of a double-click selects,
// the double-click opens that tile's picture, and a right-click selects nothing.
TEST(TileActionsInTheList, DoubleClickSelectsAndOpensRightClickKeepsTheSelection) {
#ifdef _WIN32
  GTEST_SKIP() << test::kOpensThroughTheShell;
#endif
  test::TempDir pics;
  make_pictures(pics.path(), 3);
  AppHarness h(Record::object({{"WATCH_FOLDERS", Record::array({pics.path().string()})}, {"REFRESH_SECONDS", 30}}));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return h.app->controller().files().size() == 3 && tiles_of(h.app).size() == 3; }, 5000));
  h.app->controller().on_stop();
  // The starting point for both halves: right-clicks on tile 2 must leave the selection at 0, and
  // the double-click must move it to 2.
  ASSERT_EQ(h.app->controller().selected_index(), std::optional<int>(0));

  test::ProgramsFirstOnPath programs(h.dir / "bin");
  test::write_recording_program(programs.bin / "xdg-open", h.dir / "out");

  QList<QFrame*> tiles = tiles_of(h.app);
  // findChildren promises no order by position, so the tiles are sorted from top to bottom to make
  // tiles[2] the tile of files()[2].
  std::sort(tiles.begin(), tiles.end(), [](QFrame* a, QFrame* b) { return a->y() < b->y(); });
  QList<QLabel*> labels = tiles[2]->findChildren<QLabel*>();
  ASSERT_EQ(labels.size(), 2);

  for (QLabel* label : labels) {
    // The menu event is sent separately from the press and release, so a selection caused by
    // either would be noticed.
    QContextMenuEvent right(QContextMenuEvent::Mouse, QPoint(2, 2), label->mapToGlobal(QPoint(2, 2)));
    QCoreApplication::sendEvent(label, &right);
    QTest::mousePress(label, Qt::RightButton);
    QTest::mouseRelease(label, Qt::RightButton);
    EXPECT_EQ(h.app->controller().selected_index(), std::optional<int>(0));
  }

  QTest::mouseClick(labels[1], Qt::LeftButton);  // the first click of the double-click
  QTest::mouseDClick(labels[1], Qt::LeftButton);
  EXPECT_EQ(h.app->controller().selected_index(), std::optional<int>(2));
  test::Recorded rec = test::wait_for_recording(h.dir / "out");
  ASSERT_TRUE(rec.found);
  EXPECT_THAT(rec.args, ElementsAre(h.app->controller().files()[2].string()));
}

}  // namespace
}  // namespace orvante
