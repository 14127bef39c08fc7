#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/image_decode.hpp"
#include "pipeline/image_test_support.hpp"
#include "scan/picture_format.hpp"
#include "support/tiff_bytes.hpp"

namespace orvante {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// TIFF is decoded only while EXTRA_EXTENSIONS names it.
class TiffDecode : public ::testing::Test {
 protected:
  void SetUp() override { take_extra_suffixes({".tif"}); }
  void TearDown() override { take_extra_suffixes({}); }

  // What decoding the file's bytes refuses with; empty when it decodes.
  std::string refusal(const std::string& bytes, SizePair box = {32, 32}, int page = 0) {
    test::write_file(dir / "x.tif", bytes);
    try {
      DecodeOptions options;
      options.page = page;
      decode_rendition(dir / "x.tif", box, options);
      return "";
    } catch (const std::exception& e) {
      vips_error_clear();
      return e.what();
    }
  }
  test::TempDir dir;
};

// A picture of one value per band, in the band format given.
// The byte ranges of the first directory's tiles, from its TileOffsets and
// TileByteCounts, in a little-endian classic TIFF as libvips writes it:
// where they lie differs between libvips versions.
std::vector<std::pair<std::size_t, std::size_t>> first_page_tiles(const std::string& b) {
  auto u16 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b.at(at))) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b.at(at + 1))) << 8;
  };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  const std::size_t ifd = u32(4);
  std::vector<std::size_t> offsets, counts;
  for (std::uint32_t e = 0, n = u16(ifd); e < n; ++e) {
    const std::size_t entry = ifd + 2 + 12 * static_cast<std::size_t>(e);
    const std::uint32_t tag = u16(entry), type = u16(entry + 2), count = u32(entry + 4);
    if (tag != 324 && tag != 325) continue;
    const std::size_t size = type == 3 ? 2 : 4;
    const std::size_t values = count * size <= 4 ? entry + 8 : u32(entry + 8);
    std::vector<std::size_t>& into = tag == 324 ? offsets : counts;
    for (std::uint32_t i = 0; i < count; ++i) into.push_back(size == 2 ? u16(values + 2 * i) : u32(values + 4 * i));
  }
  std::vector<std::pair<std::size_t, std::size_t>> tiles;
  for (std::size_t i = 0; i < offsets.size() && i < counts.size(); ++i) tiles.emplace_back(offsets[i], counts[i]);
  return tiles;
}

vips::VImage flat(int w, int h, std::vector<double> values, VipsBandFormat format) {
  vips::VImage image =
      (vips::VImage::black(w, h, vips::VImage::option()->set("bands", int(values.size()))) + values).cast(format);
  const bool rgb = values.size() >= 3;
  const bool wide = format != VIPS_FORMAT_UCHAR;
  const VipsInterpretation kind = rgb ? (wide ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB)
                                      : (wide ? VIPS_INTERPRETATION_GREY16 : VIPS_INTERPRETATION_B_W);
  return image.copy(vips::VImage::option()->set("interpretation", kind));
}

struct Kind {
  const char* name;
  std::vector<double> values;  // in the file's units
  VipsBandFormat format;
  const char* compression;
  bool tiled;
  bool bigtiff;
  std::vector<double> shown;  // the rendition's 8-bit RGB
};

// The mapping a display range of "full" gives: the type's whole range.
DecodeOptions over_the_types_range() {
  DecodeOptions options;
  options.range = DisplayRangeSetting{DisplayRangeSetting::Mode::full};
  return options;
}

