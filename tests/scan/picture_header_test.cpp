#include "scan/picture_header.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "support/exif_blocks.hpp"
#include "support/temp_dir.hpp"

namespace orvante {
namespace {

namespace fs = std::filesystem;

// The pictures of the test data, each 48 x 32, as make_fixtures.py writes
// them; the turned ones are stored 64 x 32.
TEST(PictureHeader, ReadsThePixelSizeOfEachKindFromItsFirstBytes) {
  test::TempDir d;
  const fs::path data(ORVANTE_TEST_DATA);
  struct {
    const char* name;
    const char* fixture;
  } kinds[] = {{"a.jpg", "cmyk-no-profile.jpg"},
               {"b.png", "grey8.png"},
               {"c.bmp", "bmp-24bit.bmp"},
               {"named-png.jpg", "grey8.png"}};
  for (auto k : kinds) {
    test::write_file(d / k.name, test::read_file(data / k.fixture));
    EXPECT_EQ(picture_pixel_size(d / k.name), (SizePair{48, 32})) << k.name;
  }
  // A top-down BMP declares a negative height.
  std::string bmp = test::read_file(d / "c.bmp");
  const std::int32_t h = -32;
  char height[4];
  std::memcpy(height, &h, 4);
  bmp.replace(22, 4, height, 4);
  test::write_file(d / "top-down.bmp", bmp);
  EXPECT_EQ(picture_pixel_size(d / "top-down.bmp"), (SizePair{48, 32}));
  // Turned a quarter by its EXIF orientation: the sides as shown. An
  // orientation beyond 8, or a damaged block, leaves the picture as stored.
  struct {
    const char* name;
    SizePair shown;
  } turned[] = {
      {"exif-orientation-6.jpg", {32, 64}}, {"exif-orientation-9.jpg", {64, 32}}, {"exif-damaged.jpg", {64, 32}}};
  for (auto t : turned) EXPECT_EQ(picture_pixel_size(data / t.name), t.shown) << t.name;

  test::write_file(d / "cut.jpg", test::read_file(d / "a.jpg").substr(0, 4));
  test::write_file(d / "text.jpg", "hello");
  std::vector<const char*> bad = {"cut.jpg", "text.jpg", "missing.jpg"};
#ifndef _WIN32
  ASSERT_EQ(::mkfifo((d / "fifo.jpg").c_str(), 0600), 0);
  bad.push_back("fifo.jpg");
#endif
  for (const char* b : bad) EXPECT_FALSE(picture_pixel_size(d / b)) << b;
}

// The status line's size of a picture turned by an EXIF block in a JPEG
// APP1 segment or a PNG eXIf chunk, in either byte order.
TEST(PictureHeader, GivesTheSizeAsShownByTheEXIFOrientationOfJpegAndPng) {
  test::TempDir dir;
  for (const test::TurnedPicture& p : test::turned_pictures(ORVANTE_TEST_DATA)) {
    test::write_file(dir / p.name, p.bytes);
    EXPECT_EQ(picture_pixel_size(dir / p.name), p.shown) << p.name;
  }
}

}  // namespace
}  // namespace orvante
