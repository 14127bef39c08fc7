// The decoded source behind a zoomed preview: the decoder's shrink level, the
// upright picture, the drawing of a part of it, and the one picture held.
// libvips (through GLib) before Qt: Qt's "signals" macro breaks GLib's headers.
#include "pipeline/image_test_support.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "pipeline/image_decode.hpp"
#include "pipeline/sharp_source.hpp"
#include "support/fifo_swap.hpp"

namespace orvante {
namespace {

using test::fixture;

// What the zoom decodes, each from a source of its own that wants only src:
// every pixel of it, or the whole level of it that a view drawn at `drawn`
// takes. Throws the zoom's reason where it gives up, unless `error` takes it.
SharpPictureRef decoded(const fs::path& src, std::optional<SizePair> drawn, std::string* error,
                        BeforeSharpPixels seam) {
  SharpSource source;
  source.set_before_pixels(std::move(seam));
  (void)source.want(src);
  std::string why;
  SharpPictureRef picture = drawn ? source.picture_for(src, *drawn, {}, &why) : source.every_pixel_of(src, &why);
  if (!picture && !error) throw std::runtime_error("not decoded: " + why);
  if (error) *error = why;
  return picture;
}
SharpPictureRef every_pixel(const fs::path& src, std::string* error = nullptr) {
  return decoded(src, std::nullopt, error, {});
}
SharpPictureRef whole_level(const fs::path& src, SizePair drawn, std::string* error = nullptr,
                            BeforeSharpPixels seam = {}) {
  return decoded(src, drawn, error, std::move(seam));
}

TEST(SharpShrink, TheLargestFactorThatStillHoldsTheDrawnSize) {
  struct {
    SizePair full, drawn;
    int expected;
  } cases[] = {
      {{6000, 4000}, {5600, 3733}, 1},  // zoom 5.0 in a 1120 x 800 view
      {{6000, 4000}, {3001, 100}, 1},  {{6000, 4000}, {3000, 2000}, 2},
      {{6000, 4000}, {2800, 1866}, 2}, {{6000, 4000}, {1232, 821}, 4},  // zoom 1.1
      {{6000, 4000}, {750, 500}, 8},   {{6000, 4000}, {751, 500}, 4},
      {{6001, 4001}, {751, 501}, 8},  // a shrunk side is rounded up
      {{100, 80}, {500, 400}, 1},     // enlarged beyond the source
  };
  for (auto c : cases) EXPECT_EQ(sharp_shrink_for(c.full, c.drawn), c.expected) << c.drawn.w << " x " << c.drawn.h;
}

TEST(SharpDecode, IsUprightByExifLikeTheRenditionAndShrunkAtTheLevelAsked) {
  test::TempDir d;
  const fs::path turned = d / "orientation-6.jpg";
  test::write_test_jpeg(turned, 400, 200, 6);
  EXPECT_EQ(source_upright_size(turned), (SizePair{200, 400}));
  EXPECT_EQ(sharp_size(*every_pixel(turned)), (SizePair{200, 400}));
  EXPECT_EQ(sharp_size(*whole_level(turned, {100, 200})), (SizePair{100, 200}));
  EXPECT_EQ(sharp_shrink(*whole_level(turned, {50, 100})), 4);

  // The same pixels as the rendition path gives at full size.
  QImage sharp = draw_sharp_region(*every_pixel(turned), {200, 400}, {0, 0, 200, 400});
  vips::VImage rendition = decode_rendition(turned, {200, 400});
  for (auto [x, y] : {std::pair{20, 30}, std::pair{180, 30}, std::pair{20, 370}, std::pair{180, 370}}) {
    std::vector<double> want = test::colour_at(rendition, x, y, 0);
    QColor got = sharp.pixelColor(x, y);
    EXPECT_NEAR(got.red(), want[0], 3) << x << "," << y;
    EXPECT_NEAR(got.green(), want[1], 3) << x << "," << y;
  }

  // PNG has no cheaper level: always whole.
  const fs::path png = d / "whole.png";
  vips::VImage::black(300, 200, vips::VImage::option()->set("bands", 3)).pngsave(png.string().c_str());
  EXPECT_EQ(sharp_size(*whole_level(png, {75, 50})), (SizePair{300, 200}));
}

// Every pixel its own value, losslessly stored.
fs::path write_noise_png(const test::TempDir& d, int w, int h, int block = 1) {
  vips::VImage noise =
      vips::VImage::gaussnoise(w / block, h / block, vips::VImage::option()->set("sigma", 60.0)->set("mean", 128.0));
  vips::VImage rgb = vips::VImage::bandjoin({noise, 255 - noise, noise * 0.5}).cast(VIPS_FORMAT_UCHAR);
  if (block > 1) rgb = rgb.zoom(block, block);
  rgb = rgb.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  fs::path p = d / ("noise-" + std::to_string(block) + ".png");
  rgb.pngsave(p.string().c_str());
  return p;
}

TEST(SharpRegion, DrawsExactlyThePartAskedForAtTheDrawnScale) {
  test::TempDir d;
  vips::VImage source_pixels;
  {
    const fs::path p = write_noise_png(d, 64, 48);
    SharpPictureRef pic = every_pixel(p);
    QImage whole = draw_sharp_region(*pic, {64, 48}, {0, 0, 64, 48});
    // At the source's own scale: the source's pixels, shifted by the part's corner.
    QImage part = draw_sharp_region(*pic, {64, 48}, {10, 5, 20, 12});
    ASSERT_EQ(part.size(), QSize(20, 12));
    int differing = 0;
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 20; ++x) differing += part.pixel(x, y) != whole.pixel(x + 10, y + 5);
    EXPECT_EQ(differing, 0);
    // Twice the size: each source pixel covers two by two drawn ones.
    QImage twice = draw_sharp_region(*pic, {128, 96}, {20, 10, 40, 30});
    ASSERT_EQ(twice.size(), QSize(40, 30));
    double error = 0;
    for (int y = 0; y < 30; y += 2)
      for (int x = 0; x < 40; x += 2) {
        QColor drawn = twice.pixelColor(x, y), src = whole.pixelColor(10 + x / 2, 5 + y / 2);
        error += std::abs(drawn.green() - src.green());
      }
    // Bicubic between neighbours a quarter pixel off: close, not equal.
    EXPECT_LT(error / (15 * 20), 40.0);
  }
  {
    // A quarter of the size over blocks of 4 x 4: each drawn pixel is its block.
    const fs::path p = write_noise_png(d, 256, 192, 4);
    SharpPictureRef pic = every_pixel(p);
    QImage full = draw_sharp_region(*pic, {256, 192}, {0, 0, 256, 192});
    QImage quarter = draw_sharp_region(*pic, {64, 48}, {8, 4, 32, 24});
    int far_off = 0;
    for (int y = 1; y < 23; ++y)
      for (int x = 1; x < 31; ++x)
        far_off += std::abs(quarter.pixelColor(x, y).green() - full.pixelColor((8 + x) * 4, (4 + y) * 4).green()) > 6;
    EXPECT_EQ(far_off, 0);
  }
}

// The whole picture drawn as the drawing was first made: boxed down by a
// whole factor below half the size, a four-byte copy of it in memory, Qt's
// bilinear pass over that copy.
QImage drawn_from_four_byte_copy(const vips::VImage& picture, SizePair drawn) {
  const double fx = static_cast<double>(drawn.w) / picture.width(),
               fy = static_cast<double>(drawn.h) / picture.height();
  const int kx = fx < 0.5 ? static_cast<int>(1.0 / fx) : 1, ky = fy < 0.5 ? static_cast<int>(1.0 / fy) : 1;
  vips::VImage piece = picture.extract_area(0, 0, picture.width() / kx * kx, picture.height() / ky * ky);
  if (kx > 1 || ky > 1) piece = piece.shrink(kx, ky);
  piece = to_rgb8(piece).bandjoin_const({255.0}).copy_memory();
  const QImage source(static_cast<const uchar*>(piece.data()), piece.width(), piece.height(),
                      static_cast<qsizetype>(piece.width()) * 4, QImage::Format_RGBX8888);
  QImage out(drawn.w, drawn.h, QImage::Format_RGB32);
  out.fill(Qt::black);
  QPainter painter(&out);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setTransform(QTransform(fx * kx, 0, 0, fy * ky, 0, 0));
  painter.drawImage(QPointF(0, 0), source);
  return out;
}

// The drawing reads three-byte pixels where they lie, rows of an odd length
// included, and gives every pixel the four-byte copy gave, at any scale and
// depth.
TEST(SharpRegion, ReadsThePicturesOwnPixelsToTheSameDrawing) {
  test::TempDir d;
  const fs::path eight = write_noise_png(d, 61, 47);  // rows of 183 bytes
  const fs::path sixteen = d / "noise-16.png";
  vips::VImage::new_from_file(eight.string().c_str())
      .cast(VIPS_FORMAT_USHORT)
      .linear(257.0, 0.0)
      .cast(VIPS_FORMAT_USHORT)
      .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16))
      .pngsave(sixteen.string().c_str());
  const SizePair sizes[] = {
      {61, 47},    // its own size
      {57, 44},    // a little smaller, as zoom 5.0 of a 6000 pixel wide picture
      {37, 29},    // just above half
      {140, 108},  // enlarged
      {100, 30},   // wider, lower
      {20, 15},    // boxed down by 3 first
  };
  for (const fs::path& src : {eight, sixteen}) {
    SharpPictureRef pic = every_pixel(src);
    const vips::VImage picture = vips::VImage::new_from_file(src.string().c_str());
    for (const SizePair drawn : sizes) {
      SCOPED_TRACE(testing::Message() << src.filename().string() << " drawn " << drawn.w << " x " << drawn.h);
      const QImage ours = draw_sharp_region(*pic, drawn, {0, 0, drawn.w, drawn.h});
      const QImage copied = drawn_from_four_byte_copy(picture, drawn);
      ASSERT_EQ(ours.size(), copied.size());
      int differing = 0;
      for (int y = 0; y < ours.height(); ++y)
        for (int x = 0; x < ours.width(); ++x) differing += ours.pixel(x, y) != copied.pixel(x, y);
      EXPECT_EQ(differing, 0);
    }
  }
}