TEST_F(TiffDecode, EachKindDecodesToTheBoxWithItsValuesOverTheTypesRange) {
  const Kind kinds[] = {
      {"grey 8-bit strips", {200}, VIPS_FORMAT_UCHAR, "none", false, false, {200, 200, 200}},
      {"rgb 8-bit tiles lzw", {10, 120, 230}, VIPS_FORMAT_UCHAR, "lzw", true, false, {10, 120, 230}},
      {"grey 16-bit deflate", {51400}, VIPS_FORMAT_USHORT, "deflate", false, false, {200, 200, 200}},
      {"rgb 16-bit tiles packbits", {2570, 30840, 59110}, VIPS_FORMAT_USHORT, "packbits", true, false, {10, 120, 230}},
      {"grey 32-bit integer", {3355443200.0}, VIPS_FORMAT_UINT, "none", false, false, {200, 200, 200}},
      {"grey 32-bit float", {0.2}, VIPS_FORMAT_FLOAT, "deflate", true, false, {51, 51, 51}},
      {"rgb 32-bit float", {0.2, 0.4, 0.8}, VIPS_FORMAT_FLOAT, "none", false, false, {51, 102, 204}},
      {"rgb 8-bit jpeg", {10, 120, 230}, VIPS_FORMAT_UCHAR, "jpeg", true, false, {10, 120, 230}},
      {"BigTIFF grey 16-bit", {51400}, VIPS_FORMAT_USHORT, "lzw", true, true, {200, 200, 200}},
  };
  for (const Kind& k : kinds) {
    const fs::path file = dir / (std::string(k.name) + ".tif");
    flat(96, 64, k.values, k.format)
        .tiffsave(vips_file_name(file).c_str(), vips::VImage::option()
                                                    ->set("compression", k.compression)
                                                    ->set("tile", k.tiled)
                                                    ->set("tile_width", 16)
                                                    ->set("tile_height", 16)
                                                    ->set("bigtiff", k.bigtiff));
    vips::VImage r = decode_rendition(file, {48, 48}, over_the_types_range());
    EXPECT_EQ(r.width(), 48) << k.name;
    EXPECT_EQ(r.height(), 32) << k.name;
    ASSERT_EQ(r.bands(), 3) << k.name;
    EXPECT_EQ(r.format(), VIPS_FORMAT_UCHAR) << k.name;
    const std::vector<double> got = test::colour_at(r, 24, 16);
    for (int b = 0; b < 3; ++b) EXPECT_NEAR(got[b], k.shown[b], 2.0) << k.name << " band " << b;
  }
}

TEST_F(TiffDecode, AMultiPageFileShowsItsFirstPageAndEachPageOnRequest) {
  const double values[] = {20, 140, 250};
  std::vector<vips::VImage> pages;
  for (double v : values) pages.push_back(flat(40, 30, {v}, VIPS_FORMAT_UCHAR));
  vips::VImage all = vips::VImage::arrayjoin(pages, vips::VImage::option()->set("across", 1));
  all.set("page-height", 30);
  const fs::path file = dir / "pages.tif";
  all.tiffsave(vips_file_name(file).c_str());
  for (int page = 0; page < 3; ++page) {
    DecodeOptions options;
    options.page = page;
    vips::VImage r = decode_rendition(file, {40, 40}, options);
    EXPECT_EQ(r.height(), 30) << page;
    EXPECT_NEAR(test::colour_at(r, 20, 15)[0], values[page], 1.0) << page;
  }
  DecodeOptions beyond;
  beyond.page = 3;
  EXPECT_THROW(decode_rendition(file, {40, 40}, beyond), DecodeError);
  EXPECT_NEAR(test::colour_at(decode_rendition(file, {40, 40}), 20, 15)[0], values[0], 1.0);
}

