// The image list on the offscreen platform, over real JPEGs: refresh and its
// selection rule, the auto-refresh controls, tiles and their thumbnails.
#include <gtest/gtest.h>
#include <QCheckBox>
#include <QGridLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <atomic>
#include <thread>

#include "pipeline/rendition.hpp"
#include "support/numbered_name.hpp"
#include "window/thumb_tile.hpp"
#include "window/view_fixture.hpp"

namespace orvante {
namespace {

using test::ViewFixture;

// `made` keeps the pictures in the order they were written, so the newest-first list must mirror
// it: with 3 pictures, row 0 is made[2] and row 2 is made[0]. The count label has no singular
// form, hence "1 files".
TEST(ImageList, CountsAndBuildsOneTilePerFileNewestFirst) {
  struct {
    int pictures;
    const char* text;
  } cases[] = {{0, "0 files"}, {1, "1 files"}, {3, "3 files"}};
  for (auto c : cases) {
    ViewFixture v(c.pictures);
    EXPECT_EQ(v->thumbs().count_label()->text(), c.text);
    // Asserted before the loop, since a shorter list would be indexed past its end.
    ASSERT_EQ(v->controller().files().size(), size_t(c.pictures));
    for (int i = 0; i < c.pictures; ++i) EXPECT_EQ(v->controller().files()[i], v.made[c.pictures - 1 - i]);
    EXPECT_EQ(v.tile_pictures().size(), size_t(c.pictures));
    // An empty list has no selected position at all, which is different from position 0, and the
    // canvas holds no item.
    if (c.pictures == 0) {
      EXPECT_FALSE(v->controller().selected_index());
      EXPECT_FALSE(v->preview().canvas()->has_item());
    } else {
      EXPECT_EQ(v->controller().selected_index(), 0);
    }
  }
}

TEST(ImageList, TilesShowTheirThumbnailAndTimeInTheirGridRow) {
  // Every colour the pixel checks compare differs from the others, so a ring or border drawn in
  // the wrong role cannot pass by chance.
  ViewFixture v(3, Record{{"THEME",
                           {{"bg", "#101012"},
                            {"fg", "#ffffff"},
                            {"panel", "#1a1a1d"},
                            {"accent", "#2a2a2e"},
                            {"border", "#ff0000"}}}});
  // Thumbnails arrive from workers after the tiles are built. The pixels below mean nothing until
  // every label has its pixmap.
  ASSERT_TRUE(ViewFixture::wait_for([&] { return v.all_thumbs_shown(); }));
  auto* grid = qobject_cast<QGridLayout*>(v->thumbs().thumb_frame()->layout());
  ASSERT_TRUE(grid);
  for (int idx = 0; idx < 3; ++idx) {
    auto* tile = qobject_cast<QFrame*>(grid->itemAtPosition(idx, 0)->widget());
    ASSERT_TRUE(tile);
    auto* picture = tile->findChild<QLabel*>("tile_picture");
    auto* time = tile->findChild<QLabel*>("tile_time");
    // The thumbnail of this row's file, at the rendition's own size.
    QImage shown = picture->pixmap().toImage();
    EXPECT_TRUE(test::close_colour(shown.pixelColor(shown.width() / 2, shown.height() * 3 / 4),
                                   test::picture_colour(ViewFixture::picture_at(3, idx))));
    // The picture is fitted into a box of the target width by 160, so either side may be smaller.
    // The same box goes into the hash that names the cached file.
    EXPECT_LE(shown.width(), v->thumb_target_width());
    EXPECT_LE(shown.height(), 160);
    EXPECT_EQ(time->font().family(), "Segoe UI");
    EXPECT_EQ(time->font().pointSize(), 8);
    // The width passed here is an arbitrary 1: only the stamp is compared, and the width matters
    // to the key alone. A stamp such as "2026-01-01 00:00:00" has 10 + 1 + 8 = 19 characters.
    EXPECT_EQ(time->text(), tile_facts(v->controller().files()[idx], 1).stamp);
    EXPECT_EQ(time->text().size(), 19);
    EXPECT_GT(picture->geometry().bottom(), 0);
    EXPECT_LT(picture->geometry().top(), time->geometry().top());
    // A 1-pixel ring in `border` around a 1-pixel flat border of `panel`;
    // the selected tile (the newest) rings in `fg` on `accent` instead.
    QImage look = tile->grab().toImage();
    const bool selected = idx == *v->controller().selected_index();
    EXPECT_EQ(look.pixelColor(0, look.height() / 2), QColor(selected ? "#ffffff" : "#ff0000")) << idx;
    EXPECT_EQ(look.pixelColor(1, look.height() / 2), QColor(selected ? "#2a2a2e" : "#1a1a1d")) << idx;
    EXPECT_EQ(tile->x(), 4);  // held to the left, 4 pixels of space
  }
}

// Four workers may finish in any order, so a thumbnail has to find its label through its own
// request. If results were handed out in order of completion, some of the 12 rows could show
// another row's colour.
TEST(ImageList, WithFourThumbnailWorkersEveryTileShowsItsOwnPicture) {
  const int n = 12;
  ViewFixture v(n, Record{{"THUMB_WORKERS", 4}});
  ASSERT_TRUE(ViewFixture::wait_for([&] { return v.all_thumbs_shown(); }));
  const auto pictures = v.tile_pictures();
  ASSERT_EQ(pictures.size(), size_t(n));
  for (int idx = 0; idx < n; ++idx) {
    QImage shown = pictures[idx]->pixmap().toImage();
    EXPECT_TRUE(test::close_colour(shown.pixelColor(shown.width() / 2, shown.height() * 3 / 4),
                                   test::picture_colour(ViewFixture::picture_at(n, idx))))
        << idx;
  }
}

TEST(ImageList, AVanishedFileKeepsItsPlaceWithAnEmptyTime) {
  test::TempDir d;
  // The file was never written. A failed look at it must give empty facts instead of an error, so
  // that a file deleted between the scan and the tile still gets its row.
  TileFacts gone = tile_facts(d / "vanished.jpg", 184);
  EXPECT_TRUE(gone.stamp.isEmpty());
  EXPECT_TRUE(gone.key.isEmpty());
  test::write_jpeg(d / "here.jpg", 10, 10);
  TileFacts here = tile_facts(d / "here.jpg", 184);
  EXPECT_EQ(here.stamp.size(), 19);
  // The key covers the thumbnail width as well as the file. The unchanged file at 184 and at 240
  // therefore gets two keys, and a pixmap made for one width is not taken for the other.
  EXPECT_NE(here.key, tile_facts(d / "here.jpg", 240).key);
}

TEST(ImageList, AFileStampedBeyond2262ShowsItsTimeAndKeysApartByNanoseconds) {
  test::TempDir d;
  test::write_jpeg(d / "future.jpg", 10, 10);
  // Mid-2300, so that no time zone moves the year.
  ASSERT_TRUE(test::set_file_time(d / "future.jpg", {10'429'603'200, 100}));
  // Nanoseconds since 1970 in a signed 64-bit integer end at about 9,223,372,036 seconds, in 2262.
  // This stamp lies at 10,429,603,200 seconds, so packing it into one such integer would overflow
  // and give a wrong year or key.
  TileFacts first = tile_facts(d / "future.jpg", 184);
  EXPECT_TRUE(first.stamp.startsWith("2300-07-")) << first.stamp.toStdString();
  EXPECT_FALSE(first.key.isEmpty());
  // Only the nanoseconds change, from 100 to 200 within the same second. A key built from whole
  // seconds, or even microseconds, would come out equal.
  ASSERT_TRUE(test::set_file_time(d / "future.jpg", {10'429'603'200, 200}));
  EXPECT_NE(tile_facts(d / "future.jpg", 184).key, first.key);
}

TEST(ImageList, TheThumbnailWidthFollowsTheLeftPane) {
  ViewFixture v(1, Record{{"LEFT_WIDTH", 300}});
  // The pane takes its configured width once it is laid out, so the refresh waits for that. A pane
  // of 300 then reaches the limit of 240, and the box {240, 160} gives the cached file its name.
  ASSERT_TRUE(ViewFixture::wait_for([&] { return v->parts().left_frame->width() == 300; }));
  ASSERT_TRUE(v.refresh(true));
  ASSERT_TRUE(v.drain_thumbs());
  EXPECT_EQ(v->thumb_target_width(), 240);
  EXPECT_TRUE(fs::exists(paths().THUMB_DIR / (compute_hash(v->controller().files()[0], {240, 160}) + ".jpg")));
}

TEST(ImageList, ARefreshKeepsThePositionWithItsZoomAndPanUnlessItSelectsTheNewest) {
  ViewFixture v(5);
  v->controller().on_stop();
  v->controller().select_index(3);
  v->preview().on_zoom(+1);
  v->preview().set_pan({7, 3});
  // The selection is a position and not a file. Two newer pictures push each old one down by two,
  // so the file now at 1 ends up at 3, under the unmoved selection, and the preview has to draw
  // it.
  fs::path was_at_1 = v->controller().files()[1];
  v.add_picture();
  v.add_picture();

  ASSERT_TRUE(v.refresh(false));  // "Today only" or a settings save
  EXPECT_EQ(v->controller().files().size(), 7u);
  EXPECT_EQ(v->controller().files()[3], was_at_1);
  EXPECT_EQ(v->controller().selected_index(), 3);
  EXPECT_DOUBLE_EQ(v->preview().zoom(), 1.1);
  EXPECT_EQ(v->preview().pan(), std::make_pair(7, 3));
  ASSERT_TRUE(v.wait_drawn());
  EXPECT_TRUE(test::close_colour(v.drawn_colour(), test::picture_colour(ViewFixture::picture_at(5, 1))));

  // Force-latest with auto-refresh off keeps the position too.
  ASSERT_TRUE(v.refresh(true));
  EXPECT_EQ(v->controller().selected_index(), 3);
  EXPECT_DOUBLE_EQ(v->preview().zoom(), 1.1);

  // Starting turns auto-refresh back on and scans at once. This scan does select the newest, and
  // with that move zoom and pan go back to 1.0 and (0, 0).
  ASSERT_TRUE(v.after_scan([&] { v->controller().on_start(); }));
  EXPECT_EQ(v->controller().selected_index(), 0);
  EXPECT_DOUBLE_EQ(v->preview().zoom(), 1.0);
  EXPECT_EQ(v->preview().pan(), std::make_pair(0, 0));
}

TEST(ImageList, APositionBeyondAShortenedListLeavesThePreviewEmpty) {
  ViewFixture v(4);
  v->controller().on_stop();
  v->controller().select_index(3);
  // These are the two oldest pictures, at positions 3 and 2. The list shrinks to two rows while
  // the selection stays at 3, past its end.
  fs::remove(v.made[0]);
  fs::remove(v.made[1]);
  ASSERT_TRUE(v.refresh(false));
  EXPECT_EQ(v->controller().files().size(), 2u);
  EXPECT_EQ(v->controller().selected_index(), 3);
  EXPECT_FALSE(v->preview().canvas()->has_item());
  // One step up from 3 gives 2, which is still beyond the two rows, so the move ends on the last
  // valid position, 1.
  v->controller().select_rel(-1);
  EXPECT_EQ(v->controller().selected_index(), 1);
}

TEST(ImageList, AfterStopNothingChangesUntilStart) {
  ViewFixture v(2);
  v->controller().on_stop();
  v->controller().select_index(1);
  // The generation number changes when the tiles are rebuilt. An unchanged number shows that the
  // ticks below left the list alone, which the same file count by itself would not prove.
  int gen = v->thumbs().thumb_gen();
  v.add_picture();
  v->controller().on_timer();
  v->controller().on_timer();
  EXPECT_FALSE(v->controller().scan_running());
  EXPECT_EQ(v->thumbs().thumb_gen(), gen);
  EXPECT_EQ(v->controller().files().size(), 2u);
  EXPECT_EQ(v->thumbs().count_label()->text(), "2 files");
  EXPECT_EQ(v->controller().selected_index(), 1);

  // `after_scan` wraps the action that starts the scan and waits for its result, because the list
  // changes only once the result is applied on this thread.
  ASSERT_TRUE(v.after_scan([&] { v->controller().on_start(); }));
  EXPECT_EQ(v->controller().files().size(), 3u);
  EXPECT_EQ(v->controller().selected_index(), 0);
  EXPECT_EQ(v->controller().files()[0], v.made.back());
  // A tick with auto-refresh on selects the newest again.
  v->controller().select_index(2);
  ASSERT_TRUE(v.after_scan([&] { v->controller().on_timer(); }));
  EXPECT_EQ(v->controller().selected_index(), 0);
}

TEST(ImageList, SpaceTwiceStopsThenRestartsWithTheNewestSelected) {
  ViewFixture v(2);
  v->controller().select_index(1);
  int gen = v->thumbs().thumb_gen();
  v.add_picture();
  // The first press only stops: no scan starts and the selection stays at 1, although a new
  // picture is already in the folder.
  QTest::keyClick(v.app(), Qt::Key_Space);
  EXPECT_FALSE(v->controller().auto_refresh());
  EXPECT_FALSE(v->controller().scan_running());
  EXPECT_EQ(v->thumbs().thumb_gen(), gen);
  EXPECT_EQ(v->controller().selected_index(), 1);
  ASSERT_TRUE(v.after_scan([&] { QTest::keyClick(v.app(), Qt::Key_Space); }));
  EXPECT_TRUE(v->controller().auto_refresh());
  // Exactly one generation more: the restart builds the list once, not once for the key and again
  // for the scan.
  EXPECT_EQ(v->thumbs().thumb_gen(), gen + 1);
  EXPECT_EQ(v->controller().files().size(), 3u);
  EXPECT_EQ(v->controller().selected_index(), 0);
}

TEST(ImageList, TodayOnlyRefreshesWithoutMovingTheSelection) {
  // Without notifications: the arrival of the old picture would be followed
  // (the newest selected) at any moment of the test.
  ViewFixture v(3, Record{{"WATCH_NOTIFY", false}});
  // Auto-refresh stays on in this test, so the kept position comes from the kind of refresh and
  // not from a stopped list.
  v->controller().select_index(2);
  v->preview().on_zoom(+1);
  // An old picture drops out of a today-only list.
  fs::path old = v.watch / "old.jpg";
  test::write_jpeg(old, 20, 20);
  fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::hours(24 * 40));
  ASSERT_TRUE(v.after_scan([&] { v->thumbs().today_chk()->setChecked(true); }));
  EXPECT_TRUE(v->controller().only_today());
  EXPECT_TRUE(v->controller().auto_refresh());
  EXPECT_EQ(v->controller().files().size(), 3u);
  EXPECT_EQ(v->controller().selected_index(), 2);
  EXPECT_DOUBLE_EQ(v->preview().zoom(), 1.1);
  ASSERT_TRUE(v.after_scan([&] { v->thumbs().today_chk()->setChecked(false); }));
  // The picture from 40 days ago is the oldest and joins at the end, at position 3. Position 2
  // therefore still means the same picture.
  EXPECT_EQ(v->controller().files().size(), 4u);
  EXPECT_EQ(v->controller().selected_index(), 2);
}

TEST(ImageList, AClickOnATileSelectsItWithZoomOne) {
  ViewFixture v(3);
  // Both labels cover parts of the tile and receive the mouse press themselves, so each has to
  // lead to the selection.
  for (const char* part : {"tile_time", "tile_picture"}) {
    v->controller().select_index(1);
    v->preview().on_zoom(+1);
    v->preview().set_pan({4, 4});
    auto* grid = qobject_cast<QGridLayout*>(v->thumbs().thumb_frame()->layout());
    auto* label = grid->itemAtPosition(1, 0)->widget()->findChild<QLabel*>(part);
    // Row 1 is already selected here. A click on it still counts as a selection and resets zoom
    // and pan.
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_EQ(v->controller().selected_index(), 1) << part;
    EXPECT_DOUBLE_EQ(v->preview().zoom(), 1.0) << part;
    EXPECT_EQ(v->preview().pan(), std::make_pair(0, 0)) << part;
    label = grid->itemAtPosition(2, 0)->widget()->findChild<QLabel*>(part);
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_EQ(v->controller().selected_index(), 2) << part;
  }
}

TEST(ImageList, ThumbnailsOfAReplacedGenerationAreNeverShown) {
  ViewFixture v(2);
  ASSERT_TRUE(ViewFixture::wait_for([&] { return v.all_thumbs_shown(); }));
  // Nothing may be on its way to the label any more, or a late thumbnail would fill it after it is
  // cleared below and spoil the checks.
  ASSERT_TRUE(v.drain_thumbs());
  QLabel* label = v.tile_pictures()[0];
  std::string rendition =
      (paths().THUMB_DIR / (compute_hash(v->controller().files()[0], {v->thumb_target_width(), 160}) + ".jpg"))
          .string();
  ASSERT_TRUE(fs::exists(rendition));
  const int gen = v->thumbs().thumb_gen();

  label->setPixmap(QPixmap());
  // The callback remembers the generation and the label it was made for, and the pixmap is set by
  // a posted event. A result from generation gen - 1 is dropped there, and so is one whose label
  // is gone, both without a log line.
  v->thumbs().thumb_ready(gen - 1, label)(v->controller().files()[0], rendition);
  ViewFixture::apply_posted();
  EXPECT_TRUE(label->pixmap().isNull());
  v->thumbs().thumb_ready(gen, QPointer<QLabel>())(v->controller().files()[0], rendition);
  v->thumbs().thumb_ready(gen, label)(v->controller().files()[0], rendition);
  ViewFixture::apply_posted();
  EXPECT_FALSE(label->pixmap().isNull());
  EXPECT_EQ(v.harness->log_text().find("thumb tk error"), std::string::npos);

  label->setPixmap(QPixmap());
  // The generation and label are right but the file cannot be loaded. The label stays empty and
  // the failure is logged.
  v->thumbs().thumb_ready(gen, label)(v->controller().files()[0], (v.watch / "missing.jpg").string());
  ViewFixture::apply_posted();
  EXPECT_TRUE(label->pixmap().isNull());
  EXPECT_NE(v.harness->log_text().find("thumb tk error: "), std::string::npos);
}

TEST(ImageList, AThumbnailHandedOverFromAWorkerReachesOnlyALiveLabelOfItsGeneration) {
  ViewFixture v(1);
  fs::path rendition = v.watch / "thumb.jpeg.bin";
  // The format is named because Qt cannot derive it from the suffix ".bin".
  ASSERT_TRUE(test::test_picture(40, 30, Qt::blue).save(QString::fromStdString(rendition.string()), "JPEG"));
  App* app = v.app();
  auto run_on_worker = [&](int gen, QPointer<QLabel> label) {
    // Made on this thread, as the list makes it with its request, and
    // called on the worker, as the loader calls it, while this thread is
    // busy: the worker does not wait for it.
    CompletionCallback ready = app->thumbs().thumb_ready(gen, label);
    const bool returned = test::returns_while_ui_busy([&] { ready(v.made[0], rendition.string()); });
    ViewFixture::apply_posted();
    return returned;
  };
  // A label of this test's own: the list's thumbnails cannot reach it.
  auto* own = new QLabel();
  QPointer<QLabel> label(own);
  ASSERT_TRUE(run_on_worker(v->thumbs().thumb_gen() - 1, label));
  EXPECT_TRUE(label->pixmap().isNull());
  ASSERT_TRUE(run_on_worker(v->thumbs().thumb_gen(), label));
  ASSERT_FALSE(label->pixmap().isNull());
  EXPECT_EQ(label->pixmap().size(), QSize(40, 30));

  // The QPointer becomes null with the label, so the callback made next has nothing to write to
  // and must end quietly.
  delete own;
  ASSERT_TRUE(run_on_worker(v->thumbs().thumb_gen(), label));
  EXPECT_EQ(v.harness->log_text().find("thumb tk error"), std::string::npos);

  // A tile that a refresh replaced is out of the list at once and deleted
  // once back in the event loop.
  QPointer<QLabel> old_tile_label(v.tile_pictures()[0]);
  v.add_picture();  // tiles over unchanged pictures would stay
  // Scanned and applied directly on this thread. No event loop runs in between, so the replaced
  // tile can be seen hidden but not yet deleted.
  v->controller().apply_scan(ScanRunner().scan(v->controller().scan_inputs()), false);
  ASSERT_TRUE(old_tile_label);
  EXPECT_TRUE(old_tile_label->parentWidget()->isHidden());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(old_tile_label.isNull());
}

TEST(ImageList, ARefreshBetweenRequestAndCompletionShowsOnlyTheNewPictures) {
  // Two folders of the same size, red and blue; the list switches from the
  // first to the second before any thumbnail of the first has arrived.
  test::TempDir blue_dir;
  for (int k = 0; k < 4; ++k) test::write_jpeg(blue_dir / test::numbered_name("b", k, ".jpg"), 120, 80, Qt::blue);
  ViewFixture v(4);
  v->controller().settings().set("WATCH_FOLDERS", Record::array({blue_dir.path().string()}));
  // The first list's own thumbnails have to be finished before the cache is removed, or a worker
  // could write one back afterwards.
  ASSERT_TRUE(v.drain_thumbs());
  fs::remove_all(paths().THUMB_DIR);  // the red thumbnails have to be made again
  // Each result applied at once, before the event loop hands over any
  // thumbnail of the list before it.
  ScanRunner scanner;
  v->controller().apply_scan(scanner.scan(v->controller().scan_inputs()), true);
  v->controller().settings().set("WATCH_FOLDERS", Record::array({v.watch.path().string()}));
  v->controller().apply_scan(scanner.scan(v->controller().scan_inputs()), true);
  // The list goes blue, red, blue, so results of two replaced lists may still be under way. All
  // have four rows, so a result matched by row alone would land on a live tile.
  v->controller().settings().set("WATCH_FOLDERS", Record::array({blue_dir.path().string()}));
  v->controller().apply_scan(scanner.scan(v->controller().scan_inputs()), true);
  ASSERT_TRUE(ViewFixture::wait_for([&] { return v.all_thumbs_shown(); }));
  ASSERT_TRUE(v.drain_thumbs());
  for (QLabel* l : v.tile_pictures()) {
    QImage img = l->pixmap().toImage();
    EXPECT_TRUE(test::close_colour(img.pixelColor(img.width() / 2, img.height() * 3 / 4), QColor(Qt::blue)));
  }
  EXPECT_EQ(v.tile_pictures().size(), 4u);
  EXPECT_EQ(v.harness->log_text().find("thumb tk error"), std::string::npos);
}

TEST(ImageList, ARefreshOverUnchangedFoldersShowsTheSameListAtOnce) {
  ViewFixture v(6);
  ASSERT_TRUE(ViewFixture::wait_for([&] { return v.all_thumbs_shown(); }));
  ASSERT_TRUE(v.drain_thumbs());
  // Pending layout and paint events are handled first, so that the two grabs differ only if the
  // refresh changed something.
  QCoreApplication::processEvents();
  QImage before = v->thumbs().thumb_canvas()->grab().toImage();
  ScanRunner scanner;
  v->controller().apply_scan(scanner.scan(v->controller().scan_inputs()), true);
  // Before the event loop runs again: what the next paint would show.
  EXPECT_TRUE(v.all_thumbs_shown());
  QImage after = v->thumbs().thumb_canvas()->grab().toImage();
  EXPECT_EQ(before, after);
  // A picture rewritten since is not carried over from the old tile.
  test::write_jpeg(v.made[5], 120, 80, Qt::white);
  v->controller().apply_scan(scanner.scan(v->controller().scan_inputs()), true);
  // made[5] is the newest of six and sits in row 0. Its rewritten file no longer matches the old
  // tile, so it starts empty until a worker delivers, while row 1 keeps its pixmap.
  EXPECT_TRUE(v.tile_pictures()[0]->pixmap().isNull());
  EXPECT_FALSE(v.tile_pictures()[1]->pixmap().isNull());
}

}  // namespace
}  // namespace orvante
