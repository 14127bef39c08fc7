// The tile menu on a Linux desktop: its verbs with stand-in programs on
// PATH, the file manager asked over a bus of the test's own or missing, the
// user's XDG folders, the clipboard, and the drag's data.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>
#include <memory>
#include <mutex>

#include "settings/app_paths.hpp"
#include "shell/shell_test_support.hpp"
#include "support/case_names.hpp"
#include "window/action_fixture.hpp"
#include "window/box_test_support.hpp"
#include "window/desktop_verbs_linux.hpp"
#include "window/hand_tile.hpp"
#include "window/stand_in_programs.hpp"
#include "window/tile_actions.hpp"

namespace orvante {
namespace {

using test::HandTile;
using test::ScopedEnv;
using test::shown_box;
using test::write_file;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// --- the XDG folders ---------------------------------------------------------

struct UserDirCase {
  const char* name;
  const char* text;  // of user-dirs.dirs
  // The middle of the variable's name, as DESKTOP in XDG_DESKTOP_DIR; it also decides the fallback
  // folder.
  const char* key;
  const char* expected;  // below /home/u unless absolute; empty: /home/u itself
};

void PrintTo(const UserDirCase& c, std::ostream* os) { test::print_case(os, c.name, c.key); }

class UserDirs : public ::testing::TestWithParam<UserDirCase> {};

TEST_P(UserDirs, FollowTheFileElseTheHomeFolder) {
  const UserDirCase& c = GetParam();
  const fs::path home = "/home/u";
  // The key is made a std::string because == on two char pointers would compare addresses, not
  // text.
  const fs::path fallback = std::string(c.key) == "DESKTOP" ? "Desktop" : "Documents";
  // The empty case stands apart because home / "" gives "/home/u/", which as a path does not equal
  // "/home/u".
  const fs::path expected = fs::path(c.expected).is_absolute() ? fs::path(c.expected)
                            : *c.expected == '\0'              ? home
                                                               : home / c.expected;
  EXPECT_EQ(user_dir_from_text(c.text, c.key, home, fallback), expected);
}

// A commented-out line is passed over and an indented one counts. A missing key, an empty file and
// a path that is neither absolute nor under $HOME lead to the fallback. Escapes are undone:
// $HOME/My \"Docs\" becomes /home/u/My "Docs".
INSTANTIATE_TEST_SUITE_P(
    Files, UserDirs,
    ::testing::Values(
        UserDirCase{"home_relative", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", "DESKTOP", "Schreibtisch"},
        UserDirCase{"absolute", "XDG_DOCUMENTS_DIR=\"/data/docs\"\n", "DOCUMENTS", "/data/docs"},
        UserDirCase{
            "other_keys_and_comments",
            "# XDG_DESKTOP_DIR=\"$HOME/no\"\nXDG_DOWNLOAD_DIR=\"$HOME/dl\"\n  XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n",
            "DESKTOP", "Bureau"},
        UserDirCase{"missing_key", "XDG_MUSIC_DIR=\"$HOME/Music\"\n", "DOCUMENTS", "Documents"},
        UserDirCase{"empty_file", "", "DESKTOP", "Desktop"},
        UserDirCase{"home_itself", "XDG_DESKTOP_DIR=\"$HOME\"\n", "DESKTOP", ""},
        UserDirCase{"escaped_quote_and_blank", "XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"\n", "DOCUMENTS",
                    "My \"Docs\""},
        UserDirCase{"neither_form", "XDG_DESKTOP_DIR=\"relative/path\"\n", "DESKTOP", "Desktop"}),
    test::NamedAfterCase());

// --- the menu's verbs ----------------------------------------------------------

class LinuxVerbs : public test::ActionFixture {
 protected:
  void SetUp() override {
    // The blanks, # and & in the name would show a verb that put the path through a shell or a URL
    // without escaping it.
    set_up("shot #1 & co.jpg");
    // No file manager: the bus is not there.
    detail::desktop_bus_address = "unix:path=" + (dir / "no-bus").string();
    window.show();
  }
  // The boxes are closed first. The bus address is shared by the whole process, so it is cleared
  // here lest a later test inherit this one's.
  void TearDown() override {
    ActionFixture::TearDown();
    detail::desktop_bus_address.clear();
  }
  // Finds an entry by its exact text. A missing one is recorded as a failure and gives null.
  QAction* action(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
      if (a->text() == text) return a;
    ADD_FAILURE() << "no " << text.toStdString();
    return nullptr;
  }
};

TEST_F(LinuxVerbs, MenuHoldsTheDesktopsVerbs) {
  HandTile t(&window);
  attach_file_actions(window, t.tile, t.picture, t.time, picture);
  // The menu is looked up among the tile's children, which also shows that the tile owns it and
  // takes it along when deleted.
  QList<QMenu*> menus = t.tile->findChildren<QMenu*>();
  ASSERT_EQ(menus.size(), 1);
  std::vector<std::string> texts;
  // Separators are written as "---" so that the grouping is compared along with the order of the
  // entries.
  for (QAction* a : menus[0]->actions()) texts.push_back(a->isSeparator() ? "---" : a->text().toStdString());
  EXPECT_THAT(texts,
              ElementsAre("Open", "Show in folder", "---", "Copy to Desktop", "Copy to Documents", "---", "Copy path"));
  delete t.tile;
}

// Each verb that starts a program, with xdg-open stood in for: what it is given.
struct StartedCase {
  const char* name;
  const char* entry;
  bool folder;  // given the picture's folder rather than the picture
};

void PrintTo(const StartedCase& c, std::ostream* os) { test::print_case(os, c.name, c.entry); }

// LinuxVerbs already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class StartedVerbs : public LinuxVerbs, public ::testing::WithParamInterface<StartedCase> {};

TEST_P(StartedVerbs, HandTheirPathToTheDesktopsOpener) {
  const StartedCase& c = GetParam();
  // Written before the entry is triggered, into the folder that comes first on PATH, so it is
  // found ahead of an installed xdg-open.
  test::write_recording_program(programs.bin / "xdg-open", dir / "out");
  HandTile t(&window);
  QMenu* menu = build_context_menu(window, t.tile, picture);
  QAction* a = action(menu, c.entry);
  ASSERT_NE(a, nullptr);
  a->trigger();
  EXPECT_EQ(shown_box("Error"), nullptr);
  // The opener runs as a process of its own, so its arguments may arrive after trigger() has
  // returned.
  test::Recorded rec = test::wait_for_recording(dir / "out");
  ASSERT_TRUE(rec.found);
  // Exactly one argument is expected: the name, blanks and all, must arrive unsplit and as a plain
  // path, not as a URL.
  EXPECT_THAT(rec.args, ElementsAre(c.folder ? picture.parent_path().string() : picture.string()));
  delete t.tile;
}

INSTANTIATE_TEST_SUITE_P(Menu, StartedVerbs,
                         ::testing::Values(StartedCase{"open", "Open", false},
                                           // No bus: the folder opened instead.
                                           StartedCase{"show_in_folder_without_a_bus", "Show in folder", true}),
                         test::NamedAfterCase());

TEST_F(LinuxVerbs, ShowInFolderWithoutBusOrOpenerShowsAndLogsBothCauses) {
  programs.alone();
  show_in_folder(&window, picture);
  QMessageBox* box = shown_box("Error");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(test::box_text(box).lead, "Cannot show the folder:");
  const std::string detail = test::box_text(box).detail.toStdString();
  EXPECT_THAT(detail, HasSubstr("no session bus"));
  // The system's wording is taken from the error code rather than spelled out, since it differs
  // between C libraries.
  EXPECT_THAT(detail, HasSubstr(std::make_error_code(std::errc::no_such_file_or_directory).message() + ": xdg-open"));
  // The log must carry the same detail as the box, joined to the lead by a blank where the box has
  // a line break.
  EXPECT_THAT(log_text(), HasSubstr("file action error: Cannot show the folder: " + detail));
}

TEST_F(LinuxVerbs, OpenWithoutAnOpenerIsLoggedWithItsCause) {
  programs.alone();
  HandTile t(&window);
  QMenu* menu = build_context_menu(window, t.tile, picture);
  action(menu, "Open")->trigger();
  ASSERT_NE(shown_box("Error"), nullptr);
  EXPECT_THAT(log_text(),
              HasSubstr("file action error: Cannot open file: " +
                        std::make_error_code(std::errc::no_such_file_or_directory).message() + ": xdg-open"));
  delete t.tile;
}

TEST_F(LinuxVerbs, CopyPathPutsThePathOnTheClipboard) {
  // Emptied first, so that text left by an earlier test cannot pass for the copied path.
  QGuiApplication::clipboard()->clear();
  HandTile t(&window);
  QMenu* menu = build_context_menu(window, t.tile, picture);
  action(menu, "Copy path")->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), picture.string());
  delete t.tile;
}

// The copies go to the folders user-dirs.dirs names, by the Windows copy's
// rule: a file of that name replaced whole, a part left by a copy cut short
// overwritten, nothing left beside it.
struct CopyCase {
  const char* entry;
  const char* key;
};

void PrintTo(const CopyCase& c, std::ostream* os) { test::print_case(os, c.entry, c.key); }

class XdgCopies : public LinuxVerbs, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(XdgCopies, GoToTheUsersFolderAndReplaceAFileOfThatName) {
  const CopyCase& c = GetParam();
  // Lies outside the home folder, so only the entry in user-dirs.dirs can lead the copy here.
  const fs::path into = dir / "elsewhere" / c.key;
  // The fixture points XDG_CONFIG_HOME at dir/config, which is where this file is looked for.
  write_file(dir / "config" / "user-dirs.dirs", std::string("XDG_") + c.key + "_DIR=\"" + into.string() + "\"\n");
  // At 37 characters this is longer than the 13 of "picture bytes": a copy written over it without
  // cutting it short would leave a tail, and the comparison below would fail.
  write_file(into / picture.filename(), "an older picture of that name, longer");
  // For this picture the name is ".shot #1 & co.jpg.orvante-copy". It has to match the copy's own
  // temporary name, or the leftover would not be in its way.
  const fs::path part = into / std::string(".").append(picture.filename().string()).append(".orvante-copy");
  write_file(part, "left by a copy cut short");
  HandTile t(&window);
  QMenu* menu = build_context_menu(window, t.tile, picture);
  action(menu, c.entry)->trigger();
  EXPECT_EQ(shown_box("Error"), nullptr);
  EXPECT_EQ(test::read_file(into / picture.filename()), "picture bytes");
  EXPECT_FALSE(fs::exists(part));
  EXPECT_FALSE(fs::exists(home / "Desktop")) << "not the home folder's";
  delete t.tile;
}

// GoogleTest allows no blanks in a case's name, so it is made from the entry's text by test_name.
INSTANTIATE_TEST_SUITE_P(Menu, XdgCopies,
                         ::testing::Values(CopyCase{"Copy to Desktop", "DESKTOP"},
                                           CopyCase{"Copy to Documents", "DOCUMENTS"}),
                         [](const auto& info) { return test::test_name(info.param.entry); });

// --- the file manager over a bus of the test's own ----------------------------

// A file manager standing in on the bus: it keeps what ShowItems was given.
class StandInFileManager : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }
  // Returning false leaves a message to Qt, which answers it with an error. For ShowItems the list
  // is stored before the reply goes out, so a caller that has its answer can rely on the list
  // being there. A call without arguments stores an empty list.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() != "ShowItems") return false;
    {
      std::lock_guard<std::mutex> hold(lock);
      items = message.arguments().value(0).toStringList();
    }
    connection.send(message.createReply());
    return true;
  }
  // Hands out a copy made under the lock, so the test can poll while a message is being handled.
  QStringList shown() const {
    std::lock_guard<std::mutex> hold(lock);
    return items;
  }

 private:
  mutable std::mutex lock;
  QStringList items;
};

