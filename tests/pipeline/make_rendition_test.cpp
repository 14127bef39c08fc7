#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/status_assertions.hpp"
#include "pipeline/format_decode.hpp"
#include "pipeline/image_decode.hpp"
#include "pipeline/image_test_support.hpp"
#include "pipeline/rendition.hpp"
#include "support/platform.hpp"

namespace orvante {
namespace {

namespace fs = std::filesystem;
using test::colour_at;
using test::fixture;
using test::names_in;
using test::read_picture;
using test::TempDir;

struct Made {
  bool ok = false;
  std::string error;
  fs::path dest;
};

Made make(const fs::path& src, const TempDir& dir, SizePair box = {200, 160}, int quality = 85) {
  Made m;
  m.dest = dir / "thumbs" / "r.jpg";
  const Status made = make_rendition(src, box, quality, m.dest);
  m.ok = made.ok();
  m.error = made.error();
  return m;
}

// The rendition of a fixture in a 200 x 160 box, which must be made and take
// `size`; nothing when it was not made.
std::optional<vips::VImage> rendition_of(const char* name, const TempDir& dir, SizePair size) {
  Made m = make(fixture(name), dir);
  if (!m.ok) {
    ADD_FAILURE() << name << ": " << m.error;
    return std::nullopt;
  }
  vips::VImage out = read_picture(m.dest);
  EXPECT_EQ(out.width(), size.w) << name;
  EXPECT_EQ(out.height(), size.h) << name;
  return out;
}

// --- Files that must not give a rendition ---------------------------------

struct RefusedCase {
  const char* name;       // fixture file, or "" for the cases made in the test
  const char* made;       // "empty", "missing", or the few bytes written, after "bytes:"
  const char* error_has;  // a piece of the expected error text; "" for the system's own
};

void PrintTo(const RefusedCase& c, std::ostream* os) { test::print_case(os, *c.name ? c.name : c.made); }

class Refused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(Refused, FailsWithTextAndLeavesNoFile) {
  const RefusedCase& c = GetParam();
  TempDir dir;
  fs::path src;
  if (std::string(c.made) == "empty") {
    src = dir / "empty.jpg";
    test::write_file(src, "");
  } else if (std::string(c.made) == "missing") {
    src = dir / "gone.jpg";
  } else if (std::string_view(c.made).substr(0, 6) == "bytes:") {
    src = dir / "few bytes.png";
    test::write_file(src, std::string(c.made + 6));
  } else {
    src = fixture(c.name);
  }
  const auto start = std::chrono::steady_clock::now();
  Made m = make(src, dir);
  const auto took = std::chrono::steady_clock::now() - start;

