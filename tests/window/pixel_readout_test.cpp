// The source's own values under the pointer: the pixel the drawing shows
// there at the fit, zoomed and panned, and turned by EXIF; every band in the
// file's units, SAT at the saturation level, and the text following a new
// picture that comes under a pointer standing still.
// libvips (through GLib) first: Qt's "signals" macro breaks GLib's headers.
#include <vips/vips8>

#include <gtest/gtest.h>
#include <QBuffer>
#include <QMouseEvent>
#include <QStringList>
#include <QTest>
#include <vector>

#include "support/exif_blocks.hpp"
#include "window/pixel_readout.hpp"
#include "window/status_line.hpp"
#include "window/view_fixture.hpp"

namespace orvante {
namespace {

using test::ViewFixture;

// 40 x 30, 16-bit RGB: red x * 1000 + y (+ offset), green y * 100, blue 5
// but 65535 at the top-left pixel, so that every pixel tells its place.
void write_rgb16(const fs::path& p, int offset = 0) {
  const int w = 40, h = 30;
  std::vector<unsigned short> px(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned short* at = &px[(static_cast<size_t>(y) * w + x) * 3];
      at[0] = static_cast<unsigned short>(x * 1000 + y + offset);
      at[1] = static_cast<unsigned short>(y * 100);
      at[2] = (x == 0 && y == 0) ? 65535 : 5;
    }
  vips::VImage img = vips::VImage::new_from_memory(px.data(), px.size() * 2, w, h, 3, VIPS_FORMAT_USHORT)
                         .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16));
  // Through a rename, as an instrument saves: the folder's watch sees it whole.
  const fs::path part = p.string() + ".part";
  img.pngsave(part.string().c_str(), vips::VImage::option()->set("format", "png"));
  fs::rename(part, p);
}

// Stored 40 x 30 at 8 bits, red 6 * column, green 8 * row, blue 7, with an
// EXIF orientation of 6: it shows 30 x 40, turned a quarter clockwise.
void write_turned_rgb8(const fs::path& p) {
  QImage img(40, 30, QImage::Format_RGB888);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) img.setPixelColor(x, y, QColor(6 * x, 8 * y, 7));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  img.save(&buffer, "PNG");
  const std::string png(bytes.constData(), static_cast<size_t>(bytes.size()));
  test::write_file(p, test::with_png_exif(png, test::orientation_tiff(true, 3, 6), test::ExifPlace::usual));
}

// A window with a preview view of exactly 500 x 300 over the pictures
// written by `write`, the newest drawn and its values there.
struct ReadoutView {
  explicit ReadoutView(void (*write)(const fs::path&), Record extra = Record::object()) : v(0, quiet(extra)) {
    write(v.watch / "a.png");
    v->resize(900, 600);
    canvas()->setFixedSize(500, 300);
    v.refresh(true);
  }
  // Only the test's own refreshes: a change notification's refresh would
  // select the newest again, fitted, in the middle of a case.
  static Record quiet(Record extra) {
    extra["WATCH_NOTIFY"] = false;
    return extra;
  }
  PreviewCanvas* canvas() const { return v->preview().canvas(); }
  // Drawn, and the values there once the pointer has come over the view.
  bool ready() {
    if (!v.wait_drawn()) return false;
    point({250, 150});
    return ViewFixture::wait_for([&] { return v->preview().value_source() != nullptr; });
  }
  // The pointer moved to p, buttons up; the status line's text then.
  QString point(QPoint p) {
    QMouseEvent e(QEvent::MouseMove, QPointF(p), canvas()->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::NoButton,
                  Qt::NoModifier);
    QApplication::sendEvent(canvas(), &e);
    return shown();
  }
  QString shown() const {
    QLabel* label = v->parts().status_line->readout_label;
    return label->isVisibleTo(v->parts().status_line) ? label->text() : QString();
  }
  void zoom_to(double z) {
    while (v->preview().zoom() < z - 0.001) v->preview().on_zoom(+1);
  }
  ViewFixture v;
};