TEST(SharpSourceHolding, KeepsOnePictureOfTheWantedSourceAndDecodesOnlyForMoreDetail) {
  test::TempDir d;
  const fs::path a = d / "a.jpg", b = d / "b.jpg";
  test::write_test_jpeg(a, 1600, 1200);
  test::write_test_jpeg(b, 1600, 1200);
  const SizePair rendition{320, 240};
  SharpSource s;
  std::string error;
  EXPECT_FALSE(s.want(a));
  // 400 x 300 needs the level of 4.
  SharpPictureRef first = s.picture_for(a, {400, 300}, rendition, &error);
  ASSERT_TRUE(first) << error;
  EXPECT_EQ(sharp_size(*first), (SizePair{400, 300}));
  EXPECT_EQ(s.held_bytes(), 400LL * 300 * 3);
  EXPECT_EQ(s.decodes(), 1);
  // Less or the same detail: from memory.
  EXPECT_EQ(s.picture_for(a, {380, 285}, rendition, &error), first);
  EXPECT_EQ(s.decodes(), 1);
  // More: the finer level replaces it.
  SharpPictureRef finer = s.picture_for(a, {900, 675}, rendition, &error);
  ASSERT_TRUE(finer);
  EXPECT_EQ(sharp_shrink(*finer), 1);
  EXPECT_EQ(s.decodes(), 2);
  EXPECT_EQ(s.held_bytes(), 1600LL * 1200 * 3);
  EXPECT_EQ(s.picture_for(a, {400, 300}, rendition, &error), finer);
  EXPECT_EQ(s.decodes(), 2);
  // Saved again under the same name: the new content is decoded.
  test::write_test_jpeg(a, 1600, 1200);
  fs::last_write_time(a, fs::last_write_time(a) + std::chrono::seconds(5));
  EXPECT_NE(s.picture_for(a, {400, 300}, rendition, &error), finer);
  EXPECT_EQ(s.decodes(), 3);

  // The selection moves: the picture goes at once, and one of a source no
  // longer wanted is neither made nor kept.
  SharpPictureRef let_go = s.want(b);
  EXPECT_TRUE(let_go);
  EXPECT_EQ(s.held_bytes(), 0);
  EXPECT_FALSE(s.picture_for(a, {900, 675}, rendition, &error));
  EXPECT_EQ(s.decodes(), 3);
  // A source with no more pixels than its rendition: the rendition serves.
  EXPECT_FALSE(s.picture_for(b, {3200, 2400}, {1600, 1200}, &error));
  EXPECT_EQ(s.decodes(), 3);
  EXPECT_FALSE(s.release());
  EXPECT_EQ(s.held_bytes(), 0);

  // A source gone since its rendition was made: nothing, with the reason.
  EXPECT_FALSE(s.want(d / "gone.jpg"));
  error.clear();
  EXPECT_FALSE(s.picture_for(d / "gone.jpg", {900, 675}, rendition, &error));
  EXPECT_FALSE(error.empty());
}