  EXPECT_FALSE(m.ok);
  const std::string error_has = *c.error_has ? c.error_has : test::missing_file_text();
  EXPECT_NE(m.error.find(error_has), std::string::npos) << m.error;
  EXPECT_EQ(m.error.find('\n'), std::string::npos) << "one log line: " << m.error;
  EXPECT_FALSE(fs::exists(m.dest));
  EXPECT_TRUE(names_in(dir / "thumbs").empty()) << "a temporary file was left behind";
  // Refused from the header: no decode of gigapixels, in any build.
  EXPECT_LT(took, std::chrono::seconds(5));
}

INSTANTIATE_TEST_SUITE_P(
    Files, Refused,
    ::testing::Values(RefusedCase{"text-named.jpg", "", "not a BMP, JPEG or PNG"},
                      RefusedCase{"gif-named.jpg", "", "a GIF file: not a BMP, JPEG or PNG"},
                      RefusedCase{"tiff-named.jpg", "", "a TIFF file: not a BMP, JPEG or PNG"},
                      RefusedCase{"", "bytes:\x89PNG\r\n", "file ends after 6 bytes, inside the PNG signature"},
                      RefusedCase{"", "bytes:\xff\xd8 not a marker", "damaged JPEG: no marker follows its start"},
                      RefusedCase{"", "empty", "empty file (0 bytes)"}, RefusedCase{"", "missing", ""},
                      RefusedCase{"truncated-header.jpg", "", "JPEG"},
                      RefusedCase{"truncated-header.png", "", "PNG header"},
                      RefusedCase{"huge-declared-64250.jpg", "", "too large: 64250 x 64250"},
                      RefusedCase{"huge-declared-64250.png", "", "too large: 64250 x 64250"},
                      RefusedCase{"huge-declared-64250.bmp", "", "too large: 64250 x 64250"},
                      RefusedCase{"huge-progressive-20000.jpg", "",
                                  "progressive JPEG of 20000 x 20000 pixels needs 1200 MB to decode (limit 500 MB)"},
                      RefusedCase{"huge-interlaced-12000.png", "", "interlaced PNG of 12000 x 12000"},
                      RefusedCase{"interlaced-rgba16-11000.png", "",
                                  "interlaced PNG of 11000 x 11000 pixels needs 968 MB to decode (limit 500 MB)"},
                      RefusedCase{"interlaced-rgb8-16000.png", "",
                                  "interlaced PNG of 16000 x 16000 pixels needs 768 MB to decode (limit 500 MB)"},
                      RefusedCase{"wide-declared-31000.bmp", "", "too large: 31000 x 2"}),
    [](const auto& info) { return test::test_name(*info.param.name ? info.param.name : info.param.made); });

TEST(MakeRendition, DirectoryStandingAtDestFailsAndStays) {
  TempDir dir;
  fs::create_directories(dir / "thumbs" / "r.jpg");
  Made m = make(fixture("exif-damaged.jpg"), dir);
  EXPECT_FALSE(m.ok);
  EXPECT_FALSE(m.error.empty());
  EXPECT_TRUE(fs::is_directory(m.dest));
  EXPECT_EQ(names_in(dir / "thumbs"), std::vector<std::string>{"r.jpg"}) << "a temporary file was left behind";
}

TEST(MakeRendition, FileStandingWhereTheFolderShouldBeFails) {
  TempDir dir;
  test::write_file(dir / "thumbs", "not a folder");
  Made m = make(fixture("exif-damaged.jpg"), dir);
  EXPECT_FALSE(m.ok);
  EXPECT_FALSE(m.error.empty());
  EXPECT_EQ(test::read_file(dir / "thumbs"), "not a folder");
}

TEST(MakeRendition, FailureRemovesAStaleRendition) {
  TempDir dir;
  const fs::path src = dir / "src.jpg";
  fs::copy_file(fixture("exif-damaged.jpg"), src);
  ASSERT_TRUE(make(src, dir).ok);
  // The source is rewritten with something that no longer decodes.
  test::write_file(src, "broken now");
  Made m = make(src, dir);
  EXPECT_FALSE(m.ok);
  EXPECT_FALSE(fs::exists(m.dest));
}

// --- Pictures that must give an opaque upright 8-bit RGB rendition --------

struct Colour {
  int x, y;
  double r, g, b;
};

struct MadeCase {
  const char* name;
  SizePair size;                // of the rendition in a 200 x 160 box
  std::vector<Colour> colours;  // sampled, with JPEG's tolerance
};

void PrintTo(const MadeCase& c, std::ostream* os) { test::print_case(os, c.name, c.size); }

class Renders : public ::testing::TestWithParam<MadeCase> {};

TEST_P(Renders, AsOpaqueUprightRgb) {
  const MadeCase& c = GetParam();
  TempDir dir;
  std::optional<vips::VImage> out = rendition_of(c.name, dir, c.size);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->bands(), 3);
  EXPECT_EQ(out->format(), VIPS_FORMAT_UCHAR);
  for (const Colour& want : c.colours) {
    std::vector<double> got = colour_at(*out, want.x, want.y);
    EXPECT_NEAR(got[0], want.r, 40) << "red at " << want.x << "," << want.y;
    EXPECT_NEAR(got[1], want.g, 40) << "green at " << want.x << "," << want.y;
    EXPECT_NEAR(got[2], want.b, 40) << "blue at " << want.x << "," << want.y;
  }
  EXPECT_EQ(names_in(dir / "thumbs"), std::vector<std::string>{"r.jpg"});
}

INSTANTIATE_TEST_SUITE_P(Files, Renders,
                         ::testing::Values(
                             // Stored 64 x 32, left half red, right half blue.
                             MadeCase{"exif-orientation-6.jpg", {32, 64}, {{16, 10, 255, 0, 0}, {16, 54, 0, 0, 255}}},
                             MadeCase{"exif-orientation-9.jpg", {64, 32}, {{10, 16, 255, 0, 0}, {54, 16, 0, 0, 255}}},
                             MadeCase{"exif-damaged.jpg", {64, 32}, {{10, 16, 255, 0, 0}, {54, 16, 0, 0, 255}}},
                             // Orientation 6 amid 64 KB of pointers back to its own directory.
                             MadeCase{"exif-self-pointing.jpg", {32, 64}, {{16, 10, 255, 0, 0}, {16, 54, 0, 0, 255}}},
                             MadeCase{"exif-self-pointing.png", {32, 64}, {{16, 10, 255, 0, 0}, {16, 54, 0, 0, 255}}},
                             // Transparent red stays red: alpha dropped, not blended.
                             MadeCase{"alpha-transparent-red.png", {48, 32}, {{8, 16, 255, 0, 0}, {40, 16, 0, 255, 0}}},
                             // 0x8000 of 0xFFFF is 128 of 255 (a plain cast would clip to 255).
                             MadeCase{"rgb16-half.png", {48, 32}, {{24, 16, 128, 128, 128}}},
                             MadeCase{"grey8.png", {48, 32}, {{4, 16, 8, 8, 8}, {44, 16, 88, 88, 88}}},
                             MadeCase{"grey-alpha.png", {48, 32}, {{24, 16, 200, 200, 200}}},
                             MadeCase{"palette.png", {48, 32}, {{8, 16, 255, 0, 0}, {40, 16, 0, 0, 255}}},
                             MadeCase{"cmyk-no-profile.jpg", {48, 32}, {{24, 16, 220, 30, 30}}},
                             MadeCase{"bmp-24bit.bmp", {48, 32}, {{8, 16, 0, 0, 255}, {40, 16, 255, 0, 0}}},
                             MadeCase{"bmp-32bit-alpha.bmp", {48, 32}, {{8, 16, 255, 0, 0}, {40, 16, 0, 255, 0}}}),
                         test::NamedAfterCase());

TEST(MakeRendition, JpegCutHalfWayIsFilledIn) {
  TempDir dir;
  std::optional<vips::VImage> out = rendition_of("truncated-half.jpg", dir, {128, 96});
  ASSERT_TRUE(out);
  // The top holds the picture (a gradient starting dark blue-green), the
  // bottom what libjpeg fills in: an even mid grey.
  EXPECT_LT(out->extract_area(0, 90, 128, 6).deviate(), 3.0);
}

TEST(MakeRendition, PngFarTooShortForItsSizeIsFilledBlack) {
  TempDir dir;
  std::optional<vips::VImage> out = rendition_of("cut-short-rgba16-20000.png", dir, {160, 160});
  ASSERT_TRUE(out);
  EXPECT_LT(out->max(), 8.0);
}

TEST(MakeRendition, PngCutHalfWayKeepsTheRowsItHas) {
  TempDir dir;
  std::optional<vips::VImage> out = rendition_of("truncated-half.png", dir, {64, 48});
  ASSERT_TRUE(out);
  // Rows decoded before the cut carry the gradient; libvips leaves the rest
  // black.
  EXPECT_GT(out->extract_area(0, 0, 64, 8).deviate(), 20.0);
  EXPECT_LT(out->extract_area(0, 42, 64, 6).max(), 20.0);
}

TEST(MakeRendition, EncodesProgressiveWithoutMetadata) {
  TempDir dir;
  const fs::path src = dir / "src.jpg";
  fs::copy_file(fixture("exif-orientation-6.jpg"), src);
  Made m = make(src, dir, {200, 160}, 50);
  ASSERT_TRUE(m.ok) << m.error;
  std::vector<uint8_t> markers = test::jpeg_markers(test::read_file(m.dest));
  EXPECT_NE(std::find(markers.begin(), markers.end(), 0xC2), markers.end()) << "no progressive frame (SOF2)";
  EXPECT_EQ(std::find(markers.begin(), markers.end(), 0xC0), markers.end());
  EXPECT_EQ(std::find(markers.begin(), markers.end(), 0xE1), markers.end()) << "EXIF/XMP kept";
  EXPECT_EQ(std::find(markers.begin(), markers.end(), 0xE2), markers.end()) << "ICC profile kept";
}

TEST(MakeRendition, QualityChangesTheEncoding) {
  TempDir dir;
  const fs::path src = dir / "photo.jpg";
  test::write_test_jpeg(src, 640, 480);
  const fs::path low = dir / "q50.jpg", high = dir / "q85.jpg";
  ASSERT_TRUE(test::succeeded(make_rendition(src, {320, 240}, 50, low)));
  ASSERT_TRUE(test::succeeded(make_rendition(src, {320, 240}, 85, high)));
  EXPECT_LT(fs::file_size(low), fs::file_size(high));
}

// --- Shrinking ------------------------------------------------------------

struct ShrinkCase {
  SizePair source;
  int orientation;
  SizePair box;
};

void PrintTo(const ShrinkCase& c, std::ostream* os) { test::print_case(os, "shrink", c.source, c.orientation, c.box); }

class ShrinkOnLoad : public ::testing::TestWithParam<ShrinkCase> {};

TEST_P(ShrinkOnLoad, GivesTheSamePictureAsTheFullDecode) {
  const ShrinkCase& c = GetParam();
  TempDir dir;
  const fs::path src = dir / "photo.jpg";
  test::write_test_jpeg(src, c.source.w, c.source.h, c.orientation);
  const bool swapped = c.orientation >= 5;
  const SizePair upright = swapped ? SizePair{c.source.h, c.source.w} : c.source;
  const SizePair expected = fit_size(c.box, upright);

  vips::VImage quick = decode_rendition(src, c.box, {.shrink_on_load = true});
  vips::VImage exact = decode_rendition(src, c.box, {.shrink_on_load = false});
  EXPECT_EQ(quick.width(), expected.w);
  EXPECT_EQ(quick.height(), expected.h);
  EXPECT_EQ(exact.width(), expected.w);
  EXPECT_EQ(exact.height(), expected.h);
  // Same content: a wrong factor or a lost turn shows as a large difference.
  const double diff = (quick.cast(VIPS_FORMAT_FLOAT) - exact.cast(VIPS_FORMAT_FLOAT)).abs().avg();
  EXPECT_LT(diff, 4.0);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ShrinkOnLoad,
    ::testing::Values(ShrinkCase{{3001, 2003}, 1, {200, 160}},  // by 8
                      ShrinkCase{{3001, 2003}, 1, {960, 800}},  // by 2: 1500 x 1001 holds 960 x 641
                      ShrinkCase{{2000, 1500}, 6, {200, 160}},  // turned: fitted to 1500 x 2000
                      ShrinkCase{{2000, 1500}, 8, {960, 800}}, ShrinkCase{{1999, 37}, 1, {200, 160}},  // thin: by 4
                      ShrinkCase{{641, 479}, 3, {160, 160}}),
    [](const auto& info) {
      return test::size_name(info.param.source) + "_orientation_" + std::to_string(info.param.orientation) + "_in_" +
             test::size_name(info.param.box);
    });

// The factor libjpeg reduces a rendition's decode by: the largest whose
// reduced picture (sides cut down to whole pixels, as the reader gives them)
// still holds the drawn size in both directions, counted for the upright
// picture; a smaller one decodes pixels the Lanczos pass throws away.
TEST(JpegRenditionShrink, LargestFactorThatStillCoversTheDrawnSize) {
  struct Case {
    SizePair stored;
    int orientation;
    SizePair box;
    int shrink;
  } cases[] = {
      {{6000, 4000}, 1, {960, 800}, 4},  // 1500 x 1000 holds 960 x 640
      {{6000, 4000}, 1, {200, 160}, 8},
      {{6000, 4000}, 1, {1920, 1280}, 2},
      {{6000, 4000}, 1, {1600, 1120}, 2},  // 1500 x 1000 is short of 1600 x 1067
      {{3840, 2560}, 1, {960, 800}, 4},    // exactly 960 x 640
      {{3839, 2559}, 1, {960, 800}, 2},    // 959 wide at a quarter
      {{800, 600}, 1, {960, 800}, 1},      // never enlarged, never reduced
      // 37 rows by 8 keep 32: the picture would shift by half a row of 4.
      {{1999, 37}, 1, {200, 160}, 4},
      // Turned: the box holds 8000 x 4000 upright, drawn 1600 x 800, which
      // the stored 4000 x 8000 gives at a quarter only.
      {{4000, 8000}, 6, {1600, 800}, 4},
      {{4000, 8000}, 8, {1600, 800}, 4},
      {{8000, 4000}, 6, {1600, 800}, 8},  // upright 4000 x 8000 drawn 400 x 800
      {{4000, 8000}, 3, {1600, 800}, 8},  // a half turn swaps nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(test::size_name(c.stored) + " orientation " + std::to_string(c.orientation) + " in " +
                 test::size_name(c.box));
    const int s = jpeg_rendition_shrink(c.stored, c.orientation, c.box);
    EXPECT_EQ(s, c.shrink);
    const bool swapped = c.orientation >= 5;
    const SizePair upright = swapped ? SizePair{c.stored.h, c.stored.w} : c.stored;
    const SizePair drawn = fit_size(c.box, upright);
    const SizePair reduced =
        swapped ? SizePair{c.stored.h / s, c.stored.w / s} : SizePair{c.stored.w / s, c.stored.h / s};
    EXPECT_GE(reduced.w, drawn.w);
    EXPECT_GE(reduced.h, drawn.h);
    // What the crop to whole reduced pixels loses, in pixels of the result.
    const SizePair stored_drawn = swapped ? SizePair{drawn.h, drawn.w} : drawn;
    EXPECT_LT(2LL * (c.stored.w % s) * stored_drawn.w, c.stored.w);
    EXPECT_LT(2LL * (c.stored.h % s) * stored_drawn.h, c.stored.h);
  }
}

