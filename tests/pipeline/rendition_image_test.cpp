#include <gtest/gtest.h>

// libvips (through GLib) before Qt: Qt's "signals" macro breaks GLib's headers.
#include "base/status_assertions.hpp"
#include "pipeline/image_test_support.hpp"

#include <QColor>
#include <QImage>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "pipeline/decode_options.hpp"
#include "pipeline/rendition.hpp"
#include "pipeline/rendition_image.hpp"
#include "pipeline/rendition_pixels.hpp"
#include "support/images.hpp"

namespace orvante {
namespace {

namespace fs = std::filesystem;
using test::fixture;
using test::TempDir;

// A rendition 33 pixels wide (rows of 99 bytes, padded to 100 in a QImage),
// made from the 24-bit BMP: left half blue, right half red.
fs::path odd_width_rendition(const TempDir& dir) {
  const fs::path dest = dir / "r.jpg";
  // 48 x 32 shrunk into 33 x 100 gives 33 x 22.
  EXPECT_TRUE(test::succeeded(make_rendition(fixture("bmp-24bit.bmp"), {33, 100}, 90, dest)));
  return dest;
}

TEST(LoadRendition, CopiesPixelsRowByRow) {
  TempDir dir;
  const fs::path r = odd_width_rendition(dir);
  Result<QImage> img = load_rendition(r);
  ASSERT_TRUE(img.ok()) << img.error();
  EXPECT_EQ(img->format(), QImage::Format_RGB888);
  EXPECT_EQ(img->width(), 33);
  EXPECT_EQ(img->height(), 22);
  // A stride error would shear the halves from row to row; check the bottom.
  for (int y : {0, 21}) {
    QColor left = img->pixelColor(3, y), right = img->pixelColor(29, y);
    EXPECT_GT(left.blue(), 180) << "row " << y;
    EXPECT_LT(left.red(), 80) << "row " << y;
    EXPECT_GT(right.red(), 180) << "row " << y;
    EXPECT_LT(right.blue(), 80) << "row " << y;
  }
  // A deep copy: the image owns its pixels once the file is gone.
  fs::remove(r);
  EXPECT_GT(img->copy().pixelColor(29, 10).red(), 180);
}

TEST(LoadRendition, ResizesToTheSizeTheTargetPicks) {
  TempDir dir;
  const fs::path r = odd_width_rendition(dir);
  for (SizePair want : {SizePair{12, 5}, SizePair{83, 55}, SizePair{1, 1}, SizePair{330, 220}}) {
    SizePair seen;
    Result<QImage> img = load_rendition_resized(r, [&](SizePair own) {
      seen = own;
      return want;
    });
    ASSERT_TRUE(img.ok()) << img.error();
    EXPECT_EQ(seen, (SizePair{33, 22}));
    EXPECT_EQ(img->width(), want.w);
    EXPECT_EQ(img->height(), want.h);
    EXPECT_EQ(img->format(), QImage::Format_RGB888);
  }
}

TEST(LoadRendition, TargetBelowOnePixelGivesOne) {
  TempDir dir;
  Result<QImage> img = load_rendition_resized(odd_width_rendition(dir), [](SizePair) { return SizePair{0, -4}; });
  ASSERT_TRUE(img.ok()) << img.error();
  EXPECT_EQ(img->size(), QSize(1, 1));
}

TEST(LoadRendition, TruncatedRenditionIsTolerated) {
  TempDir dir;
  const fs::path src = dir / "photo.jpg", r = dir / "r.jpg";
  test::write_test_jpeg(src, 800, 600);
  ASSERT_TRUE(test::succeeded(make_rendition(src, {960, 800}, 85, r)));
  std::string bytes = test::read_file(r);
  test::write_file(r, bytes.substr(0, bytes.size() / 2));
  Result<QImage> img = load_rendition(r);
  ASSERT_TRUE(img.ok()) << img.error();
  EXPECT_EQ(img->size(), QSize(800, 600));
}

TEST(LoadRendition, FailuresGiveTextAndNoImage) {
  TempDir dir;
  for (const fs::path& bad : {dir / "missing.jpg", fixture("text-named.jpg")}) {
    Result<QImage> img = load_rendition(bad);
    EXPECT_TRUE(img.failed()) << bad;
    EXPECT_FALSE(img.error().empty()) << bad;
  }
  // A zoom far beyond any screen is refused instead of allocated.
  Result<QImage> huge = load_rendition_resized(odd_width_rendition(dir), [](SizePair) {
    return SizePair{40000, 40000};
  });
  EXPECT_TRUE(huge.failed());
  EXPECT_NE(huge.error().find("too large"), std::string::npos) << huge.error();
}

TEST(LoadRendition, WorksOnAnotherThread) {
  TempDir dir;
  const fs::path r = odd_width_rendition(dir);
  std::optional<Result<QImage>> img;
  std::thread worker([&] {
    img = load_rendition_resized(r, [](SizePair own) { return SizePair{own.w * 2, own.h * 2}; });
    image_library_thread_shutdown();
  });
  worker.join();
  ASSERT_TRUE(img && img->ok()) << (img ? img->error() : "");
  EXPECT_EQ((*img)->size(), QSize(66, 44));
}

// The shown picture's preview is resized in bands on several threads: the
// same pixels as one thread gives, reduced or enlarged.
TEST(LoadRendition, ResizedOnSeveralThreadsGivesTheSamePixels) {
  TempDir dir;
  const fs::path src = dir / "photo.jpg", r = dir / "r.jpg";
  test::write_test_jpeg(src, 800, 600);
  ASSERT_TRUE(test::succeeded(make_rendition(src, {960, 800}, 85, r)));
  for (SizePair want : {SizePair{703, 527}, SizePair{1130, 847}, SizePair{33, 25}, SizePair{800, 97}}) {
    auto to = [want](SizePair) { return want; };
    Result<QImage> one = load_rendition_resized(r, to, 1);
    Result<QImage> four = load_rendition_resized(r, to, 4);
    ASSERT_TRUE(one.ok() && four.ok()) << want.w << " x " << want.h;
    EXPECT_EQ(four->size(), QSize(want.w, want.h));
    EXPECT_TRUE(*one == *four) << want.w << " x " << want.h;
  }
}

// The shown picture's rendition is resized on several threads: the file
// written is the one a single thread writes.
TEST(LoadRendition, ABandedResizeWritesTheSameRendition) {
  TempDir dir;
  const fs::path src = dir / "photo.jpg";
  test::write_test_jpeg(src, 1600, 1200, 6);
  std::string written[2];
  for (int threads : {1, 4}) {
    DecodeOptions options;
    options.resize_threads = threads;
    const fs::path r = dir / (threads == 1 ? "one.jpg" : "four.jpg");
    ASSERT_TRUE(test::succeeded(make_rendition(src, {960, 800}, 85, r, nullptr, &options)));
    written[threads == 1 ? 0 : 1] = test::read_file(r);
  }
  EXPECT_FALSE(written[0].empty());
  EXPECT_TRUE(written[0] == written[1]);
}

// The callbacks of a rendition just made draw from the pixels it encoded,
// and only those of that rendition, on that thread, while the scope lasts.
TEST(LoadRendition, TheRenditionJustWrittenComesFromMemory) {
  TempDir dir;
  const fs::path blue_src = dir / "blue.png", red_src = dir / "red.png";
  const fs::path r = dir / "r.jpg", other = dir / "other.jpg";
  test::write_jpeg(blue_src, 64, 48, Qt::blue);
  test::write_jpeg(red_src, 64, 48, Qt::red);
  RenditionPixelsRef blue;
  ASSERT_TRUE(test::succeeded(make_rendition(blue_src, {64, 48}, 90, r, nullptr, nullptr, {}, &blue)));
  ASSERT_TRUE(blue);
  // The file now holds another picture; what is in memory still the first.
  ASSERT_TRUE(test::succeeded(make_rendition(red_src, {64, 48}, 90, r)));
  ASSERT_TRUE(test::succeeded(make_rendition(red_src, {64, 48}, 90, other)));
  auto centre_of = [](const fs::path& at) {
    Result<QImage> img = load_rendition_resized(
        at,
        [](SizePair own) {
          return SizePair{own.w / 2, own.h / 2};
        },
        2);
    return img.ok() ? img->pixelColor(16, 12) : QColor();
  };
  {
    const JustWritten fresh(r, blue);
    EXPECT_GT(centre_of(r).blue(), 200);
    EXPECT_GT(centre_of(other).red(), 200);
    std::thread elsewhere([&] {
      EXPECT_GT(centre_of(r).red(), 200);
      image_library_thread_shutdown();
    });
    elsewhere.join();
  }
  EXPECT_GT(centre_of(r).red(), 200);
}

// The shown picture's drawing, made while its rendition is encoded, is the
// drawing its completion would make from the rendition's pixels.
TEST(LoadRendition, TheDrawingMadeBesideTheEncodingIsTheOneMadeAfterIt) {
  TempDir dir;
  const fs::path src = dir / "photo.jpg", r = dir / "r.jpg";
  test::write_test_jpeg(src, 1600, 1200, 6);
  DecodeOptions options;
  options.resize_threads = 2;
  options.drawn_for = [](SizePair own) { return std::optional<SizePair>(SizePair{own.w * 9 / 10, own.h * 9 / 10}); };
  RenditionPixelsRef made;
  ASSERT_TRUE(test::succeeded(make_rendition(src, {960, 800}, 85, r, nullptr, &options, {}, &made)));
  ASSERT_TRUE(made);
  const SizePair drawn{made->image.width() * 9 / 10, made->image.height() * 9 / 10};
  ASSERT_EQ(made->drawn.width(), drawn.w);
  ASSERT_EQ(made->drawn.height(), drawn.h);
  auto to = [drawn](SizePair) { return drawn; };
  Result<QImage> beside = QImage(), after = QImage();
  {
    const JustWritten fresh(r, made);
    beside = load_rendition_resized(r, to, 2);
  }
  {
    const JustWritten fresh(r, std::make_shared<const RenditionPixels>(RenditionPixels{made->image, {}}));
    after = load_rendition_resized(r, to, 1);
  }
  ASSERT_TRUE(beside.ok() && after.ok());
  EXPECT_EQ(beside->size(), QSize(drawn.w, drawn.h));
  EXPECT_TRUE(*beside == *after);
  // And it is the drawing the completion takes: a black one in its place shows.
  {
    const vips::VImage black = vips::VImage::black(drawn.w, drawn.h, vips::VImage::option()->set("bands", 3))
                                   .cast(VIPS_FORMAT_UCHAR)
                                   .copy_memory();
    const JustWritten fresh(r, std::make_shared<const RenditionPixels>(RenditionPixels{made->image, black}));
    Result<QImage> shown = load_rendition_resized(r, to, 2);
    ASSERT_TRUE(shown.ok());
    EXPECT_EQ(shown->pixelColor(drawn.w / 2, drawn.h / 2), QColor(Qt::black));
  }

  // Not drawn whole (a zoom that enlarges it): no drawing is made.
  options.drawn_for = [](SizePair) { return std::optional<SizePair>(); };
  ASSERT_TRUE(test::succeeded(make_rendition(src, {960, 800}, 85, r, nullptr, &options, {}, &made)));
  EXPECT_TRUE(made->drawn.is_null());
}

}  // namespace
}  // namespace orvante