struct PointCase {
  QPoint pointer;
  const char* expected;
};

void expect_cases(ReadoutView& rv, const std::vector<PointCase>& cases) {
  for (const PointCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "pointer " << c.pointer.x() << ", " << c.pointer.y());
    EXPECT_EQ(rv.point(c.pointer).toStdString(), c.expected);
    EXPECT_EQ(rv.v->preview().readout().toStdString(), c.expected);
  }
}

TEST(ReadoutText, IntegersAsTheyAreFloatsToSixDigitsAndSatAtTheLevel) {
  struct {
    SharpPixel pixel;
    std::optional<double> level;
    const char* expected;
  } cases[] = {
      {{{255, 254, 0}, true, 255}, std::nullopt, "x 3 y 4: 255 SAT, 254, 0"},
      {{{4095, 4094}, true, 65535}, 4095.0, "x 3 y 4: 4095 SAT, 4094"},
      // Floating point: no type maximum, SAT only from the level.
      {{{0.1234567, 1e-7, 2.5}, false, 0}, std::nullopt, "x 3 y 4: 0.123457, 1e-07, 2.5"},
      {{{1.0, 0.99}, false, 0}, 1.0, "x 3 y 4: 1 SAT, 0.99"},
  };
  for (const auto& c : cases) EXPECT_EQ(readout_text(3, 4, c.pixel, c.level).toStdString(), c.expected);
}

TEST(PixelReadout, SixteenBitValuesOfThePixelUnderThePointerAtTheFitAndZoomedWithPan) {
  ReadoutView rv(+[](const fs::path& p) { write_rgb16(p); });
  // Nobody points at the picture: no decode for its values.
  ASSERT_TRUE(rv.v.wait_drawn());
  // Past every task the preview worker has, the last-ranked included.
  auto done = std::make_shared<std::atomic<bool>>(false);
  rv.v->loader().run_on_preview_worker_last([done] { done->store(true); });
  ASSERT_TRUE(ViewFixture::wait_for([&] { return done->load(); }));
  EXPECT_EQ(rv.v->preview().value_source(), nullptr);
  ASSERT_TRUE(rv.ready()) << rv.v.harness->log_text();
  // 40 x 30 fitted into 500 x 300: ten view pixels a source pixel, from x 50.
  expect_cases(rv, {
                       {{20, 100}, ""},  // beside the picture
                       {{55, 5}, "x 0 y 0: 0, 0, 65535 SAT"},
                       {{59, 9}, "x 0 y 0: 0, 0, 65535 SAT"},
                       {{60, 10}, "x 1 y 1: 1001, 100, 5"},
                       {{175, 64}, "x 12 y 6: 12006, 600, 5"},
                       {{449, 299}, "x 39 y 29: 39029, 2900, 5"},
                       {{450, 150}, ""},
                   });

  // Zoom 2: twenty view pixels a source pixel; the drag moves the picture
  // 30 right and 20 up, its corner to -120, -170.
  rv.zoom_to(2.0);
  ASSERT_TRUE(rv.v.wait_drawn());
  test::send_drag(rv.canvas(), {100, 100}, {130, 80});
  ASSERT_EQ(rv.v->preview().pan(), std::make_pair(30, -20));
  ASSERT_TRUE(rv.v.wait_drawn());
  expect_cases(rv, {
                       {{0, 0}, "x 6 y 8: 6008, 800, 5"},
                       {{250, 150}, "x 18 y 16: 18016, 1600, 5"},
                       {{499, 299}, "x 30 y 23: 30023, 2300, 5"},
                   });
  // The values come from the source at its own depth, not from the drawing;
  // the enlarged drawing and the values share one decode.
  EXPECT_EQ(sharp_size(*rv.v->preview().value_source()), (SizePair{40, 30}));
  EXPECT_EQ(rv.v->preview().sharp_source().decodes(), 1);

  // The pointer leaves the view: no values.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(rv.canvas(), &leave);
  EXPECT_EQ(rv.shown(), QString());
}