TEST(MakeRendition, ProgressiveSourceWithinTheMemoryLimitDecodes) {
  TempDir dir;
  const fs::path photo = dir / "photo.jpg", progressive = dir / "progressive.jpg";
  test::write_test_jpeg(photo, 1600, 1200);
  ASSERT_TRUE(test::succeeded(make_rendition(photo, {1600, 1200}, 90, progressive)));  // renditions are progressive
  const fs::path dest = dir / "r.jpg";
  ASSERT_TRUE(test::succeeded(make_rendition(progressive, {200, 160}, 50, dest)));
  EXPECT_EQ(read_picture(dest).width(), 200);
  EXPECT_EQ(read_picture(dest).height(), 150);
}

// Large pictures whose decode fits the memory a rendition may take.
struct WithinBudgetCase {
  const char* name;
  int w, h;
  const char* save_options;  // libvips save options; the suffix picks the format
};

void PrintTo(const WithinBudgetCase& c, std::ostream* os) { test::print_case(os, c.name, c.save_options); }

class WithinTheBudget : public ::testing::TestWithParam<WithinBudgetCase> {};

TEST_P(WithinTheBudget, IsMade) {
  const WithinBudgetCase& c = GetParam();
  TempDir dir;
  const fs::path src = dir / c.name;
  vips::VImage flat = vips::VImage::black(c.w, c.h, vips::VImage::option()->set("bands", 3)) + 90;
  flat.cast(VIPS_FORMAT_UCHAR)
      .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
      .write_to_file((src.string() + c.save_options).c_str());
  Made m = make(src, dir, {960, 800});
  ASSERT_TRUE(m.ok) << m.error;
  const SizePair want = fit_size({960, 800}, {c.w, c.h});
  EXPECT_EQ(read_picture(m.dest).width(), want.w);
  EXPECT_EQ(read_picture(m.dest).height(), want.h);
}