TEST_F(LinuxVerbs, ShowInFolderAsksTheFileManagerThatAnswers) {
  QProcess bus;
  // The daemon prints its address on standard output, descriptor 1. Without forking it stays the
  // process that QProcess started, so the kill at the end reaches it.
  bus.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
  ASSERT_TRUE(bus.waitForStarted(5000)) << "dbus-daemon (scripts/setup installs it)";
  ASSERT_TRUE(QTest::qWaitFor([&] { return bus.canReadLine(); }, 10000));
  const QString address = QString::fromUtf8(bus.readLine()).trimmed();
  {
    // The inner scope drops this handle before disconnectFromBus below, since a named connection
    // stays open while a QDBusConnection still refers to it.
    QDBusConnection manager = QDBusConnection::connectToBus(address, "stand-in file manager");
    ASSERT_TRUE(manager.isConnected()) << manager.lastError().message().toStdString();
    StandInFileManager fm;
    // The object comes before the service name: once the name can be seen on the bus, a call to it
    // already finds its object.
    ASSERT_TRUE(manager.registerVirtualObject("/org/freedesktop/FileManager1", &fm));
    ASSERT_TRUE(manager.registerService("org.freedesktop.FileManager1"));
    // Replaces the dead address from SetUp.
    detail::desktop_bus_address = address.toStdString();
    programs.alone();  // xdg-open, if it were asked, would fail with its box

    show_in_folder(&window, picture);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fm.shown().isEmpty(); }, 10000));
    // The URL is compared fully encoded, the name ending as shot%20%231%20&%20co.jpg; a bare #
    // would begin a fragment and cut the path.
    EXPECT_EQ(fm.shown(),
              QStringList{QUrl::fromLocalFile(QString::fromStdString(picture.string())).toString(QUrl::FullyEncoded)});
    EXPECT_EQ(shown_box("Error"), nullptr);
    // Taken off the connection while fm still exists, so no message can reach a destroyed object.
    manager.unregisterObject("/org/freedesktop/FileManager1");
  }
  QDBusConnection::disconnectFromBus("stand-in file manager");
  // The connection made for the desktop's bus is named after the address, and is closed by that
  // name before the daemon is killed.
  QDBusConnection::disconnectFromBus("orvante desktop bus " + address);
  bus.kill();
  bus.waitForFinished(5000);
}

// --- the drag -------------------------------------------------------------------

TEST(TileDrag, CarriesThePictureAsAFileUrlAndItsPathAsText) {
  // The second name holds a literal %20, which must come back as those three characters and not as
  // a blank, besides a #, an & and a letter outside ASCII.
  for (const char* name : {"/pics/plain.jpg", "/pics/with blank #1 %20 & ü.png"}) {
    // No drag is started to take the data over, so the test owns it and frees it.
    std::unique_ptr<QMimeData> data(tile_drag_data(fs::path(name)));
    ASSERT_EQ(data->urls().size(), 1) << name;
    const QUrl url = data->urls().front();
    EXPECT_TRUE(url.isLocalFile()) << name;
    EXPECT_EQ(url.toLocalFile().toStdString(), name);
    EXPECT_EQ(data->text().toStdString(), name);
    EXPECT_TRUE(data->hasFormat("text/uri-list"));
  }
}

}  // namespace
}  // namespace orvante