// Pictures fitted into the view, pointer position -> text.
struct FitCase {
  const char* name;
  void (*write)(const fs::path&);
  Record settings;
  std::vector<PointCase> points;
};

class PixelReadoutAtTheFit : public ::testing::TestWithParam<FitCase> {};

TEST_P(PixelReadoutAtTheFit, ReadsThePixelTheDrawingShowsUnderThePointer) {
  ReadoutView rv(GetParam().write, GetParam().settings);
  ASSERT_TRUE(rv.ready()) << rv.v.harness->log_text();
  expect_cases(rv, GetParam().points);
}

INSTANTIATE_TEST_SUITE_P(Pictures, PixelReadoutAtTheFit,
                         ::testing::Values(
                             // Upright 30 x 40, fitted at 7.5 view pixels a source pixel from x
                             // 137: upright x, y is stored column y, row 29 - x.
                             FitCase{"eight_bit_turned_by_exif",
                                     write_turned_rgb8,
                                     Record::object(),
                                     {{{100, 100}, ""},
                                      {{137, 0}, "x 0 y 0: 0, 232, 7"},
                                      {{212, 100}, "x 10 y 13: 78, 152, 7"},
                                      {{361, 299}, "x 29 y 39: 234, 0, 7"}}},
                             // SATURATION_LEVEL marks every value at or above it.
                             FitCase{"sixteen_bit_saturation_level",
                                     +[](const fs::path& p) { write_rgb16(p); },
                                     Record{{"SATURATION_LEVEL", 4000}},
                                     {{{55, 5}, "x 0 y 0: 0, 0, 65535 SAT"},
                                      {{85, 5}, "x 3 y 0: 3000, 0, 5"},
                                      {{95, 5}, "x 4 y 0: 4000 SAT, 0, 5"},
                                      {{175, 64}, "x 12 y 6: 12006 SAT, 600, 5"}}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PixelReadout, ANewPictureUnderAStillPointerGivesItsOwnValuesNeverTheOldOnes) {
  ReadoutView rv(+[](const fs::path& p) { write_rgb16(p); });
  ASSERT_TRUE(rv.ready());
  const QString old_text = "x 12 y 6: 12006, 600, 5";
  ASSERT_EQ(rv.point({175, 64}), old_text);

  QStringList seen;
  QObject::connect(&rv.v->preview(), &PreviewPane::readout_changed, rv.canvas(),
                   [&] { seen << rv.v->preview().readout(); });
  write_rgb16(rv.v.watch / "b.png", 7);
  fs::last_write_time(rv.v.watch / "b.png", fs::last_write_time(rv.v.watch / "a.png") + std::chrono::seconds(5));
  ASSERT_TRUE(rv.v.refresh(true));
  const QString new_text = "x 12 y 6: 12013, 600, 5";
  ASSERT_TRUE(ViewFixture::wait_for([&] { return rv.shown() == new_text; })) << rv.shown().toStdString();
  EXPECT_FALSE(seen.contains(old_text)) << seen.join(" | ").toStdString();
  for (const QString& text : seen) EXPECT_TRUE(text.isEmpty() || text == QStringLiteral("\u2026") || text == new_text);
}

TEST(PixelReadout, APictureSavedAgainUnderItsNameGivesItsNewValues) {
  ReadoutView rv(+[](const fs::path& p) { write_rgb16(p); });
  ASSERT_TRUE(rv.ready());
  ASSERT_EQ(rv.point({175, 64}), "x 12 y 6: 12006, 600, 5");
  const fs::path a = rv.v.watch / "a.png";
  const auto before = fs::last_write_time(a);
  write_rgb16(a, 9);
  fs::last_write_time(a, before + std::chrono::seconds(5));
  ASSERT_TRUE(rv.v.refresh(true));
  ASSERT_TRUE(ViewFixture::wait_for([&] { return rv.shown() == "x 12 y 6: 12015, 600, 5"; }))
      << rv.shown().toStdString();
}

}  // namespace
}  // namespace orvante