INSTANTIATE_TEST_SUITE_P(Pictures, WithinTheBudget,
                         ::testing::Values(
                             // 72 MB of coefficients (4:2:0).
                             WithinBudgetCase{"progressive-6000x4000.jpg", 6000, 4000, "[interlace,Q=75]"},
                             WithinBudgetCase{"progressive-30000x600.jpg", 30000, 600, "[interlace,Q=75]"},
                             WithinBudgetCase{"baseline-30000x3000.jpg", 30000, 3000, "[Q=75]"},
                             // 270 MB held whole.
                             WithinBudgetCase{"interlaced-30000x3000.png", 30000, 3000, "[interlace,compression=1]"},
                             WithinBudgetCase{"plain-30000x3000.png", 30000, 3000, "[compression=1]"}),
                         test::NamedAfterCase());

TEST(MakeRendition, FifoIsRefusedWithoutWaitingForAWriter) {
  TempDir dir;
#ifdef _WIN32
  GTEST_SKIP() << test::kNoFifos;
#endif
  const fs::path fifo = dir / "p3.jpg";
  ASSERT_TRUE(test::make_fifo(fifo));
  auto made = std::async(std::launch::async, [&] {
    Made m = make(fifo, dir);
    image_library_thread_shutdown();
    return m;
  });
  if (made.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    test::release_fifo(fifo);
    ADD_FAILURE() << "the rendition waited on the FIFO";
  }
  Made m = made.get();
  EXPECT_FALSE(m.ok);
  EXPECT_EQ(m.error, "not a regular file");
  EXPECT_FALSE(fs::exists(m.dest));
}