// The largest difference of two drawings of the same size, in any channel.
int max_difference(const QImage& a, const QImage& b) {
  int most = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
      most =
          std::max({most, std::abs(p.red() - q.red()), std::abs(p.green() - q.green()), std::abs(p.blue() - q.blue())});
    }
  return most;
}

// The first view of a picture decodes only the area under it, turned by
// whatever EXIF orientation the file has, and draws what the whole decode
// would; a view beyond that area brings the whole level, which then serves
// every view and the pixel values.
TEST(SharpSourceArea, TheFirstViewDecodesOnlyItsAreaAndDrawsAsTheWholeDecode) {
  test::TempDir d;
  const SizePair rendition{240, 180};
  struct View {
    SizePair drawn;
    PixelRect region;
    int shrink;
  } views[] = {
      {{1200, 900}, {700, 130, 300, 200}, 1},     // the source's own scale, off centre
      {{2400, 1800}, {1500, 1400, 320, 240}, 1},  // enlarged, near the far corner
      {{600, 450}, {37, 301, 250, 149}, 2},       // at the level of 2, to the bottom edge
  };
  for (int orientation = 1; orientation <= 8; ++orientation) {
    // Stored 900 x 1200 when turned: upright always 1200 x 900.
    const bool swapped = orientation >= 5;
    const fs::path src = d / (std::to_string(orientation) + ".jpg");
    test::write_test_jpeg(src, swapped ? 900 : 1200, swapped ? 1200 : 900, orientation);
    for (const View& v : views) {
      SCOPED_TRACE(testing::Message() << "orientation " << orientation << ", drawn " << v.drawn.w);
      SharpSource s;
      (void)s.want(src);
      std::string error;
      SharpPictureRef first = s.picture_for(src, v.drawn, rendition, &error, v.region);
      ASSERT_TRUE(first) << error;
      EXPECT_EQ(sharp_shrink(*first), v.shrink);
      EXPECT_EQ(sharp_size(*first), (SizePair{1200 / v.shrink, 900 / v.shrink}));
      const long long whole = 1200LL / v.shrink * (900 / v.shrink) * 3;
      EXPECT_LT(s.held_bytes(), whole / 2);
      const QImage from_area = draw_sharp_region(*first, v.drawn, v.region);
      const QImage from_whole = draw_sharp_region(*whole_level(src, v.drawn), v.drawn, v.region);
      ASSERT_EQ(from_area.size(), from_whole.size());
      EXPECT_LE(max_difference(from_area, from_whole), 2);
      EXPECT_EQ(s.decodes(), 1);
      // Inside the area: from memory.
      const PixelRect inside{v.region.x + 10, v.region.y + 10, v.region.w - 20, v.region.h - 20};
      EXPECT_EQ(s.picture_for(src, v.drawn, rendition, &error, inside), first);
      // Beyond it: the whole level, once.
      SharpPictureRef whole_level = s.picture_for(src, v.drawn, rendition, &error, {0, 0, 200, 150});
      ASSERT_TRUE(whole_level) << error;
      EXPECT_EQ(s.decodes(), 2);
      EXPECT_EQ(s.held_bytes(), whole);
      EXPECT_EQ(s.picture_for(src, v.drawn, rendition, &error, v.region), whole_level);
      EXPECT_EQ(s.decodes(), 2);
    }
  }
}

