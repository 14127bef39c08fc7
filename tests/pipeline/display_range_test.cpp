// libvips (through GLib) first: Qt's "signals" macro breaks GLib's headers.
#include <vips/vips8>

#include "pipeline/display_range.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "pipeline/image_decode.hpp"
#include "pipeline/image_test_support.hpp"
#include "pipeline/rendition.hpp"

namespace orvante {
namespace {

using Mode = DisplayRange::Mode;

// A w x h ramp from lo to hi (left to right) in format, one band.
vips::VImage ramp(int w, int h, double lo, double hi, VipsBandFormat format) {
  vips::VImage x = vips::VImage::xyz(w, h).extract_band(0);
  return (x * ((hi - lo) / (w - 1)) + lo).cast(format).copy_memory();
}

// The same with one pixel set to value.
vips::VImage with_rect(const vips::VImage& image, int x, int y, int w, int h, double value) {
  vips::VImage out = image.copy_memory();
  out.draw_rect({value}, x, y, w, h, vips::VImage::option()->set("fill", true));
  return out;
}

vips::VImage with_pixel(const vips::VImage& image, int x, int y, double value) {
  return with_rect(image, x, y, 1, 1, value);
}

double at(const vips::VImage& image, int x, int y) { return image.getpoint(x, y)[0]; }

TEST(DisplayRange, MapsEachKindOfRangeAndData) {
  // A 12-bit camera's data (1000 .. 3000) in a 16-bit file, with a single
  // hot pixel at the type's maximum; and float data in 0.2 .. 0.4.
  const vips::VImage camera = with_pixel(ramp(201, 20, 1000, 3000, VIPS_FORMAT_USHORT), 200, 19, 65535);
  const vips::VImage floats = ramp(201, 20, 0.2, 0.4, VIPS_FORMAT_FLOAT);
  struct Case {
    const char* name;
    vips::VImage image;
    DisplayRange range;
    int x;            // of the row 0 pixel looked at
    double expected;  // its 8-bit value, within 1
  } cases[] = {
      // The hot pixel lies within the saturated share: the ramp's own ends
      // set the range, so its middle is mid-grey, not near black.
      {"auto, middle", camera, {Mode::automatic}, 100, 127.5},
      {"auto, bottom end saturated", camera, {Mode::automatic}, 0, 0},
      {"auto, top end saturated", camera, {Mode::automatic}, 200, 255},
      // The type's whole range: 2000 of 65535 is dark.
      {"full, 16 bits", camera, {Mode::full}, 100, 2000 * 255.0 / 65535},
      {"fixed, inside", camera, {Mode::fixed, 1000, 2000}, 50, 127.5},
      {"fixed, below its min", camera, {Mode::fixed, 1500, 2000}, 10, 0},
      {"fixed, above its max", camera, {Mode::fixed, 1000, 2000}, 150, 255},
      {"auto, float", floats, {Mode::automatic}, 100, 127.5},
      {"full, float is 0 .. 1", floats, {Mode::full}, 100, 0.3 * 255},
      {"fixed, float", floats, {Mode::fixed, 0.2, 0.3}, 50, 127.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const vips::VImage out = map_to_8bit(c.image, c.range).copy_memory();
    EXPECT_EQ(out.format(), VIPS_FORMAT_UCHAR);
    EXPECT_EQ(out.bands(), 1);
    EXPECT_NEAR(at(out, c.x, 0), c.expected, 1.5);
  }
}

TEST(DisplayRange, AutoIgnoresAHotPixelButNotABrightArea) {
  const vips::VImage base = ramp(200, 100, 100, 1100, VIPS_FORMAT_USHORT);
  const auto top = [](const vips::VImage& image) {
    return resolve_range({Mode::automatic}, sample_stats(image)).second;
  };
  EXPECT_EQ(top(with_pixel(base, 5, 5, 65535)), 1100);
  // 5 % of the picture at 60000 is data, not a hot pixel.
  const vips::VImage bright = with_rect(base, 0, 0, 200, 5, 60000);
  EXPECT_EQ(top(bright), 60000);
  // Flat data still gives a range with a top above its bottom.
  const auto flat = resolve_range({Mode::automatic}, sample_stats(ramp(10, 10, 7, 7, VIPS_FORMAT_USHORT)));
  EXPECT_LT(flat.first, flat.second);
}

TEST(DisplayRange, StatisticsAreExactForIntegersAndPoolTheColourBands) {
  // RGB with alpha: the alpha band (all 65535) takes no part.
  const vips::VImage r = ramp(11, 1, 0, 1000, VIPS_FORMAT_USHORT);
  const vips::VImage g = ramp(11, 1, 2000, 3000, VIPS_FORMAT_USHORT);
  const vips::VImage b = ramp(11, 1, 10, 10, VIPS_FORMAT_USHORT);
  const vips::VImage alpha = ramp(11, 1, 65535, 65535, VIPS_FORMAT_USHORT);
  const vips::VImage rgba = vips::VImage::bandjoin({r, g, b, alpha})
                                .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16))
                                .copy_memory();
  const SampleStats s = sample_stats(rgba);
  EXPECT_EQ(s.min, 0);
  EXPECT_EQ(s.max, 3000);
  EXPECT_DOUBLE_EQ(s.mean, (500.0 + 2500.0 + 10.0) / 3);
  EXPECT_EQ(s.total, 33);
  EXPECT_EQ(s.type_max, 65535);