TEST(MakeRendition, SmallerThanTheBoxKeepsItsSize) {
  TempDir dir;
  const fs::path src = dir / "small.jpg";
  test::write_test_jpeg(src, 150, 100);
  Made m = make(src, dir);
  ASSERT_TRUE(m.ok) << m.error;
  vips::VImage out = read_picture(m.dest);
  EXPECT_EQ(out.width(), 150);
  EXPECT_EQ(out.height(), 100);
}

// --- Names, rewrites and times --------------------------------------------

TEST(MakeRendition, ReadsNamesLiterally) {
  TempDir dir;
  // libvips reads "[...]" after a name as load options when it parses names;
  // here the name must reach the file system untouched.
  std::vector<fs::path> names{dir / "a.jpg[shrink=8]"};
#ifndef _WIN32
  names.push_back(dir / "caf\xe9-not-utf8.jpg");
#endif
  for (const fs::path& src : names) {
    test::write_test_jpeg(dir / "plain.jpg", 640, 480);
    fs::rename(dir / "plain.jpg", src);
    Made m = make(src, dir, {960, 800});
    ASSERT_TRUE(m.ok) << m.error;
    EXPECT_EQ(read_picture(m.dest).width(), 640);
  }
}

TEST(MakeRendition, SourceRewrittenAtTheSamePathIsReadAnew) {
  TempDir dir;
  const fs::path src = dir / "same.jpg";
  test::write_test_jpeg(src, 300, 200);
  const fs::path first = dir / "first.jpg", second = dir / "second.jpg";
  ASSERT_TRUE(test::succeeded(make_rendition(src, {960, 800}, 85, first)));
  test::write_test_jpeg(src, 200, 300);
  ASSERT_TRUE(test::succeeded(make_rendition(src, {960, 800}, 85, second)));
  EXPECT_EQ(read_picture(second).width(), 200);
  EXPECT_EQ(read_picture(second).height(), 300);
}