// Refused from the structure, before libtiff holds memory or time for it.
TEST_F(TiffDecode, HostileStructuresAreRefusedWithTheirReason) {
  using test::TiffEntry;
  const std::string pixels(16, '\x7f');
  std::vector<TiffEntry> zero_tile = test::grey8_entries(4, 4, 16);
  zero_tile.push_back({322, 3, 1, 0});
  zero_tile.push_back({323, 3, 1, 16});
  std::vector<TiffEntry> deflate_huge = test::grey8_entries(20000, 20000, 1000);
  deflate_huge[3].value = 8;  // Deflate
  // One strip of 12000 x 12000 16-bit RGB: 864 MB decoded at once, with
  // data enough to fill it at Deflate's rate, beside the samples held whole
  // for the display range.
  std::vector<TiffEntry> one_strip = test::grey8_entries(12000, 12000, 1'000'000);
  one_strip[2] = {258, 3, 1, 16};
  one_strip[3].value = 8;
  one_strip[6] = {277, 3, 1, 3};
  struct {
    const char* what;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"directories in a loop", test::tiff_bytes(test::grey8_entries(4, 4, 16), pixels, 5, 8), "form a loop"},
      {"pages in the millions", test::tiff_bytes(test::grey8_entries(4, 4, 16), pixels, 2'000'000),
       "more than 10000 pages"},
      {"a tile of 0 pixels", test::tiff_bytes(zero_tile, pixels), "tiles of 0 x 16 pixels"},
      {"declared beyond the uncompressed data",
       test::tiff_bytes(test::grey8_entries(20000, 20000, 400'000'000), pixels), "cannot hold them"},
      {"declared beyond the Deflate data", test::tiff_bytes(deflate_huge, std::string(1000, '\0')), "cannot hold them"},
      {"beyond the pixel bound", test::tiff_bytes(test::grey8_entries(40000, 4, 16), pixels), "image too large"},
      {"a strip beyond the budget", test::tiff_bytes(one_strip, std::string(1'000'000, '\0')),
       "needs 2304 MB to decode"},
      {"a first directory cut short", test::tiff_bytes(test::grey8_entries(4, 4, 16)).substr(0, 12),
       "first directory cannot be read"},
  };
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THAT(refusal(c.bytes), HasSubstr(c.reason)) << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.what;
  }
  // A later page is judged by its own directory: here an empty one.
  EXPECT_THAT(refusal(test::tiff_bytes(test::grey8_entries(4, 4, 16), pixels, 1), {32, 32}, 1),
              HasSubstr("image has no pixels"));
  // The same small picture, whole, decodes.
  EXPECT_EQ(refusal(test::tiff_bytes(test::grey8_entries(4, 4, 16), pixels)), "");
}

// A TIFF being written is not taken until all of its data is there.
TEST_F(TiffDecode, ATruncatedFileFailsAndDecodesOnceComplete) {
  const fs::path whole = dir / "whole.tif";
  for (bool tiled : {false, true}) {
    flat(200, 150, {30000}, VIPS_FORMAT_USHORT)
        .tiffsave(vips_file_name(whole).c_str(),
                  vips::VImage::option()->set("tile", tiled)->set("compression", "deflate"));
    const std::string bytes = test::read_file(whole);
    EXPECT_NE(refusal(bytes.substr(0, bytes.size() / 2)), "") << tiled;
    EXPECT_EQ(refusal(bytes), "") << tiled;
  }
}

// A pyramid's reduced level is decoded in place of the page where it holds
// enough pixels for the box: a page whose own data is damaged (its first
// tiles overwritten) shows that the level alone was read.
TEST_F(TiffDecode, APyramidIsReadFromItsSmallestLevelThatFillsTheBox) {
  const fs::path whole = dir / "pyramid.tif";
  flat(1024, 1024, {51400}, VIPS_FORMAT_USHORT)
      .tiffsave(vips_file_name(whole).c_str(), vips::VImage::option()
                                                   ->set("tile", true)
                                                   ->set("pyramid", true)
                                                   ->set("subifd", true)
                                                   ->set("compression", "deflate"));
  std::string bytes = test::read_file(whole);
  // The full page's data damaged, its reduced levels left whole.
  const auto tiles = first_page_tiles(bytes);
  ASSERT_FALSE(tiles.empty());
  for (const auto& [at, length] : tiles)
    for (std::size_t i = at; i < at + length && i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  EXPECT_EQ(refusal(bytes, {100, 100}), "");
  EXPECT_NEAR(test::colour_at(decode_rendition(dir / "x.tif", {100, 100}, over_the_types_range()), 50, 50)[0], 200,
              2.0);
  // A box this large needs the full page, which is damaged: refused, or,
  // where the TIFF reader passes over a tile it cannot inflate (libvips
  // 8.18's), not the picture's value.
  if (refusal(bytes, {1000, 1000}).empty()) {
    EXPECT_GT(
        std::abs(test::colour_at(decode_rendition(dir / "x.tif", {1000, 1000}, over_the_types_range()), 50, 50)[0] -
                 200),
        2.0);
  }
}

TEST_F(TiffDecode, NotTakenWithoutTheKeyAsBefore) {
  take_extra_suffixes({});
  EXPECT_EQ(refusal(test::tiff_bytes(test::grey8_entries(4, 4, 16), std::string(16, 'a'))),
            "a TIFF file: not a BMP, JPEG or PNG file");
}

}  // namespace
}  // namespace orvante