TEST(SharpSourceArea, ThePixelValuesNeverComeFromAnArea) {
  test::TempDir d;
  const fs::path src = d / "photo.jpg";
  test::write_test_jpeg(src, 1200, 900);
  SharpSource s;
  (void)s.want(src);
  std::string error;
  SharpPictureRef area = s.picture_for(src, {1200, 900}, {240, 180}, &error, {500, 400, 200, 100});
  ASSERT_TRUE(area) << error;
  EXPECT_FALSE(sharp_pixel(*area, 5, 5)) << "outside the area decoded";
  const std::optional<SharpPixel> inside = sharp_pixel(*area, 600, 450);
  ASSERT_TRUE(inside);
  SharpPictureRef every = s.every_pixel_of(src, &error);
  ASSERT_TRUE(every) << error;
  EXPECT_NE(every, area);
  EXPECT_EQ(s.held_bytes(), 1200LL * 900 * 3);
  EXPECT_TRUE(sharp_pixel(*every, 5, 5));
  EXPECT_EQ(sharp_pixel(*every, 600, 450)->values, inside->values);
}

TEST(SharpSourceHolding, TheValuesAndTheZoomShareOnePictureOfEveryPixelAtTheSourcesOwnDepth) {
  test::TempDir d;
  const fs::path a = d / "a.jpg";
  test::write_test_jpeg(a, 1600, 1200);
  SharpSource s;
  std::string error;
  (void)s.want(a);
  SharpPictureRef coarse = s.picture_for(a, {400, 300}, {320, 240}, &error);
  ASSERT_TRUE(coarse) << error;
  // A shrunk decode holds no source pixels to read.
  EXPECT_FALSE(sharp_pixel(*coarse, 10, 10));
  SharpPictureRef every = s.every_pixel_of(a, &error);
  ASSERT_TRUE(every) << error;
  EXPECT_EQ(sharp_size(*every), (SizePair{1600, 1200}));
  EXPECT_EQ(s.decodes(), 2);
  EXPECT_EQ(s.held_bytes(), 1600LL * 1200 * 3);  // the coarse one let go
  // The zoom draws from it: no decode more, and none for the values again.
  EXPECT_EQ(s.picture_for(a, {900, 675}, {320, 240}, &error), every);
  EXPECT_EQ(s.every_pixel_of(a, &error), every);
  EXPECT_EQ(s.decodes(), 2);

  // 16-bit samples stay 16-bit; the drawing maps them to 8 bits.
  const fs::path deep = d / "deep.png";
  vips::VImage::black(300, 200, vips::VImage::option()->set("bands", 3))
      .cast(VIPS_FORMAT_USHORT)
      .new_from_image({1000.0, 65535.0, 0.0})
      .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16))
      .pngsave(deep.string().c_str());
  (void)s.want(deep);
  SharpPictureRef values = s.every_pixel_of(deep, &error);
  ASSERT_TRUE(values) << error;
  EXPECT_EQ(s.held_bytes(), 300LL * 200 * 3 * 2);
  std::optional<SharpPixel> pixel = sharp_pixel(*values, 299, 199);
  ASSERT_TRUE(pixel);
  EXPECT_EQ(pixel->values, (std::vector<double>{1000, 65535, 0}));
  EXPECT_EQ(pixel->type_max, 65535);
  EXPECT_FALSE(sharp_pixel(*values, 300, 0));
  const QColor drawn = draw_sharp_region(*values, {300, 200}, {0, 0, 300, 200}).pixelColor(150, 100);
  EXPECT_EQ(drawn.green(), 255);
  EXPECT_LE(drawn.red(), 5);

  // Every pixel of a picture beyond the budget is refused from its header.
  (void)s.want(fixture("cut-short-rgba16-20000.png"));
  error.clear();
  EXPECT_FALSE(s.every_pixel_of(fixture("cut-short-rgba16-20000.png"), &error));
  EXPECT_NE(error.find("needs"), std::string::npos) << error;
  EXPECT_EQ(s.held_bytes(), 0);
}