TEST(RenditionTime, DestTakesTheSourceTimeAndGoesStaleWhenTheSourceChanges) {
  TempDir dir;
  const fs::path src = dir / "src.jpg";
  test::write_test_jpeg(src, 320, 240);
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(30) + std::chrono::nanoseconds(123456789);
  fs::last_write_time(src, old_time);
  const fs::file_time_type source_time = fs::last_write_time(src);

  EXPECT_FALSE(rendition_is_current(dir / "thumbs" / "r.jpg", src));
  Made m = make(src, dir);
  ASSERT_TRUE(m.ok) << m.error;
  EXPECT_EQ(fs::last_write_time(m.dest), source_time);
  EXPECT_TRUE(rendition_is_current(m.dest, src));

  // Written anew by the equipment: a later modification time.
  test::write_test_jpeg(src, 320, 240);
  fs::last_write_time(src, source_time + std::chrono::seconds(3));
  EXPECT_FALSE(rendition_is_current(m.dest, src));
  ASSERT_TRUE(make(src, dir).ok);
  EXPECT_TRUE(rendition_is_current(m.dest, src));
}

TEST(RenditionTime, SourceWhoseTimeCannotBeReadKeepsItsRendition) {
  // Deleted or moved away after its rendition was made: it could not be made
  // again, so the rendition it has stays current; without one nothing is.
  struct Case {
    const char* what;
    void (*away)(const fs::path& src);
  } cases[] = {
      {"deleted", [](const fs::path& src) { fs::remove(src); }},
      {"moved", [](const fs::path& src) { fs::rename(src, src.parent_path() / "elsewhere.jpg"); }},
      {"folder gone", [](const fs::path& src) { fs::remove_all(src.parent_path()); }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path src = dir / "watch" / "src.jpg";
    test::write_test_jpeg(src, 320, 240);
    Made m = make(src, dir);
    ASSERT_TRUE(m.ok) << m.error;
    c.away(src);
    EXPECT_TRUE(rendition_is_current(m.dest, src)) << c.what;
    EXPECT_FALSE(rendition_is_current(dir / "thumbs" / "other.jpg", src)) << c.what;
  }
}

TEST(RenditionTime, CoarseCacheTimeStillMatches) {
  TempDir dir;
  const fs::path src = dir / "src.jpg", dest = dir / "r.jpg";
  test::write_file(src, "x");
  test::write_file(dest, "y");
  const auto t = std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now()) - std::chrono::hours(2);
  fs::last_write_time(src, t + std::chrono::milliseconds(700));
  // A cache on a file system that keeps whole seconds stores the time cut.
  fs::last_write_time(dest, t);
  EXPECT_TRUE(rendition_is_current(dest, src));
  // Beyond the coarsest step (two seconds) it is a different time.
  fs::last_write_time(src, t + std::chrono::milliseconds(2700));
  EXPECT_FALSE(rendition_is_current(dest, src));
}

