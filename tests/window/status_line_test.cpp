// The footer's status line in its states, each from a controlled situation.
#include <gtest/gtest.h>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolTip>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "scan/folder_health.hpp"
#include "support/case_names.hpp"
#include "support/seam_hold.hpp"
#include "support/wine_win32.hpp"
#include "window/status_line.hpp"
#include "window/view_fixture.hpp"

namespace orvante {
namespace {

using test::ViewFixture;

TEST(StatusTexts, AgesSizesAndTheStallSetting) {
  struct {
    double seconds;
    const char* text;
  } ages[] = {{-3, "0 s"},   {0, "0 s"},      {59.9, "59 s"}, {60, "1 min"},         {3599, "59 min"},
              {3600, "1 h"}, {86399, "23 h"}, {86400, "1 d"}, {30 * 86400.0, "30 d"}};
  for (auto a : ages) EXPECT_EQ(age_text(a.seconds).toStdString(), a.text) << a.seconds;
  struct {
    long long bytes;
    const char* text;
  } sizes[] = {{0, "0 B"},       {1023, "1023 B"},    {1024, "1.0 KB"},
               {1536, "1.5 KB"}, {5 << 20, "5.0 MB"}, {3LL << 30, "3.0 GB"}};
  for (auto s : sizes) EXPECT_EQ(file_size_text(s.bytes).toStdString(), s.text) << s.bytes;
  struct {
    Record value;
    double minutes;
  } stalls[] = {{nullptr, 0}, {0, 0}, {-2, 0}, {"5", 0}, {5, 5}, {0.5, 0.5}};
  for (auto& s : stalls) {
    Record cfg = Record::object();
    if (!s.value.is_null()) cfg["STALL_MINUTES"] = s.value;
    EXPECT_DOUBLE_EQ(stall_minutes_setting(cfg), s.minutes) << s.value.dump();
  }
}

// The line's text, and START and STOP: the one in force shows checked, and
// looks so.
TEST(StatusLineTest, ShowsWhetherAutoRefreshIsOnAsStartStopAndSpaceChangeIt) {
  ViewFixture v(1);
  QLabel* follow = v->parts().status_line->follow_label;
  auto in_force = [&](bool on) {
    EXPECT_EQ(v->parts().btn_start->isChecked(), on);
    EXPECT_EQ(v->parts().btn_stop->isChecked(), !on);
  };
  EXPECT_EQ(follow->text(), "auto-refresh on");
  in_force(true);
  const QImage start_on = v->parts().btn_start->grab().toImage();
  v->controller().on_stop();
  EXPECT_EQ(follow->text(), "auto-refresh stopped");
  in_force(false);
  EXPECT_NE(v->parts().btn_start->grab().toImage(), start_on);
  QTest::mouseClick(v->parts().btn_start, Qt::LeftButton);
  EXPECT_EQ(follow->text(), "auto-refresh on");
  in_force(true);
  // A click on the one in force leaves it so.
  QTest::mouseClick(v->parts().btn_start, Qt::LeftButton);
  in_force(true);
  QTest::keyClick(v.app(), Qt::Key_Space);
  EXPECT_EQ(follow->text(), "auto-refresh stopped");
  in_force(false);
  QTest::mouseClick(v->parts().btn_stop, Qt::LeftButton);
  in_force(false);
  QTest::keyClick(v.app(), Qt::Key_Space);
  EXPECT_EQ(follow->text(), "auto-refresh on");
  in_force(true);
}

// A long file name gives way in its middle: its extension and the sizes
// after it stay.
TEST(StatusTexts, ALongNameIsShortenedInItsMiddleKeepingItsExtension) {
  const QFont font("DejaVu Sans", 9);
  const QFontMetrics m(font);
  const QString rest = QString(" \u00b7 6000 \u00d7 4000 \u00b7 12.3 MB");
  const QString name = "instrument-7_run-2026-12-21_plate-B_well-H12_channel-3.tiff.png";
  struct {
    int width;
    bool whole;
  } widths[] = {{m.horizontalAdvance(name + rest), true},
                {m.horizontalAdvance(name + rest) - 1, false},
                {m.horizontalAdvance(rest) + m.horizontalAdvance(".png") + 60, false}};
  for (auto w : widths) {
    const QString shown = elide_file_name(name, rest, m, w.width);
    EXPECT_LE(m.horizontalAdvance(shown), w.width) << w.width;
    if (w.whole) {
      EXPECT_EQ(shown, name + rest);
      continue;
    }
    EXPECT_TRUE(shown.endsWith(".png" + rest)) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith("instr")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
  }
  // A reason too long for the line gives way at its end; the name stays.
  const QString reason =
      " \u00b7 cannot be shown: VipsJpeg: Premature end of JPEG file; JPEG datastream contains no image";
  const QString cut = elide_file_name("scan-0042.jpg", reason, m, m.horizontalAdvance("scan-0042.jpg") + 80);
  EXPECT_TRUE(cut.startsWith("scan-0042.jpg \u00b7 cannot")) << cut.toStdString();
  EXPECT_TRUE(cut.endsWith(QChar(0x2026))) << cut.toStdString();
  // A name without an extension gives way in its middle too.
  const QString plain = elide_file_name("a-rather-long-name-without-any-dot", rest, m, m.horizontalAdvance(rest) + 60);
  EXPECT_TRUE(plain.endsWith(rest)) << plain.toStdString();
  EXPECT_TRUE(plain.contains(QChar(0x2026)));
}

double luminance(QColor c) {
  auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}

// The folders' tooltip, amber in the line, reads on its own background.
TEST(StatusLineTest, ATooltipIsInTheThemesColoursEvenForAnAmberLabel) {
  ViewFixture v(1);
  v->controller().settings().set("WATCH_FOLDERS",
                                 Record::array({v.watch.path().string(), (v.watch / "gone").string()}));
  ASSERT_TRUE(v.refresh());
  ASSERT_TRUE(ViewFixture::wait_for([&] { return v->parts().status_line->folders_label->text().contains("gone"); }));
  QLabel* folders = v->parts().status_line->folders_label;
  QToolTip::showText(folders->mapToGlobal(QPoint(2, 2)), folders->toolTip(), folders);
  QWidget* tip = nullptr;
  ASSERT_TRUE(ViewFixture::wait_for([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "qtooltip_label" && w->isVisible()) tip = w;
    return tip != nullptr;
  }));
  const QColor text = tip->palette().color(tip->foregroundRole());
  const QColor back = tip->palette().color(tip->backgroundRole());
  const double la = luminance(text), lb = luminance(back);
  EXPECT_GE((std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05), 7.0)
      << text.name().toStdString() << " on " << back.name().toStdString();
  QToolTip::hideText();
}

TEST(StatusLineTest, NamesTheSelectedPictureWithItsSizesAndItsPathAsTooltip) {
  // Without folder notifications: the refresh the new picture would bring
  // could select the newest again after the click below.
  ViewFixture v(3, Record{{"WATCH_NOTIFY", false}}, 120, 80);
  fs::path big = v.add_picture(321, 123);  // the newest, selected by the next refresh
  ASSERT_TRUE(v.refresh(true));
  QLabel* picture = v->parts().status_line->picture_label;
  const QString size = file_size_text(static_cast<long long>(fs::file_size(big)));
  const QString full = QString("p3.jpg \u00b7 321 \u00d7 123 \u00b7 %1").arg(size);
  EXPECT_TRUE(ViewFixture::wait_for([&] { return picture->text() == full; })) << picture->text().toStdString();
  EXPECT_EQ(picture->toolTip(), QString::fromStdString(big.string()));
  // The tile of the same picture carries the same tooltip.
  auto tiles = v->thumbs().thumb_frame()->findChildren<QFrame*>("tile", Qt::FindDirectChildrenOnly);
  ASSERT_EQ(tiles.size(), 4);
  EXPECT_EQ(tiles[0]->toolTip(), picture->toolTip());
  // A click on another tile names that one.
  QTest::mouseClick(tiles[2]->findChild<QLabel*>("tile_time"), Qt::LeftButton);
  EXPECT_TRUE(ViewFixture::wait_for([&] { return picture->text().startsWith("p1.jpg \u00b7 120 \u00d7 80"); }))
      << picture->text().toStdString();
  EXPECT_EQ(picture->toolTip(), tiles[2]->toolTip());
}

// Holds every read of p3.jpg's facts for the status line until released,
// as a share that stops answering holds the thread that asks it.
struct HeldFacts : test::SeamHold<fs::path> {
  explicit HeldFacts(StatusLine& line) : SeamHold([](const fs::path& file) { return file.filename() == "p3.jpg"; }) {
    line.set_before_facts(seam());
  }
};

TEST(StatusLineTest, AReadThatHangsLeavesTheWindowFreeAndTheSizesFollowOnceItAnswers) {
  ViewFixture v(3, Record::object(), 120, 80);
  QLabel* picture = v->parts().status_line->picture_label;
  ASSERT_TRUE(ViewFixture::wait_for([&] { return picture->text().contains("\u00d7"); }));
  auto held = std::make_unique<HeldFacts>(*v->parts().status_line);
  fs::path big = v.add_picture(321, 123);
  ASSERT_TRUE(v.refresh(true));  // selects the new newest, whose read is held
  ASSERT_TRUE(ViewFixture::wait_for([&] { return held->caught() >= 1; }));
  // Named at once, without the sizes of the picture shown before.
  EXPECT_EQ(picture->text(), "p3.jpg");
  EXPECT_EQ(picture->toolTip(), QString::fromStdString(big.string()));
  // Keys still act, and the line's clock ticks without piling up reads.
  QLabel* follow = v->parts().status_line->follow_label;
  QTest::keyClick(v.app(), Qt::Key_Space);
  EXPECT_EQ(follow->text(), "auto-refresh stopped");
  QTest::keyClick(v.app(), Qt::Key_Space);
  EXPECT_EQ(follow->text(), "auto-refresh on");
  const int caught = held->caught();
  v->refresh_status();
  v->refresh_status();
  EXPECT_EQ(held->caught(), caught);
  EXPECT_EQ(picture->text(), "p3.jpg");

  held.reset();
  const QString size = file_size_text(static_cast<long long>(fs::file_size(big)));
  const QString full = QString("p3.jpg \u00b7 321 \u00d7 123 \u00b7 %1").arg(size);
  EXPECT_TRUE(ViewFixture::wait_for([&] { return picture->text() == full; })) << picture->text().toStdString();
}

TEST(StatusLineTest, AResultForAPictureNoLongerSelectedIsDropped) {
  // Without folder notifications: the change that the new picture makes would
  // bring a refresh that selects the newest again, after the click below.
  ViewFixture v(3, Record{{"WATCH_NOTIFY", false}}, 120, 80);
  QLabel* picture = v->parts().status_line->picture_label;
  auto held = std::make_unique<HeldFacts>(*v->parts().status_line);
  fs::path big = v.add_picture(321, 123);
  ASSERT_TRUE(v.refresh(true));
  ASSERT_TRUE(ViewFixture::wait_for([&] { return held->caught() >= 1; }));
  auto tiles = v->thumbs().thumb_frame()->findChildren<QFrame*>("tile", Qt::FindDirectChildrenOnly);
  ASSERT_EQ(tiles.size(), 4);
  QTest::mouseClick(tiles[2]->findChild<QLabel*>("tile_time"), Qt::LeftButton);
  // p1's read is not held: its facts come while p3's read still hangs.
  EXPECT_TRUE(ViewFixture::wait_for([&] { return picture->text().startsWith("p1.jpg \u00b7 120 \u00d7 80"); }))
      << picture->text().toStdString();
  held.reset();
  // Every read has ended; none of them put the other picture's facts up.
  ASSERT_TRUE(ViewFixture::wait_for([&] { return v.harness->facts_reads.running() == 0; }));
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  EXPECT_TRUE(picture->text().startsWith("p1.jpg \u00b7 120 \u00d7 80")) << picture->text().toStdString();
}

TEST(StatusLineTest, KeepsTheNewestPicturesAgeCurrent) {
  ViewFixture v(2);
  QLabel* age = v->parts().status_line->age_label;
  // 570 s old: "9 min" for the next half minute however slow this machine is.
  fs::last_write_time(v.made.back(), fs::file_time_type::clock::now() - std::chrono::seconds(570));
  ASSERT_TRUE(v.refresh());
  EXPECT_EQ(age->text(), "newest 9 min ago");
  fs::last_write_time(v.made.back(), fs::file_time_type::clock::now() - std::chrono::seconds(5));
  // The time comes from the scan, not from a read of its own.
  v->refresh_status();
  EXPECT_EQ(age->text(), "newest 9 min ago");
  ASSERT_TRUE(v.refresh());
  const QRegularExpressionMatch seconds = QRegularExpression("^newest (\\d+) s ago$").match(age->text());
  ASSERT_TRUE(seconds.hasMatch()) << age->text().toStdString();
  EXPECT_GE(seconds.captured(1).toInt(), 5);
  EXPECT_LT(seconds.captured(1).toInt(), 60);
  const QString shown = age->text();
  // The line's own clock moves it on without any refresh.
  EXPECT_TRUE(ViewFixture::wait_for([&] { return age->text() != shown; }, 5000));
  EXPECT_TRUE(age->text().startsWith("newest ") && age->text().endsWith(" s ago"));

  fs::remove(v.made[0]);
  fs::remove(v.made[1]);
  ASSERT_TRUE(v.refresh(true));
  EXPECT_EQ(age->text(), "no pictures");
}

// A watch folder's health after what happened to it, as the next scan finds it.
struct FolderCase {
  const char* name;
  std::function<void(const fs::path& folder)> happen;
  const char* shown;     // the folder's word in the line
  const char* reason;    // the tooltip's reason
  bool by_scan = true;   // found by the next scan; else written into the record the scans fill
  bool removes = false;  // removes the folder under its change watch
};

void PrintTo(const FolderCase& c, std::ostream* os) { test::print_case(os, c.name); }

class FolderHealthLine : public ::testing::TestWithParam<FolderCase> {};

TEST_P(FolderHealthLine, NamesTheFolderWithItsReason) {
  const FolderCase& c = GetParam();
  test::TempDir second;
  const fs::path trouble = second / "rig7";
  fs::create_directories(trouble);
  ViewFixture v(2);
  v->controller().settings().set("WATCH_FOLDERS", Record::array({v.watch.path().string(), trouble.string()}));
  ASSERT_TRUE(v.refresh(true));
  QLabel* folders = v->parts().status_line->folders_label;
  EXPECT_EQ(folders->text(), "folders well");
  EXPECT_TRUE(folders->toolTip().isEmpty());

  if (c.by_scan) {
#ifdef _WIN32
    if (c.removes && test::under_wine())
      GTEST_SKIP() << "Wine keeps a folder deleted under a change watch until the watch lets go, and neither ends "
                      "the watch's read nor tells the deletion pending, as Windows does";
#endif
    c.happen(trouble);
    ASSERT_TRUE(v.refresh(true));
  } else {
    ASSERT_TRUE(v.refresh(true));
    c.happen(trouble);
    v->refresh_status();
  }
  EXPECT_EQ(folders->text().toStdString(), std::string("folders: rig7 ") + c.shown);
  EXPECT_EQ(folders->toolTip().toStdString().rfind(trouble.string() + ": " + c.reason, 0), 0u)
      << folders->toolTip().toStdString();
  // The other folder's pictures are still listed.
  EXPECT_EQ(v->controller().files().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Happenings, FolderHealthLine,
    ::testing::Values(FolderCase{"removed", [](const fs::path& f) { fs::remove_all(f); }, "missing",
                                 "cannot be read: missing", true, true},
                      FolderCase{"replaced_by_a_file",
                                 [](const fs::path& f) {
                                   fs::remove_all(f);
                                   test::write_file(f, "not a folder");
                                 },
                                 "not a folder", "cannot be read: not a folder", true, true},
                      // Through the record the scan fills: a walk that took 1.5 s, and one
                      // that has been under way for 11 s (a share that stopped answering).
                      FolderCase{"slow",
                                 [](const fs::path& f) {
                                   folder_health_board().walk_started(f.string(), steady_seconds() - 1.5);
                                   folder_health_board().walk_finished(f.string(), steady_seconds(), {true, ""});
                                 },
                                 "slow", "slow: the last scan took 1.5 s", false},
                      FolderCase{"hung",
                                 [](const fs::path& f) {
                                   folder_health_board().walk_started(f.string(), steady_seconds() - 11);
                                 },
                                 "not answering", "not answering for 11", false},
                      // Through the record the folder watch fills: its notifications refused.
                      FolderCase{"not_watched",
                                 [](const fs::path& f) {
                                   FolderHealthBoard& board = folder_health_board();
                                   board.watch_state(f.string(), board.claim_watch(f.string()), false,
                                                     "no change notifications: no inotify instance left");
                                 },
                                 "not watched", "no change notifications: no inotify instance left", false},
                      FolderCase{"partly_watched",
                                 [](const fs::path& f) {
                                   FolderHealthBoard& board = folder_health_board();
                                   board.watch_state(f.string(), board.claim_watch(f.string()), true,
                                                     "change notifications for only 9 of its folders");
                                 },
                                 "partly watched", "change notifications for only 9 of its folders", false}),
    test::NamedAfterCase());

TEST(StatusLineTest, AFolderThatCannotBeListedIsNamedAccessDenied) {
  if (auto why = test::permission_bits_meaningless()) GTEST_SKIP() << *why;
  test::TempDir second;
  const fs::path closed = second / "closed";
  fs::create_directories(closed);
  ViewFixture v(1);
  v->controller().settings().set("WATCH_FOLDERS", Record::array({v.watch.path().string(), closed.string()}));
  fs::permissions(closed, fs::perms::none);
  ASSERT_TRUE(v.refresh(true));
  EXPECT_EQ(v->parts().status_line->folders_label->text(), "folders: closed access denied");
  fs::permissions(closed, fs::perms::owner_all);
}

TEST(StallAlarm, RaisedAfterTheTimeWhileFollowingAndClearedByANewPicture) {
  // 0.05 minutes: 3 seconds; the fixture's pictures are minutes old.
  ViewFixture v(2, Record{{"STALL_MINUTES", 0.05}});
  StatusLine* line = v->parts().status_line;
  ASSERT_TRUE(ViewFixture::wait_for([&] { return line->stalled(); }, 5000));
  EXPECT_EQ(line->alerts_raised(), 1);
  EXPECT_TRUE(line->age_label->text().startsWith("no new picture for "));
  EXPECT_TRUE(line->age_label->styleSheet().contains("color"));

  // A new picture comes in; the tick finds it.
  fs::path fresh = v.add_picture();
  fs::last_write_time(fresh, fs::file_time_type::clock::now());
  ASSERT_TRUE(v.after_scan([&] { v->controller().on_timer(); }));
  EXPECT_FALSE(line->stalled());
  EXPECT_TRUE(line->age_label->text().startsWith("newest "));
  EXPECT_TRUE(line->age_label->styleSheet().isEmpty());

  // Raised again once that one is as old, and once more asking for attention.
  ASSERT_TRUE(ViewFixture::wait_for([&] { return line->stalled(); }, 10000));
  EXPECT_EQ(line->alerts_raised(), 2);
  // Stopped, the program follows nothing: no alarm.
  v->controller().on_stop();
  EXPECT_FALSE(line->stalled());
  EXPECT_EQ(line->alerts_raised(), 2);
}

TEST(StallAlarm, IsOffWithoutTheKey) {
  ViewFixture v(2);
  // The fixture's newest is 599 s old as it is made: half a minute from
  // either whole minute, however long the window takes to start.
  fs::last_write_time(v.made.back(), fs::file_time_type::clock::now() - std::chrono::seconds(570));
  ASSERT_TRUE(v.refresh());
  v->refresh_status();
  EXPECT_FALSE(v->parts().status_line->stalled());
  EXPECT_EQ(v->parts().status_line->age_label->text(), "newest 9 min ago");
}

}  // namespace
}  // namespace orvante