// A JPEG of w x h whose one EXIF block says orientation 6 as a signed
// SHORT: a form libexif takes and the orientation reader of the renditions
// may not, so that the zoom shows whose reading it follows.
fs::path write_signed_orientation_jpeg(const fs::path& p, int w, int h) {
  test::write_test_jpeg(p, w, h);
  const std::string tiff = std::string("MM\0\x2a\0\0\0\x08\0\x01", 10) +
                           std::string("\x01\x12\0\x08\0\0\0\x01\0\x06\0\0", 12) + std::string(4, '\0');
  const std::string payload = std::string("Exif\0\0", 6) + tiff;
  const std::string app1 =
      std::string("\xff\xe1") + char((payload.size() + 2) >> 8) + char((payload.size() + 2) & 0xFF) + payload;
  const std::string jpeg = test::read_file(p);
  test::write_file(p, jpeg.substr(0, 2) + app1 + jpeg.substr(2));
  return p;
}

// The zoom decodes through the rendition's guarded open: the same EXIF
// reading (the decoder never sees the block) and the same refusals.
TEST(SharpGuards, TheZoomIsUprightAsTheRenditionWhateverItsExif) {
  test::TempDir d;
  const std::vector<fs::path> sources = {fixture("exif-orientation-6.jpg"), fixture("exif-self-pointing.jpg"),
                                         fixture("exif-damaged.jpg"), fixture("exif-orientation-9.jpg"),
                                         write_signed_orientation_jpeg(d / "signed-orientation.jpg", 60, 30)};
  for (const fs::path& src : sources) {
    const vips::VImage rendition = decode_rendition(src, {MAX_SIDE, MAX_SIDE});
    const SizePair upright{rendition.width(), rendition.height()};
    EXPECT_EQ(source_upright_size(src), upright) << src.filename();
    EXPECT_EQ(sharp_size(*every_pixel(src)), upright) << src.filename();
  }
}

