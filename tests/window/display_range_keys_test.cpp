// libvips (through GLib) first: Qt's "signals" macro breaks GLib's headers.
#include <vips/vips8>

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <chrono>

#include "pipeline/image_decode.hpp"
#include "pipeline/picture_info.hpp"
#include "scan/picture_format.hpp"
#include "window/histogram_overlay.hpp"
#include "window/status_line.hpp"
#include "window/view_fixture.hpp"

namespace orvante {
namespace {

using test::ViewFixture;

// A camera's frame in a grey PNG (16 bits, or 8 with eight_bits): lo .. hi
// from left to right, with a saturated block (the type's maximum) at the
// top left and a block of 0 at the top right, 12 x 8 pixels each: fewer
// than the automatic range saturates. The newest of the folder.
fs::path add_camera_png(ViewFixture& v, double lo, double hi, bool eight_bits = false, int w = 300, int h = 200,
                        const char* suffix = ".png") {
  vips::VImage x = vips::VImage::xyz(w, h).extract_band(0);
  vips::VImage frame =
      (x * ((hi - lo) / (w - 1)) + lo).cast(eight_bits ? VIPS_FORMAT_UCHAR : VIPS_FORMAT_USHORT).copy_memory();
  frame.draw_rect({eight_bits ? 255.0 : 65535.0}, 0, 0, 12, 8, vips::VImage::option()->set("fill", true));
  frame.draw_rect({0.0}, w - 12, 0, 12, 8, vips::VImage::option()->set("fill", true));
  const fs::path p = v.watch / test::numbered_name("camera", static_cast<int>(v.made.size()), suffix);
  frame
      .copy(vips::VImage::option()->set("interpretation",
                                        eight_bits ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_GREY16))
      .write_to_file(vips_file_name(p).c_str());
  fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(500 - v.made.size()));
  v.made.push_back(p);
  return p;
}

QString follow_line(const ViewFixture& v) {
  v->refresh_status();
  return v->parts().status_line->follow_label->text();
}

// The grey of the drawn picture at a fraction of its width, half-way down.
int drawn_grey(const ViewFixture& v, double fx) {
  const QImage img = v->preview().canvas()->picture().toImage();
  if (img.isNull()) return -1;
  return qGray(img.pixel(static_cast<int>(fx * (img.width() - 1)), img.height() / 2));
}

QColor colour_at(const ViewFixture& v, double fx, double fy) {
  const QImage img = v->preview().canvas()->picture().toImage();
  if (img.isNull()) return QColor();
  return img.pixelColor(static_cast<int>(fx * (img.width() - 1)), static_cast<int>(fy * (img.height() - 1)));
}

// The picture drawn now is of src, finished.
bool shows(ViewFixture& v, const fs::path& src) {
  return ViewFixture::wait_for([&] {
    return v->controller().selected_index() && v->controller().files().at(*v->controller().selected_index()) == src &&
           v.wait_drawn() && v->preview().canvas()->picture().toImage().width() > 0;
  });
}

TEST(DisplayRangeKeys, WithoutTheKeyASixteenBitPngShowsAsTodayAndAThenLocksWithShiftA) {
  ViewFixture v(1);
  const fs::path first = add_camera_png(v, 1000, 3000);
  ASSERT_TRUE(v.refresh(true));
  ASSERT_TRUE(shows(v, first));
  // No DISPLAY_RANGE: the 16-bit type's scale, so the data is near black.
  EXPECT_LT(drawn_grey(v, 0.5), 16);
  EXPECT_FALSE(follow_line(v).contains("range"));

  auto tile_grey = [&] {
    const std::vector<QLabel*> tiles = v.tile_pictures();
    const QImage img = tiles.empty() ? QImage() : tiles.front()->pixmap().toImage();
    return img.isNull() ? -1 : qGray(img.pixel(img.width() / 2, img.height() / 2));
  };
  ASSERT_TRUE(ViewFixture::wait_for([&] { return v.all_thumbs_shown(); }));
  EXPECT_LT(tile_grey(), 16);

  QTest::keyClick(v.app(), Qt::Key_A);
  ASSERT_TRUE(ViewFixture::wait_for([&] { return std::abs(drawn_grey(v, 0.5) - 128) < 12; }));
  ASSERT_TRUE(ViewFixture::wait_for([&] { return follow_line(v).contains("(auto)"); }));
  // The tile shown already follows the range too.
  EXPECT_TRUE(ViewFixture::wait_for([&] { return std::abs(tile_grey() - 128) < 16; })) << tile_grey();
  EXPECT_TRUE(follow_line(v).contains(QString("range 1") + QChar(0x2009) + "0")) << follow_line(v).toStdString();

  // Locked: the next picture, brighter data, goes through the first one's
  // range and shows brighter; with A each would be mid-grey.
  QTest::keyClick(v.app(), Qt::Key_A, Qt::ShiftModifier);
  ASSERT_TRUE(ViewFixture::wait_for([&] { return follow_line(v).contains("(locked)"); }));
  const fs::path brighter = add_camera_png(v, 2000, 4000);
  ASSERT_TRUE(v.refresh(true));
  ASSERT_TRUE(shows(v, brighter));
  ASSERT_TRUE(ViewFixture::wait_for([&] { return drawn_grey(v, 0.5) > 240; }));
  EXPECT_TRUE(follow_line(v).contains("(locked)"));

  QTest::keyClick(v.app(), Qt::Key_A);
  ASSERT_TRUE(ViewFixture::wait_for([&] { return std::abs(drawn_grey(v, 0.5) - 128) < 12; }));
  EXPECT_TRUE(follow_line(v).contains("(auto)"));
}

TEST(DisplayRangeKeys, HShowsTheSourcesStatisticsAndCMarksItsClippedPixels) {
  ViewFixture v(0, Record{{"DISPLAY_RANGE", "auto"}, {"SATURATION_LEVEL", 65535}});
  const fs::path src = add_camera_png(v, 1000, 3000);
  ASSERT_TRUE(v.refresh(true));
  ASSERT_TRUE(shows(v, src));
  HistogramOverlay* histogram = v->preview().histogram();
  EXPECT_FALSE(histogram->isVisible());

  QTest::keyClick(v.app(), Qt::Key_H);
  ASSERT_TRUE(ViewFixture::wait_for([&] { return histogram->isVisible() && histogram->info(); }));
  // The source's data, not the 8-bit drawing: 0 and 65535 from the blocks.
  EXPECT_EQ(histogram->info()->min, 0);
  EXPECT_EQ(histogram->info()->max, 65535);
  EXPECT_TRUE(histogram->numbers_text().startsWith("min 0  max 65" + QString(QChar(0x2009)) + "535"))
      << histogram->numbers_text().toStdString();
  QTest::keyClick(v.app(), Qt::Key_H);
  EXPECT_FALSE(histogram->isVisible());

  // The drawing carries the overlay's colours where the blocks are, and
  // the picture's own greys elsewhere; C again takes them away.
  const QColor white(255, 255, 255);
  EXPECT_TRUE(test::close_colour(colour_at(v, 0.02, 0.02), white, 8));
  QTest::keyClick(v.app(), Qt::Key_C);
  ASSERT_TRUE(
      ViewFixture::wait_for([&] { return test::close_colour(colour_at(v, 0.02, 0.02), QColor(kClipHighColour), 8); }));
  EXPECT_TRUE(test::close_colour(colour_at(v, 0.98, 0.02), QColor(kClipLowColour), 8));
  EXPECT_LT(std::abs(qGray(colour_at(v, 0.5, 0.5).rgb()) - 128), 16);
  QTest::keyClick(v.app(), Qt::Key_C);
  ASSERT_TRUE(ViewFixture::wait_for([&] { return test::close_colour(colour_at(v, 0.02, 0.02), white, 8); }));
}

// A 16-bit PNG through DISPLAY_RANGE, and a TIFF through its own range
// without any key.
TEST(DisplayRangeKeys, AZoomBeyondTheRenditionKeepsTheRange) {
  struct Case {
    const char* suffix;
    Record settings;
  };
  const Case cases[] = {
      {".png", Record{{"DISPLAY_RANGE", "auto"}}},
      {".tif", Record{{"EXTRA_EXTENSIONS", Record::array({".tif"})}}},
  };
  for (const Case& c : cases) {
    ViewFixture v(0, c.settings);
    // Larger than its preview: the zoom draws from the source.
    const fs::path src = add_camera_png(v, 1000, 3000, false, 3000, 2000, c.suffix);
    ASSERT_TRUE(v.refresh(true)) << c.suffix;
    ASSERT_TRUE(shows(v, src)) << c.suffix;
    v->preview().on_zoom(+30);
    ASSERT_TRUE(ViewFixture::wait_for([&] { return v->preview().zoom() > 3 && v.wait_drawn(); })) << c.suffix;
    // The middle of the ramp, mid-grey through the range, not the type's
    // near-black scale.
    EXPECT_NEAR(drawn_grey(v, 0.5), 128, 16) << c.suffix;
    take_extra_suffixes({});
  }
}

TEST(DisplayRangeKeys, ClippingMarksAnEightBitPictureAt255AndAt0) {
  ViewFixture v(0);
  const fs::path src = add_camera_png(v, 50, 200, true);
  ASSERT_TRUE(v.refresh(true));
  ASSERT_TRUE(shows(v, src));
  QTest::keyClick(v.app(), Qt::Key_C);
  ASSERT_TRUE(
      ViewFixture::wait_for([&] { return test::close_colour(colour_at(v, 0.02, 0.02), QColor(kClipHighColour), 8); }));
  EXPECT_TRUE(test::close_colour(colour_at(v, 0.98, 0.02), QColor(kClipLowColour), 8));
  // No range for 8 bits: the picture's own grey, no range in the status line.
  EXPECT_NEAR(qGray(colour_at(v, 0.5, 0.5).rgb()), 125, 8);
  EXPECT_FALSE(follow_line(v).contains("range"));
}

}  // namespace
}  // namespace orvante
