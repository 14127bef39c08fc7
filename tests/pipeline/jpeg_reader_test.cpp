#include <vips/vips8>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "base/utf8.hpp"
#include "pipeline/image_decode.hpp"
#include "pipeline/image_test_support.hpp"
#include "pipeline/jpeg_reader.hpp"

namespace orvante {
namespace {

namespace fs = std::filesystem;
using test::fixture;
using test::TempDir;

// The picture libvips' own loader gives for the same file and reduction.
vips::VImage libvips_decode(const fs::path& p, int shrink) {
  vips::VImage image = vips::VImage::jpegload(
      utf8_path(p).c_str(), vips::VImage::option()->set("shrink", shrink)->set("access", VIPS_ACCESS_SEQUENTIAL));
  return to_rgb8(image).copy_memory();
}

struct SameCase {
  const char* what;
  SizePair size;
  int shrink;
  bool grey;
  bool progressive;
};

void PrintTo(const SameCase& c, std::ostream* os) {
  test::print_case(os, c.what, c.size, c.shrink, c.grey ? "grey" : "colour",
                   c.progressive ? "progressive" : "baseline");
}

class JpegReader : public ::testing::TestWithParam<SameCase> {};

// Bit for bit: the reader replaces libvips' loader, not its results.
TEST_P(JpegReader, GivesTheSamePixelsAsLibvips) {
  const SameCase& c = GetParam();
  TempDir dir;
  const fs::path src = dir / "photo.jpg";
  test::write_test_jpeg(src, c.size.w, c.size.h);
  if (c.grey || c.progressive) {
    {
      vips::VImage image = vips::VImage::jpegload(utf8_path(src).c_str());
      if (c.grey) image = image.colourspace(VIPS_INTERPRETATION_B_W);
      image.jpegsave(utf8_path(dir / "other.jpg").c_str(), vips::VImage::option()->set("interlace", c.progressive));
    }  // closed first: Windows renames nothing onto a file held open
    fs::rename(dir / "other.jpg", src);
  }
  std::optional<vips::VImage> ours = read_jpeg(src, c.shrink, c.size);
  ASSERT_TRUE(ours.has_value());
  const vips::VImage theirs = libvips_decode(src, c.shrink);
  ASSERT_EQ(ours->width(), theirs.width());
  ASSERT_EQ(ours->height(), theirs.height());
  ASSERT_EQ(ours->bands(), 3);
  ASSERT_EQ(ours->interpretation(), VIPS_INTERPRETATION_sRGB);
  // In memory as decoded: pixels behind an operation would be copied again
  // by whatever wants them in memory.
  EXPECT_NE(ours->get_image()->data, nullptr);
  EXPECT_EQ((ours->cast(VIPS_FORMAT_INT) - theirs.cast(VIPS_FORMAT_INT)).abs().max(), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Files, JpegReader,
                         ::testing::Values(SameCase{"full", {640, 480}, 1, false, false},
                                           SameCase{"by_2", {641, 479}, 2, false, false},
                                           SameCase{"by_8", {3001, 2003}, 8, false, false},
                                           // Sizes that do not divide: libvips drops the part-covered edge.
                                           SameCase{"thin_by_4", {1999, 37}, 4, false, false},
                                           SameCase{"grey_by_2", {640, 480}, 2, true, false},
                                           SameCase{"progressive_by_4", {1600, 1200}, 4, false, true}),
                         [](const auto& info) { return test::test_name(info.param.what); });

// Every pixel unlike its neighbours: an area a column or a row off shows.
fs::path write_noise_jpeg(const TempDir& dir, int w, int h) {
  vips::VImage noise = vips::VImage::gaussnoise(w, h, vips::VImage::option()->set("sigma", 60.0)->set("mean", 128.0));
  vips::VImage rgb = vips::VImage::bandjoin({noise, 255 - noise, noise * 0.5}).cast(VIPS_FORMAT_UCHAR);
  rgb = rgb.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  const fs::path p = dir / "noise.jpg";
  rgb.jpegsave(utf8_path(p).c_str(), vips::VImage::option()->set("Q", 90));
  return p;
}

// An area is the whole decode's pixels there, bit for bit: at every
// reduction, against every edge, and where libjpeg widens the columns to
// whole blocks or makes a side rounded up.
TEST(JpegReaderArea, IsTheWholePicturesPixelsThere) {
  TempDir dir;
  const SizePair size{203, 157};  // no side divides by 2, 4 or 8
  const fs::path src = write_noise_jpeg(dir, size.w, size.h);
  const RegularFile file = open_regular_file_nonblocking(src);
  for (int shrink : {1, 2, 4, 8}) {
    const int w = size.w / shrink, h = size.h / shrink;
    const std::optional<vips::VImage> whole = read_jpeg(file, shrink, size);
    ASSERT_TRUE(whole.has_value());
    const JpegArea areas[] = {
        {0, 0, w, h},                  // all of it
        {0, 0, 1, 1},                  // the first pixel
        {w - 1, h - 1, 1, 1},          // the last, in the part-covered block
        {w / 3 + 1, h / 4, w / 2, 3},  // inside, off every block edge
        {w / 2, 0, w - w / 2, h / 2},  // to the right edge
        {1, h - h / 3, w / 3, h / 3},  // to the bottom edge
    };
    for (const JpegArea& a : areas) {
      SCOPED_TRACE(testing::Message() << "1/" << shrink << ": " << a.w << " x " << a.h << " at " << a.x << ", " << a.y);
      const std::optional<vips::VImage> part = read_jpeg_area(file, shrink, size, a);
      ASSERT_TRUE(part.has_value());
      ASSERT_EQ(part->width(), a.w);
      ASSERT_EQ(part->height(), a.h);
      EXPECT_NE(part->get_image()->data, nullptr);
      const vips::VImage there = whole->extract_area(a.x, a.y, a.w, a.h);
      EXPECT_EQ((part->cast(VIPS_FORMAT_INT) - there.cast(VIPS_FORMAT_INT)).abs().max(), 0.0);
    }
  }
}

TEST(JpegReaderFile, CutHalfWayIsFilledInLikeLibvips) {
  std::optional<vips::VImage> ours = read_jpeg(fixture("truncated-half.jpg"), 1, {128, 96});
  ASSERT_TRUE(ours.has_value());
  const vips::VImage theirs = libvips_decode(fixture("truncated-half.jpg"), 1);
  EXPECT_EQ((ours->cast(VIPS_FORMAT_INT) - theirs.cast(VIPS_FORMAT_INT)).abs().max(), 0.0);
}

TEST(JpegReaderFile, LeavesCmykToLibvips) {
  EXPECT_FALSE(read_jpeg(fixture("cmyk-no-profile.jpg"), 1, {48, 32}).has_value());
}

TEST(JpegReaderFile, FileReplacedSinceItsHeaderIsRefused) {
  TempDir dir;
  test::write_test_jpeg(dir / "photo.jpg", 320, 240);
  try {
    read_jpeg(dir / "photo.jpg", 1, {640, 480});
    ADD_FAILURE() << "decoded";
  } catch (const DecodeError& e) {
    EXPECT_NE(std::string(e.what()).find("changed"), std::string::npos) << e.what();
  }
}

TEST(JpegReaderFile, DamagedDataGivesLibjpegsText) {
  TempDir dir;
  // A start-of-image marker and then a frame header that lies about its length.
  test::write_file(dir / "bad.jpg", std::string("\xFF\xD8\xFF\xC0\x00\x02\xFF\xD9", 8));
  EXPECT_THROW(read_jpeg(dir / "bad.jpg", 1, {16, 16}), vips::VError);
}

#ifndef _WIN32
TEST(JpegReaderFile, ReadsOnlyRegularFiles) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "p3.jpg").c_str(), 0600), 0);
  try {
    read_jpeg(dir / "p3.jpg", 1, {16, 16});
    ADD_FAILURE() << "read a FIFO";
  } catch (const DecodeError& e) {
    EXPECT_NE(std::string(e.what()).find("not a regular file"), std::string::npos) << e.what();
  }
}
#endif

}  // namespace
}  // namespace orvante