TEST(RenditionTime, ASourceStampedBeyond2262GetsACurrentRendition) {
  TempDir dir;
  const fs::path src = dir / "src.jpg";
  test::write_test_jpeg(src, 320, 240);
  const test::StoredTime year_2300{10'413'792'000, 123'456'700};
  ASSERT_TRUE(test::set_file_time(src, year_2300));
  Made m = make(src, dir);
  ASSERT_TRUE(m.ok) << m.error;
  EXPECT_EQ(test::read_file_time(m.dest), year_2300);
  EXPECT_TRUE(rendition_is_current(m.dest, src));
  ASSERT_TRUE(test::set_file_time(src, {year_2300.seconds + 5, year_2300.nanoseconds}));
  EXPECT_FALSE(rendition_is_current(m.dest, src));
}

TEST(RenditionTime, DirectoryAtDestIsNotCurrent) {
  TempDir dir;
  const fs::path src = dir / "src.jpg";
  test::write_file(src, "x");
  fs::create_directories(dir / "r.jpg");
  // The system's own call: the C++ library cannot set a folder's time on Windows.
  ASSERT_TRUE(test::set_file_time(dir / "r.jpg", test::read_file_time(src).value()));
  EXPECT_FALSE(rendition_is_current(dir / "r.jpg", src));
}

// --- Two workers at once --------------------------------------------------

TEST(MakeRendition, TwoThreadsMakeRenditionsAtOnce) {
  TempDir dir;
  const fs::path src = dir / "photo.jpg";
  test::write_test_jpeg(src, 800, 600, 6);
  std::vector<std::thread> workers;
  std::vector<int> made(2, 0);
  for (int t = 0; t < 2; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < 6; ++i) {
        const fs::path dest = dir / ("kind" + std::to_string(t)) / (std::to_string(i) + ".jpg");
        if (make_rendition(src, {200 + 20 * i, 160}, 50 + 35 * t, dest).ok()) ++made[t];
      }
      image_library_thread_shutdown();
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(made[0], 6);
  EXPECT_EQ(made[1], 6);
}

}  // namespace
}  // namespace orvante