  const SampleStats f = sample_stats(ramp(101, 3, -0.5, 1.5, VIPS_FORMAT_FLOAT));
  EXPECT_NEAR(f.min, -0.5, 1e-6);
  EXPECT_NEAR(f.max, 1.5, 1e-6);
  EXPECT_NEAR(f.mean, 0.5, 1e-6);

  const PictureInfo info = picture_info(s, std::pair{1.0, 2.0}, true);
  double counted = 0;
  for (double n : info.bins) counted += n;
  EXPECT_EQ(info.bins.size(), static_cast<size_t>(kInfoBins));
  EXPECT_EQ(counted, 33);
  EXPECT_EQ(info.bins.front(), 1);  // the single 0
  EXPECT_EQ(info.bins.back(), 1);   // the single 3000
}

TEST(ClipOverlay, MarksCellsHoldingASaturatedOrAZeroSample) {
  // 100 x 100 at 10 x 10 cells: one saturated and one zero pixel each mark
  // their cell however the other 99 pixels of it read.
  struct Case {
    const char* name;
    vips::VImage image;
    double saturation;
  } cases[] = {
      {"16 bits at the type's maximum", ramp(100, 100, 1000, 2000, VIPS_FORMAT_USHORT), 65535},
      {"16 bits at a 12-bit sensor's level", ramp(100, 100, 1000, 2000, VIPS_FORMAT_USHORT), 4095},
      {"8 bits", ramp(100, 100, 20, 200, VIPS_FORMAT_UCHAR), 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vips::VImage image = with_pixel(with_pixel(c.image, 33, 47, c.saturation), 81, 5, 0);
    const QImage overlay = clip_overlay(image, c.saturation, {10, 10});
    ASSERT_EQ(overlay.size(), QSize(10, 10));
    EXPECT_EQ(overlay.pixel(3, 4), kClipHighColour);
    EXPECT_EQ(overlay.pixel(8, 0), kClipLowColour);
    int marked = 0;
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) marked += qAlpha(overlay.pixel(x, y)) != 0;
    EXPECT_EQ(marked, 2);
  }
}

TEST(DisplayRange, ASixteenBitPngGoesThroughTheRangeOnlyWhenOneIsChosen) {
  test::TempDir dir;
  const std::filesystem::path src = dir.path() / "camera.png";
  ramp(400, 300, 1000, 3000, VIPS_FORMAT_USHORT)
      .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_GREY16))
      .pngsave(vips_file_name(src).c_str());
  const vips::VImage usual = decode_rendition(src, {200, 160});
  // Today's rendition: 12-bit data scaled from the 16-bit type, near black.
  EXPECT_LT(usual.avg(), 16);

  PictureInfo info;
  const vips::VImage mapped =
      decode_rendition(src, {200, 160}, {.range = DisplayRange{Mode::automatic}, .info = &info});
  EXPECT_EQ(mapped.width(), usual.width());
  EXPECT_EQ(mapped.bands(), 3);
  EXPECT_NEAR(mapped.avg(), 127.5, 4);
  EXPECT_EQ(info.min, 1000);
  EXPECT_EQ(info.max, 3000);
  ASSERT_TRUE(info.range);
  EXPECT_NEAR(info.range->first, 1007, 2);
  EXPECT_EQ(info.clip.size(), QSize(mapped.width(), mapped.height()));

  // Statistics alone leave the rendition as it was.
  PictureInfo only;
  const vips::VImage same = decode_rendition(src, {200, 160}, {.info = &only, .info_always = true});
  EXPECT_EQ((same == usual).min(), 255);
  EXPECT_FALSE(only.range);
  EXPECT_EQ(only.max, 3000);
}

TEST(RenditionName, TakesTheDisplayRangeIntoAccount) {
  const std::filesystem::path src = "/data/a.png";
  const std::string plain = compute_hash(src, {200, 160});
  EXPECT_EQ(compute_hash(src, {200, 160}, ""), plain);
  const std::vector<std::string> named = {plain, compute_hash(src, {200, 160}, DisplayRange{Mode::automatic}.text()),
                                          compute_hash(src, {200, 160}, DisplayRange{Mode::full}.text()),
                                          compute_hash(src, {200, 160}, DisplayRange{Mode::fixed, 1, 2}.text()),
                                          compute_hash(src, {200, 160}, DisplayRange{Mode::fixed, 1, 3}.text())};
  for (size_t i = 0; i < named.size(); ++i)
    for (size_t j = i + 1; j < named.size(); ++j) EXPECT_NE(named[i], named[j]) << i << " " << j;
}

}  // namespace
}  // namespace orvante
