// The preview on the offscreen platform, over real JPEGs: selection, the
// drawing and its fit, zoom, pan, the small-view re-tries and the dropping of
// superseded completions.
#include <gtest/gtest.h>
#include <QMouseEvent>
#include <QTest>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "pipeline/image_loader.hpp"
#include "pipeline/rendition.hpp"
#include "support/case_names.hpp"
#include "window/status_line.hpp"
#include "window/view_fixture.hpp"

namespace orvante {
namespace {

using test::ViewFixture;

void send_mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons) {
  QMouseEvent e(type, QPointF(pos), w->mapToGlobal(QPointF(pos)),
                type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

void drag(QWidget* w, QPoint from, QPoint to) {
  send_mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton);
  send_mouse(w, QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
  send_mouse(w, QEvent::MouseMove, to, Qt::LeftButton);
  send_mouse(w, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

// A first start: in the preview's place, how to add a folder; gone once one
// is watched.
TEST(PreviewFirstStart, SaysHowToAddAFolderUntilOneIsWatched) {
  test::AppHarness h(Record{{"WATCH_FOLDERS", Record::array()}});
  ASSERT_TRUE(ViewFixture::wait_for([&] { return h->controller().scans_applied() >= 1; }));
  const std::string hint = h->preview().message_text().toStdString();
  EXPECT_NE(hint.find("Settings \u2192 Add\u2026"), std::string::npos) << hint;
  EXPECT_EQ(h->preview().message_text(), first_start_hint());
  EXPECT_EQ(h->parts().status_line->folders_label->text(), "no watch folders");

  test::TempDir pics;
  test::write_jpeg(pics / "p.jpg", 120, 80, QColor(200, 40, 40));
  Record changed = h->controller().settings().get();
  changed["WATCH_FOLDERS"] = Record::array({pics.path().string()});
  h->apply_settings(changed);
  ASSERT_TRUE(ViewFixture::wait_for([&] { return h->controller().files().size() == 1; }));
  EXPECT_TRUE(h->preview().message_text().isEmpty());
}

TEST(PreviewSelection, AnEmptyListSelectsNothingAndOpenLatestDoesNothing) {
  ViewFixture v(0);
  EXPECT_EQ(v->thumbs().count_label()->text(), "0 files");
  v->controller().select_rel(1);
  v->controller().select_rel(-1);
  EXPECT_FALSE(v->controller().selected_index());
  v->controller().open_latest();
  EXPECT_FALSE(v->controller().selected_index());
  // Home and End clear a selection left over from a longer list.
  for (int key : {Qt::Key_Home, Qt::Key_End}) {
    v->controller().place_selection(3);
    v->preview().set_zoom(2.0);
    QTest::keyClick(v.app(), Qt::Key(key));
    EXPECT_FALSE(v->controller().selected_index()) << key;
    EXPECT_FALSE(v->preview().canvas()->has_item());
  }
}

TEST(PreviewSelection, UpAndDownFromNothingSelected) {
  struct {
    int pictures, delta, expected;
  } cases[] = {{3, 1, 0}, {3, -1, 1}, {1, -1, 0}, {1, 1, 0}};
  for (auto c : cases) {
    ViewFixture v(c.pictures);
    v->controller().place_selection(std::nullopt);
    v->controller().select_rel(c.delta);
    ASSERT_TRUE(v->controller().selected_index());
    EXPECT_EQ(*v->controller().selected_index(), c.expected) << c.pictures << " pictures, delta " << c.delta;
    ASSERT_TRUE(v.wait_drawn());
    EXPECT_TRUE(
        test::close_colour(v.drawn_colour(), test::picture_colour(ViewFixture::picture_at(c.pictures, c.expected))));
  }
}

TEST(PreviewSelection, SelectingAgainResetsZoomAndPanAndRendersAnew) {
  ViewFixture v(3);
  ASSERT_TRUE(v.wait_drawn());
  // Up on the newest, End on the newest, Down on the oldest.
  struct {
    int start;
    std::function<void(App*)> act;
  } cases[] = {{0, [](App* a) { a->controller().select_rel(1); }},
               {0, [](App* a) { a->controller().select_index(0); }},
               {2, [](App* a) { a->controller().select_rel(-1); }}};
  for (auto& c : cases) {
    v->controller().select_index(c.start);
    ASSERT_TRUE(v.wait_drawn());
    v->preview().set_zoom(3.0);
    v->preview().set_pan({12, -4});
    c.act(v.app());
    EXPECT_EQ(*v->controller().selected_index(), c.start);
    EXPECT_DOUBLE_EQ(v->preview().zoom(), 1.0);
    EXPECT_EQ(v->preview().pan(), std::make_pair(0, 0));
    // Never cleared: the same picture stands in, at the geometry of zoom
    // 1.0 at once, until it is drawn again.
    ASSERT_TRUE(v->preview().canvas()->has_item());
    EXPECT_FALSE(v->preview().settled());
    ASSERT_TRUE(v.wait_drawn());
    auto at_fit = v->preview().drawn_placement();
    ASSERT_TRUE(at_fit);
    EXPECT_EQ(QRectF(v->preview().canvas()->item_target()).toRect(),
              QRect(at_fit->x0, at_fit->y0, at_fit->rw, at_fit->rh));
  }
}

TEST(PreviewDrawing, FitsTheViewAndCentresThePicture) {
  // 400 x 100: wider than any view here, so it fills the width.
  ViewFixture v(1, Record::object(), 400, 100);
  ASSERT_TRUE(v.wait_drawn());
  PreviewCanvas* c = v->preview().canvas();
  QSize s = c->item_size();
  QPoint p = c->item_pos();
  EXPECT_NEAR(s.width(), c->width(), 1);
  EXPECT_NEAR(s.height(), s.width() / 4, 2);
  EXPECT_EQ(p.x(), (c->width() - s.width()) / 2);
  EXPECT_EQ(p.y(), (c->height() - s.height()) / 2);
  EXPECT_TRUE(test::close_colour(v.drawn_colour(), test::picture_colour(0)));
}

TEST(PreviewDrawing, ADragMovesThePictureOnlyWhenZoomedIn) {
  ViewFixture v(1);
  ASSERT_TRUE(v.wait_drawn());
  PreviewCanvas* c = v->preview().canvas();
  QPoint before = c->item_pos();
  drag(c, {100, 100}, {130, 100});
  EXPECT_EQ(v->preview().pan(), std::make_pair(0, 0));
  EXPECT_EQ(c->item_pos(), before);

  for (int i = 0; i < 5; ++i) v->preview().on_zoom(+1);
  EXPECT_DOUBLE_EQ(v->preview().zoom(), 1.5);
  ASSERT_TRUE(v.wait_drawn());
  before = c->item_pos();
  drag(c, {100, 100}, {130, 100});
  EXPECT_EQ(v->preview().pan(), std::make_pair(30, 0));
  EXPECT_EQ(c->item_pos(), before + QPoint(30, 0));
  EXPECT_FALSE(v->preview().dragging());

  // A zoom step keeps the picture's centre 30 pixels right of the view's.
  v->preview().on_zoom(+1);
  ASSERT_TRUE(v.wait_drawn());
  // The picture's centre (the item may hold only the part in view).
  auto placed = v->preview().drawn_placement();
  ASSERT_TRUE(placed);
  int centre_x = placed->x0 + placed->rw / 2;
  EXPECT_NEAR(centre_x, c->width() / 2 + 30, 1);
  EXPECT_EQ(v->preview().pan(), std::make_pair(30, 0));
}

TEST(PreviewDrawing, ResizingKeepsZoomAndPanAndRedrawsAtTheNewSize) {
  ViewFixture v(1);
  ASSERT_TRUE(v.wait_drawn());
  v->preview().on_zoom(+1);
  v->preview().on_zoom(+1);
  v->preview().set_pan({10, 5});
  ASSERT_TRUE(v.wait_drawn());
  int old_w = v->preview().canvas()->item_size().width();
  v->resize(1400, 900);
  ASSERT_TRUE(ViewFixture::wait_for(
      [&] { return v->preview().canvas()->has_item() && v->preview().canvas()->item_size().width() > old_w; }));
  EXPECT_DOUBLE_EQ(v->preview().zoom(), 1.2);
  EXPECT_EQ(v->preview().pan(), std::make_pair(10, 5));
  PreviewCanvas* c = v->preview().canvas();
  EXPECT_EQ(c->item_pos().x(), int(std::floor((c->width() - c->item_size().width()) / 2.0)) + 10);
}

TEST(PreviewDrawing, ASmallViewDrawsNothingAndRetriesUntilItIsLargeEnough) {
  ViewFixture v(2);
  ASSERT_TRUE(v.wait_drawn());
  PreviewCanvas* c = v->preview().canvas();
  // Only the 50 ms re-tries may draw: size changes no longer render.
  QObject::disconnect(c, &PreviewCanvas::resized, nullptr, nullptr);
  c->setFixedSize(49, 300);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  ASSERT_EQ(c->width(), 49);
  v->controller().select_index(0);
  // The read-ahead of position 1 queues behind whatever the render asked
  // for; once it is done, a render request would have been drawn.
  auto [w, h] = v->preview().preview_size();
  fs::path ahead = paths().PREV_DIR / (compute_hash(v->controller().files()[1], preview_box(w, h)) + ".jpg");
  fs::remove(ahead);
  v->controller().select_index(0);
  ASSERT_TRUE(v.drain_previews());
  EXPECT_TRUE(fs::exists(ahead));
  EXPECT_FALSE(c->has_item());

  c->setFixedSize(50, 50);
  ASSERT_TRUE(v.wait_drawn());
  EXPECT_LE(c->item_size().width(), 50);
  EXPECT_LE(c->item_size().height(), 50);
}

TEST(PreviewSelection, SelectingRequestsThePictureThenItsOlderThenItsNewerNeighbour) {
  ViewFixture v(3);
  ASSERT_TRUE(v.wait_drawn());
  ASSERT_TRUE(v.drain_previews());
  fs::remove_all(paths().PREV_DIR);
  v->controller().select_index(1);
  ASSERT_TRUE(v.wait_drawn());
  ASSERT_TRUE(v.drain_previews());
  auto [w, h] = v->preview().preview_size();
  for (int idx : {0, 1, 2})
    EXPECT_TRUE(fs::exists(paths().PREV_DIR / (compute_hash(v->controller().files()[idx], preview_box(w, h)) + ".jpg")))
        << idx;
}

TEST(PreviewDrawing, ACompletionOfAnEarlierSelectionIsNeverShown) {
  // The newest file is no picture: its rendition fails. The completion for
  // the picture selected just before it must not stand in for it.
  ViewFixture v(2);
  ASSERT_TRUE(v.wait_drawn());
  fs::path broken = v.watch / "z_broken.jpg";
  test::write_file(broken, "not a picture at all");
  ASSERT_TRUE(v.after_scan([&] { v->controller().on_start(); }));  // newest (broken) selected, position 1 read ahead
  ASSERT_EQ(v->controller().files().front(), broken);
  v->controller().select_index(1);
  v->controller().select_index(0);
  ASSERT_TRUE(v.drain_previews());
  EXPECT_FALSE(v->preview().canvas()->has_item());
  EXPECT_EQ(*v->controller().selected_index(), 0);
  EXPECT_NE(v.harness->log_text().find("cache save error for " + broken.string()), std::string::npos);
}

TEST(PreviewDrawing, OnlyACompletionOfTheCurrentRenderDrawsAndABadRenditionIsLogged) {
  ViewFixture v(1);
  ASSERT_TRUE(v.wait_drawn());
  ASSERT_TRUE(v.drain_previews());
  auto [w, h] = v->preview().preview_size();
  std::string good =
      (paths().PREV_DIR / (compute_hash(v->controller().files()[0], preview_box(w, h)) + ".jpg")).string();
  ASSERT_TRUE(fs::exists(good));
  fs::path bogus = v.watch / "bogus-rendition.bin";
  test::write_file(bogus, "garbage");

  // A clear view: nothing selected renders nothing, then the completions
  // below come for the render of this generation.
  v->controller().place_selection(std::nullopt);
  v->render_preview();
  v->controller().place_selection(0);
  const int gen = v->preview().generation();
  // Called on the UI thread, a completion's step is posted like a worker's.
  v->preview().ready(gen - 1, w, h)(v->controller().files()[0], good);
  ViewFixture::apply_posted();
  EXPECT_FALSE(v->preview().canvas()->has_item());
  v->preview().ready(gen, w, h)(v->controller().files()[0], bogus.string());
  ViewFixture::apply_posted();
  EXPECT_FALSE(v->preview().canvas()->has_item());
  EXPECT_NE(v.harness->log_text().find("render_preview error: "), std::string::npos);
  v->preview().ready(gen, w, h)(v->controller().files()[0], good);
  ViewFixture::apply_posted();
  EXPECT_TRUE(v->preview().canvas()->has_item());
  EXPECT_EQ(v->preview().preview_item(), v->preview().canvas()->item());
}

TEST(PreviewDrawing, ACompletionHandedOverFromAWorkerThreadDrawsOnlyWhileCurrent) {
  ViewFixture v(1);
  // A rendition of our own, so that only the hand-over is under test.
  fs::path rendition = v.watch / "rendition.jpeg.bin";
  ASSERT_TRUE(test::test_picture(64, 32, Qt::blue).save(QString::fromStdString(rendition.string()), "JPEG"));
  // Only this test renders from here on: no size change starts one.
  QObject::disconnect(v->preview().canvas(), &PreviewCanvas::resized, nullptr, nullptr);
  QCoreApplication::processEvents();
  v->controller().place_selection(std::nullopt);
  v->render_preview();  // clears the view; no request of its own
  const int gen = v->preview().generation();
  App* app = v.app();
  // A small view keeps the worker's resize cheap (also under ThreadSanitizer).
  const int w = 64, h = 64;
  auto run_on_worker = [&](int g) {
    // Made on this thread, as the render makes it with its request, and
    // called on the worker, as the loader calls it, while this thread is
    // busy: the worker does not wait for it.
    CompletionCallback ready = app->preview().ready(g, w, h);
    const bool returned = test::returns_while_ui_busy([&] { ready(v.made[0], rendition.string()); });
    EXPECT_FALSE(v->preview().canvas()->has_item());  // posted, not yet drawn
    ViewFixture::apply_posted();
    return returned;
  };
  ASSERT_TRUE(run_on_worker(gen - 1));
  EXPECT_FALSE(v->preview().canvas()->has_item());
  ASSERT_TRUE(run_on_worker(gen));
  ASSERT_EQ(v->preview().generation(), gen);
  ASSERT_TRUE(v->preview().canvas()->has_item()) << v.harness->log_text();
  EXPECT_EQ(v->preview().canvas()->item_size(), QSize(64, 32));
  EXPECT_EQ(v->preview().canvas()->item_pos(), QPoint(0, 16));
  EXPECT_TRUE(test::close_colour(v.drawn_colour(), QColor(Qt::blue)));
}

// A completion made for one view and arriving once the user has moved on
// draws nothing: the zoom, the selection or the list it carried are gone.
struct MovedOn {
  const char* name;
  std::function<void(ViewFixture&)> act;
};

void PrintTo(const MovedOn& c, std::ostream* os) { test::print_case(os, c.name); }

class WorkerResultsStale : public ::testing::TestWithParam<MovedOn> {};

TEST_P(WorkerResultsStale, ACompletionForTheViewOfBeforeIsDropped) {
  ViewFixture v(2);
  ASSERT_TRUE(v.wait_drawn());
  ASSERT_TRUE(v.drain_previews());
  // As large as the preview box: drawn from itself, not from the source.
  auto [w, h] = v->preview().preview_size();
  fs::path rendition = v.watch / "rendition.jpeg.bin";
  ASSERT_TRUE(test::test_picture(w, h, Qt::blue).save(QString::fromStdString(rendition.string()), "JPEG"));
  CompletionCallback ready = v->preview().ready(v->preview().generation(), w, h);

  GetParam().act(v);
  ASSERT_TRUE(v.wait_drawn());
  ASSERT_TRUE(v.drain_previews());
  ASSERT_FALSE(test::close_colour(v.drawn_colour(), QColor(Qt::blue)));
  ASSERT_TRUE(test::returns_while_ui_busy([&] { ready(v.made[1], rendition.string()); }));
  ViewFixture::apply_posted();
  EXPECT_FALSE(test::close_colour(v.drawn_colour(), QColor(Qt::blue))) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Moves, WorkerResultsStale,
                         ::testing::Values(MovedOn{"zoom_changed", [](ViewFixture& v) { v->preview().on_zoom(+1); }},
                                           MovedOn{"selection_changed",
                                                   [](ViewFixture& v) { v->controller().select_index(1); }},
                                           MovedOn{"list_refreshed",
                                                   [](ViewFixture& v) {
                                                     v.add_picture();
                                                     ASSERT_TRUE(v.refresh(true));
                                                   }}),
                         test::NamedAfterCase());

// The window closes while results are on their way: one posted before it
// goes, and ones that come after, reach nothing (the sanitizer builds see
// any touch of what was freed).
TEST(WorkerResults, ResultsOnTheirWayWhenTheWindowGoesAreDropped) {
  ViewFixture v(1);
  ASSERT_TRUE(v.wait_drawn());
  ASSERT_TRUE(ViewFixture::wait_for([&] { return v.all_thumbs_shown(); }));
  ASSERT_TRUE(v.drain_previews());
  ASSERT_TRUE(v.drain_thumbs());
  fs::path rendition = v.watch / "rendition.jpeg.bin";
  ASSERT_TRUE(test::test_picture(64, 32, Qt::blue).save(QString::fromStdString(rendition.string()), "JPEG"));
  App* app = v.app();
  const int gen = app->preview().generation();
  const int list_gen = app->thumbs().thumb_gen();
  QLabel* label = v.tile_pictures()[0];
  auto* tile = qobject_cast<QFrame*>(label->parentWidget());
  const fs::path src = v.made[0];
  // A view too small to be enlarged from the source: the completion reads
  // nothing of the loader's, which goes with the window.
  const int w = 64, h = 64;
  std::vector<std::function<void()>> results = {
      [ready = app->preview().ready(gen, w, h), src, rendition] { ready(src, rendition.string()); },
      [failed = app->preview().failed(gen), src] { failed(src, "broken"); },
      [ready = app->thumbs().thumb_ready(list_gen, label), src, rendition] { ready(src, rendition.string()); },
      [failed = app->thumbs().thumb_failed(list_gen, tile, 160), src] { failed(src, "broken"); }};

  ASSERT_TRUE(test::returns_while_ui_busy([&] {
    for (const auto& result : results) result();
  }));
  delete app;
  ASSERT_TRUE(test::returns_while_ui_busy([&] {
    for (const auto& result : results) result();
  }));
  ViewFixture::apply_posted();
  EXPECT_TRUE(v.harness->app.isNull());
}

}  // namespace
}  // namespace orvante