TEST(SharpGuards, TheZoomRefusesFromTheHeaderWhatTheRenditionRefuses) {
  struct {
    const char* name;
    const char* lead;  // the refusal's text up to its numbers
  } cases[] = {
      {"huge-progressive-20000.jpg", "progressive JPEG of 20000 x 20000 pixels needs "},
      {"huge-declared-64250.jpg", "image too large: "},
  };
  auto refusal = [](auto decode) -> std::string {
    try {
      decode();
    } catch (const DecodeError& e) {
      return e.what();
    } catch (const std::exception& e) {
      return std::string("not refused from the header: ") + e.what();
    }
    return "decoded";
  };
  // The zoom's reason, or what it made of a refusal it did not give.
  auto zoom_refusal = [](const SharpPictureRef& picture, const std::string& error) -> std::string {
    return picture ? "decoded" : error;
  };
  for (auto c : cases) {
    const fs::path src = fixture(c.name);
    EXPECT_EQ(refusal([&] { decode_rendition(src, {200, 160}); }).rfind(c.lead, 0), 0u) << c.name;
    std::string error;
    SharpPictureRef whole = every_pixel(src, &error);
    EXPECT_EQ(zoom_refusal(whole, error).rfind(c.lead, 0), 0u) << c.name << " at every pixel: " << error;
    // A view small enough for the decoder's smallest level, 1/8.
    SharpPictureRef eighth = whole_level(src, {1, 1}, &error);
    EXPECT_EQ(zoom_refusal(eighth, error).rfind(c.lead, 0), 0u) << c.name << " at 1/8: " << error;
  }
}

TEST(SharpGuards, AFifoSwappedInMidDecodeIsNeverOpened) {
#ifdef _WIN32
  GTEST_SKIP() << test::kNoFifos;
#endif
  test::TempDir d;
  const fs::path src = d / "swapped.jpg";
  test::write_test_jpeg(src, 800, 600);
  test::FifoSwap swap;
  auto decoded = std::async(std::launch::async, [&] {
    return sharp_size(*whole_level(src, {400, 300}, nullptr, swap.seam()));
  });
  // Bounded: a reader caught in the FIFO's open never returns by itself.
  const bool done = decoded.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  if (!done) swap.release();
  EXPECT_TRUE(done);
  // The picture opened, not what came under its name afterwards.
  if (done) {
    EXPECT_EQ(decoded.get(), (SizePair{400, 300}));
  }
}

}  // namespace
}  // namespace orvante
