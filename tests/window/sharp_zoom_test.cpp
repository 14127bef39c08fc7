// The preview zoomed in over large pictures: the source's own detail, the
// placement of today at every zoom and pan, redrawing from the picture held
// in memory, and a view that never shows bare background while it works.
#include <gtest/gtest.h>
#include <QMouseEvent>
#include <QTest>

#include <QImageReader>
#include <atomic>
#include <future>
#include <memory>

#include "pipeline/image_loader.hpp"
#include "pipeline/rendition.hpp"
#include "window/preview_geometry.hpp"
#include "window/view_fixture.hpp"

namespace orvante {
namespace {

using test::ViewFixture;

// 6000 x 4000 of 1-pixel black and white squares: detail that only the
// source holds (its rendition averages it to a flat grey).
const fs::path& checkerboard_6000() {
  static test::TempDir dir;
  static const fs::path path = [] {
    QImage img(6000, 4000, QImage::Format_Grayscale8);
    for (int y = 0; y < img.height(); ++y) {
      uchar* row = img.scanLine(y);
      for (int x = 0; x < img.width(); ++x) row[x] = ((x + y) % 2) ? 255 : 0;
    }
    fs::path p = dir / "checkerboard-6000.jpg";
    test::save_picture(p, img.convertToFormat(QImage::Format_RGB888), 98);
    return p;
  }();
  return path;
}

// The share of horizontal neighbours in the middle of the view that differ
// by more than half the range.
double checker_contrast(const QImage& view) {
  int sharp = 0, total = 0;
  for (int y = view.height() / 2 - 50; y < view.height() / 2 + 50; ++y)
    for (int x = view.width() / 2 - 50; x < view.width() / 2 + 50; ++x, ++total)
      sharp += std::abs(qGray(view.pixel(x, y)) - qGray(view.pixel(x + 1, y))) > 128;
  return static_cast<double>(sharp) / total;
}

// A window of one picture with a preview view of exactly w x h. Its own
// refresh shows the picture; the change notification of its linking in,
// which may come late (under Wine after the zoom has begun), would select
// the newest again at the fit.
struct LargeView {
  LargeView(const fs::path& picture, int w, int h) : v(0, Record{{"WATCH_NOTIFY", false}}) {
    fs::create_hard_link(picture, v.watch / picture.filename());
    v->resize(w + 400, h + 300);
    v->preview().canvas()->setFixedSize(w, h);
    v.refresh(true);
  }
  PreviewCanvas* canvas() const { return v->preview().canvas(); }
  // The size of the rendition the view is drawn from.
  SizePair rendition() const {
    fs::path r =
        paths().PREV_DIR /
        (compute_hash(v->controller().files()[0], preview_box(canvas()->width(), canvas()->height())) + ".jpg");
    QSize s = QImageReader(QString::fromStdString(r.string())).size();
    return {s.width(), s.height()};
  }
  void zoom_to(double z) {
    while (v->preview().zoom() < z - 0.001) v->preview().on_zoom(+1);
    while (v->preview().zoom() > z + 0.001) v->preview().on_zoom(-1);
  }
  ViewFixture v;
};

TEST(SharpZoom, AtFiveTheViewHoldsTheSourcesOnePixelDetail) {
  // 1200 x 800 fits the rendition at 0.2 of the source: zoom 5.0 is the
  // source's own scale.
  LargeView lv(checkerboard_6000(), 1200, 800);
  ASSERT_TRUE(lv.v.wait_drawn());
  EXPECT_LT(checker_contrast(lv.canvas()->grab().toImage()), 0.05);  // the rendition: flat
  lv.zoom_to(5.0);
  ASSERT_TRUE(lv.v.wait_drawn()) << lv.v.harness->log_text();
  QImage view = lv.canvas()->grab().toImage();
  EXPECT_GT(checker_contrast(view), 0.95);
  // Each view pixel is the source's pixel under it: x0 = (1200 - 6000) / 2.
  int wrong = 0;
  for (int y = 390; y < 410; ++y)
    for (int x = 590; x < 610; ++x) wrong += (qGray(view.pixel(x, y)) > 128) != (((x + 2400 + y + 1600) % 2) == 1);
  EXPECT_EQ(wrong, 0);
  // What that detail costs in memory: the part of the source in view (at
  // least 1200 x 800), three bytes a pixel, not the whole source. A step of
  // the turn to 5.0 that started before the next one came (from 2.5 up, the
  // same level) may have decoded its own part, at most 2400 x 1600, which
  // still covers this view.
  EXPECT_GE(lv.v->preview().sharp_source().held_bytes(), 1200LL * 800 * 3);
  EXPECT_LE(lv.v->preview().sharp_source().held_bytes(), 2400LL * 1600 * 3);
  // A pan beyond it: the whole source, decoded once.
  const int decodes = lv.v->preview().sharp_source().decodes();
  lv.v->preview().set_pan({2000, 0});
  lv.v->render_preview();
  ASSERT_TRUE(ViewFixture::wait_for([&] { return lv.v->preview().settled(); }));
  EXPECT_EQ(lv.v->preview().sharp_source().held_bytes(), 6000LL * 4000 * 3);
  EXPECT_EQ(lv.v->preview().sharp_source().decodes(), decodes + 1);
}

TEST(SharpZoom, ZoomStepsAndPansKeepThePlacementOfToday) {
  test::TempDir dir;
  fs::path picture = dir / "wide.jpg";
  test::write_jpeg(picture, 2400, 1600, QColor(40, 160, 90));
  LargeView lv(picture, 900, 650);
  ASSERT_TRUE(lv.v.wait_drawn());
  struct {
    double zoom;
    std::pair<int, int> pan;
  } cases[] = {{1.0, {0, 0}},       {1.1, {0, 0}},     {1.5, {30, 0}},  {2.7, {-200, 120}}, {5.0, {0, 0}},
               {5.0, {1500, -900}}, {4.9, {-4000, 0}}, {0.5, {25, 25}}, {1.0, {0, 0}}};
  const SizePair r = lv.rendition();
  for (auto c : cases) {
    lv.zoom_to(c.zoom);
    lv.v->preview().set_pan(c.pan);
    lv.v->render_preview();
    ASSERT_TRUE(ViewFixture::wait_for([&] { return lv.v->preview().settled(); })) << c.zoom;
    const PreviewPlacement want = place_preview(900, 650, r.w, r.h, c.zoom, c.pan.first, c.pan.second);
    auto got = lv.v->preview().drawn_placement();
    ASSERT_TRUE(got) << c.zoom;
    EXPECT_EQ(*got, want) << "zoom " << c.zoom << " pan " << c.pan.first << "," << c.pan.second;
    // The drawn part covers all of the picture that the view shows.
    QRect visible = QRect(want.x0, want.y0, want.rw, want.rh) & QRect(0, 0, 900, 650);
    if (visible.isEmpty()) continue;
    ASSERT_TRUE(lv.canvas()->has_item());
    EXPECT_TRUE(lv.canvas()->item_target().toRect().contains(visible)) << "zoom " << c.zoom;
  }
}

TEST(SharpZoom, PansAndFurtherStepsRedrawFromMemoryAndANewSelectionReleasesIt) {
  test::TempDir dir;
  fs::path big = dir / "big.jpg", other = dir / "other.jpg";
  test::write_jpeg(big, 3000, 2000, QColor(200, 40, 40));
  LargeView lv(big, 900, 600);
  ASSERT_TRUE(lv.v.wait_drawn());
  lv.zoom_to(3.0);
  ASSERT_TRUE(lv.v.wait_drawn());
  EXPECT_GE(lv.v->preview().sharp_source().decodes(), 1);
  // A drag of 300 pixels brings in a part not drawn yet: it is drawn anew
  // at the new pan; beyond the area the first view decoded, the whole
  // picture is decoded once.
  QRectF before = lv.canvas()->item_target();
  test::send_drag(lv.canvas(), {450, 300}, {750, 300});
  EXPECT_EQ(lv.v->preview().pan(), std::make_pair(300, 0));
  ASSERT_TRUE(ViewFixture::wait_for(
      [&] { return lv.v->preview().settled() && lv.canvas()->item_target() != before.translated(300, 0); }));
  EXPECT_TRUE(lv.canvas()->item_target().toRect().contains(QRect(0, 0, 900, 600)));
  const int decodes = lv.v->preview().sharp_source().decodes();
  // Further drags: from memory.
  before = lv.canvas()->item_target();
  test::send_drag(lv.canvas(), {750, 300}, {450, 300});
  EXPECT_EQ(lv.v->preview().pan(), std::make_pair(0, 0));
  ASSERT_TRUE(ViewFixture::wait_for(
      [&] { return lv.v->preview().settled() && lv.canvas()->item_target() != before.translated(-300, 0); }));
  EXPECT_TRUE(lv.canvas()->item_target().toRect().contains(QRect(0, 0, 900, 600)));
  EXPECT_EQ(lv.v->preview().sharp_source().decodes(), decodes);
  // Steps out and back in again come from the same picture.
  lv.zoom_to(2.5);
  ASSERT_TRUE(lv.v.wait_drawn());
  lv.zoom_to(3.0);
  ASSERT_TRUE(lv.v.wait_drawn());
  EXPECT_EQ(lv.v->preview().sharp_source().decodes(), decodes);
  EXPECT_GT(lv.v->preview().sharp_source().held_bytes(), 0);

  // Another picture selected: the decoded one is released at once.
  test::write_jpeg(lv.v.watch / "older.jpg", 300, 200, Qt::blue);
  fs::last_write_time(lv.v.watch / "older.jpg", fs::file_time_type::clock::now() - std::chrono::hours(2));
  ASSERT_TRUE(lv.v.refresh(true));
  ASSERT_EQ(lv.v->controller().files().size(), 2u);
  lv.v->controller().select_index(1);
  EXPECT_EQ(lv.v->preview().sharp_source().held_bytes(), 0);
}

TEST(PreviewStandIn, NoFrameOfBareBackgroundBetweenAZoomStepAndItsDrawing) {
  test::TempDir dir;
  fs::path big = dir / "big.jpg";
  test::write_jpeg(big, 3000, 2000, QColor(30, 90, 220));
  LargeView lv(big, 900, 600);
  ASSERT_TRUE(lv.v.wait_drawn());
  ASSERT_TRUE(ViewFixture::wait_for([&] { return lv.v.all_thumbs_shown(); }));
  const QColor bg("#101012");
  const int bare = lv.canvas()->bare_frames();
  const int painted = lv.canvas()->frames_painted();
  // Steps that find their drawing made and steps that do not, both ways.
  for (int step : {+1, +1, +1, +1, +1, -1, +1, +1}) {
    lv.v->preview().on_zoom(step);
    // At once, before any worker answers: the picture at the new geometry.
    QImage at_once = lv.canvas()->grab().toImage();
    EXPECT_NE(at_once.pixelColor(450, 300), bg) << lv.v->preview().zoom();
    if (step < 0) {
      ASSERT_TRUE(lv.v.wait_drawn());
    }
    QCoreApplication::processEvents();
  }
  ASSERT_TRUE(lv.v.wait_drawn());
  QCoreApplication::processEvents();
  EXPECT_GT(lv.canvas()->frames_painted(), painted);
  EXPECT_EQ(lv.canvas()->bare_frames(), bare);
}

TEST(PreviewStandIn, ANewSelectionShowsItsThumbnailAtOnceAndARenderOfTheSameKeepsTheDrawing) {
  ViewFixture v(3);
  ASSERT_TRUE(v.wait_drawn());
  ASSERT_TRUE(ViewFixture::wait_for([&] { return v.all_thumbs_shown(); }));
  PreviewCanvas* c = v->preview().canvas();
  // A picture whose preview is not made yet. No preview being made or read
  // meanwhile: on Windows a file open elsewhere keeps its folder from going.
  ASSERT_TRUE(v.drain_previews());
  fs::remove_all(paths().PREV_DIR);
  const int bare = c->bare_frames();
  v->controller().select_index(2);
  ASSERT_TRUE(c->has_item());
  EXPECT_FALSE(v->preview().settled());
  EXPECT_EQ(c->picture().size(), v.tile_pictures()[2]->pixmap().size());  // the thumbnail, enlarged
  EXPECT_TRUE(test::close_colour(v.drawn_colour(), test::picture_colour(ViewFixture::picture_at(3, 2))));
  QRectF fit = c->item_target();
  EXPECT_NEAR(fit.width(), c->width(), 2);
  ASSERT_TRUE(v.wait_drawn());
  QCoreApplication::processEvents();
  EXPECT_EQ(c->bare_frames(), bare);

  // The same picture, size, zoom and pan again (a tick over unchanged
  // folders): the drawing stays, not one frame is painted anew.
  const int item = c->item();
  const int painted = c->frames_painted();
  for (int k = 0; k < 3; ++k) {
    v->controller().select_index(2);
    ASSERT_TRUE(v.wait_drawn());
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(c->item(), item);
  EXPECT_EQ(c->frames_painted(), painted);

  // Ticks over unchanged folders select the newest anew: once it is drawn,
  // they paint nothing more in the preview, and never bare background.
  v->controller().select_index(0);
  ASSERT_TRUE(v.wait_drawn());
  QCoreApplication::processEvents();
  const int newest = c->item(), after = c->frames_painted(), bare_after = c->bare_frames();
  for (int k = 0; k < 3; ++k) {
    ASSERT_TRUE(v.after_scan([&] { v->controller().on_timer(); }));
    ASSERT_TRUE(v.wait_drawn());
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(c->item(), newest);
  EXPECT_EQ(c->frames_painted(), after);
  EXPECT_EQ(c->bare_frames(), bare_after);
}

TEST(PreviewQueue, AfterAQuickRunOfSelectionsTheLastSelectedIsMadeFirst) {
  ViewFixture v(13);
  ASSERT_TRUE(v.wait_drawn());
  ASSERT_TRUE(v.drain_previews());
  fs::remove_all(paths().PREV_DIR);
  // Hold every worker while the keys are pressed.
  std::promise<void> go;
  std::shared_future<void> released = go.get_future().share();
  auto held = std::make_shared<std::atomic<int>>(0);
  for (int w = 0; w < v->loader().workers(); ++w)
    v->loader().run_on_preview_worker([released, held] {
      ++*held;
      released.wait_for(std::chrono::seconds(60));
    });
  ASSERT_TRUE(QTest::qWaitFor([&] { return *held == v->loader().workers(); }));
  for (int k = 0; k < 11; ++k) v->controller().select_rel(-1);
  ASSERT_EQ(*v->controller().selected_index(), 11);
  go.set_value();
  ASSERT_TRUE(v.wait_drawn());
  ASSERT_TRUE(v.drain_previews());
  auto [w, h] = v->preview().preview_size();
  auto made = [&](int idx) {
    return fs::exists(paths().PREV_DIR / (compute_hash(v->controller().files()[idx], preview_box(w, h)) + ".jpg"));
  };
  // The last one and its neighbours' read-ahead; none of those passed over.
  for (int idx : {10, 11, 12}) EXPECT_TRUE(made(idx)) << idx;
  for (int idx = 1; idx < 10; ++idx) EXPECT_FALSE(made(idx)) << idx;
  EXPECT_TRUE(test::close_colour(v.drawn_colour(), test::picture_colour(ViewFixture::picture_at(13, 11))));
}

}  // namespace
}  // namespace orvante
