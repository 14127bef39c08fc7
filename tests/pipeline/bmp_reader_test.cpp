#include <vips/vips8>

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "base/status_assertions.hpp"
#include "pipeline/bmp_reader.hpp"
#include "pipeline/image_decode.hpp"
#include "pipeline/image_test_support.hpp"
#include "pipeline/rendition.hpp"

namespace orvante {
namespace {

namespace fs = std::filesystem;
using test::fixture;
using test::TempDir;

using Rgb = std::array<int, 3>;
constexpr Rgb RED{255, 0, 0}, GREEN{0, 255, 0}, BLUE{0, 0, 255}, WHITE{255, 255, 255}, BLACK{0, 0, 0},
    YELLOW{255, 255, 0};

Rgb pixel(const vips::VImage& image, int x, int y) {
  const std::vector<double> p = image.getpoint(x, y);
  return {static_cast<int>(p.at(0)), static_cast<int>(p.at(1)), static_cast<int>(p.at(2))};
}

// --- Every form that is read, at its own size -----------------------------

// The fixtures are 45 x 31: quadrants of 22 | 23 columns and 15 / 16 rows.
struct FormCase {
  const char* name;
  Rgb top_left, top_right, bottom_left, bottom_right;
};

void PrintTo(const FormCase& c, std::ostream* os) { test::print_case(os, c.name); }

class BmpForms : public ::testing::TestWithParam<FormCase> {};

TEST_P(BmpForms, ShowEachQuadrantWhereItBelongs) {
  const FormCase& c = GetParam();
  vips::VImage out = decode_rendition(fixture(c.name), {200, 160});
  ASSERT_EQ(out.width(), 45);
  ASSERT_EQ(out.height(), 31);
  ASSERT_EQ(out.bands(), 3);
  ASSERT_EQ(out.format(), VIPS_FORMAT_UCHAR);
  // Corners, and the pixels on both sides of each boundary: a flip, a lost
  // row padding or a wrong bit order within a byte moves one of them.
  struct Probe {
    int x, y;
    Rgb want;
  };
  const Probe probes[] = {{0, 0, c.top_left},      {21, 0, c.top_left},      {22, 0, c.top_right},
                          {44, 0, c.top_right},    {0, 14, c.top_left},      {0, 15, c.bottom_left},
                          {21, 30, c.bottom_left}, {22, 30, c.bottom_right}, {44, 30, c.bottom_right},
                          {44, 14, c.top_right},   {44, 15, c.bottom_right}};
  for (const Probe& p : probes) EXPECT_EQ(pixel(out, p.x, p.y), p.want) << "at " << p.x << "," << p.y;
}

INSTANTIATE_TEST_SUITE_P(Files, BmpForms,
                         ::testing::Values(FormCase{"bmp-1bit.bmp", RED, BLUE, BLUE, RED},
                                           FormCase{"bmp-4bit.bmp", RED, GREEN, BLUE, WHITE},
                                           FormCase{"bmp-8bit.bmp", RED, GREEN, BLUE, WHITE},
                                           FormCase{"bmp-16bit-555.bmp", RED, GREEN, BLUE, WHITE},
                                           FormCase{"bmp-16bit-565-bitfields.bmp", RED, GREEN, BLUE, WHITE},
                                           FormCase{"bmp-16bit-bitfields-zero-mask.bmp", RED, GREEN, BLACK, YELLOW},
                                           FormCase{"bmp-24bit-padded-rows.bmp", RED, GREEN, BLUE, WHITE},
                                           FormCase{"bmp-32bit.bmp", RED, GREEN, BLUE, WHITE},
                                           FormCase{"bmp-32bit-bitfields-rgb-order.bmp", RED, GREEN, BLUE, WHITE},
                                           FormCase{"bmp-rle4.bmp", RED, GREEN, BLUE, WHITE},
                                           FormCase{"bmp-rle8.bmp", RED, GREEN, BLUE, WHITE},
                                           FormCase{"bmp-os2-core-header.bmp", RED, GREEN, BLUE, WHITE},
                                           FormCase{"bmp-top-down-24bit.bmp", RED, GREEN, BLUE, WHITE},
                                           FormCase{"bmp-top-down-32bit.bmp", RED, GREEN, BLUE, WHITE},
                                           FormCase{"bmp-top-down-8bit-palette.bmp", RED, GREEN, BLUE, WHITE}),
                         test::NamedAfterCase());

// Rows stored bottom first, the file cut half-way through them: the bottom
// rows are shown, the row the cut falls in up to its last whole pixel, and
// the rest is black.
struct CutCase {
  const char* name;
  int pixels_in_cut_row;  // row 15 from the top
};

void PrintTo(const CutCase& c, std::ostream* os) { test::print_case(os, c.name, c.pixels_in_cut_row); }

class BmpCutHalf : public ::testing::TestWithParam<CutCase> {};

TEST_P(BmpCutHalf, ShowsTheRowsItHolds) {
  const CutCase& c = GetParam();
  vips::VImage out = decode_rendition(fixture(c.name), {200, 160});
  ASSERT_EQ(out.width(), 45);
  ASSERT_EQ(out.height(), 31);
  EXPECT_EQ(out.extract_area(0, 0, 45, 15).max(), 0.0) << "rows beyond the data are black";
  for (int x = 0; x < 45; ++x) EXPECT_EQ(pixel(out, x, 15), x < c.pixels_in_cut_row ? BLUE : BLACK) << "at " << x;
  for (int y = 16; y < 31; ++y) {
    EXPECT_EQ(pixel(out, 21, y), BLUE) << "row " << y;
    EXPECT_EQ(pixel(out, 22, y), WHITE) << "row " << y;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, BmpCutHalf,
                         ::testing::Values(CutCase{"bmp-24bit-cut-half.bmp", 22},  // 68 of 136 bytes
                                           CutCase{"bmp-rle8-cut-half.bmp", 3}),   // its literal run
                         test::NamedAfterCase());

// Top-down pictures went through the whole rendition, upright.
class TopDownRendition : public ::testing::TestWithParam<const char*> {};

TEST_P(TopDownRendition, IsMadeUpright) {
  TempDir dir;
  const fs::path dest = dir / "r.jpg";
  ASSERT_TRUE(test::succeeded(make_rendition(fixture(GetParam()), {200, 160}, 90, dest)));
  vips::VImage out = test::read_picture(dest);
  ASSERT_EQ(out.width(), 45);
  ASSERT_EQ(out.height(), 31);
  const std::pair<std::array<int, 2>, Rgb> centres[] = {
      {{10, 7}, RED}, {{33, 7}, GREEN}, {{10, 23}, BLUE}, {{33, 23}, WHITE}};
  for (const auto& [at, want] : centres) {
    const std::vector<double> got = test::colour_at(out, at[0], at[1]);
    for (int b = 0; b < 3; ++b) EXPECT_NEAR(got[b], want[b], 30) << "band " << b << " at " << at[0] << "," << at[1];
  }
}

INSTANTIATE_TEST_SUITE_P(Files, TopDownRendition,
                         ::testing::Values("bmp-top-down-24bit.bmp", "bmp-top-down-32bit.bmp",
                                           "bmp-top-down-8bit-palette.bmp"),
                         [](const auto& info) { return test::test_name(info.param); });

TEST(BmpReader, RleJumpAndIndexBeyondThePaletteLeaveBlack) {
  // 20 x 6, palette white and red: five red at the bottom left, a jump of 10
  // right and 3 up, five red, a line end, four pixels of index 9.
  vips::VImage out = decode_rendition(fixture("bmp-rle8-delta-skips.bmp"), {200, 160});
  ASSERT_EQ(out.width(), 20);
  ASSERT_EQ(out.height(), 6);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 20; ++x) {
      const bool red = (y == 5 && x < 5) || (y == 2 && x >= 15);
      EXPECT_EQ(pixel(out, x, y), red ? RED : BLACK) << "at " << x << "," << y;
    }
  }
}

// --- Shrinking while reading ----------------------------------------------

struct ShrinkCase {
  SizePair source;
  SizePair box;
};

void PrintTo(const ShrinkCase& c, std::ostream* os) { test::print_case(os, "shrink", c.source, c.box); }

class BmpShrink : public ::testing::TestWithParam<ShrinkCase> {};

// The picture written by Qt's BMP writer and read back shrunk equals the
// same pixels shrunk by libvips from memory.
TEST_P(BmpShrink, GivesTheSamePictureAsAFullDecode) {
  const ShrinkCase& c = GetParam();
  const int w = c.source.w, h = c.source.h;
  vips::VImage xy = vips::VImage::xyz(w, h);
  vips::VImage x = xy.extract_band(0) * (255.0 / w), y = xy.extract_band(1) * (255.0 / h);
  vips::VImage noise = vips::VImage::gaussnoise(w, h, vips::VImage::option()->set("sigma", 12.0));
  vips::VImage source = (vips::VImage::bandjoin({x, y, 255 - x}) + noise)
                            .cast(VIPS_FORMAT_UCHAR)
                            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
                            .copy_memory();
  QImage picture(w, h, QImage::Format_RGB888);
  const auto* from = static_cast<const unsigned char*>(source.data());
  for (int row = 0; row < h; ++row)
    std::memcpy(picture.scanLine(row), from + static_cast<size_t>(row) * w * 3, static_cast<size_t>(w) * 3);
  TempDir dir;
  const fs::path bmp = dir / "photo.bmp";
  ASSERT_TRUE(picture.save(QString::fromStdString(bmp.string()), "BMP"));

  const SizePair target = fit_size(c.box, c.source);
  vips::VImage ours = decode_rendition(bmp, c.box);
  vips::VImage reference = resize_exact(source, target);
  ASSERT_EQ(ours.width(), target.w);
  ASSERT_EQ(ours.height(), target.h);
  // A wrong factor, a flip or a lost channel shows as a large difference.
  const double diff = (ours.cast(VIPS_FORMAT_FLOAT) - reference.cast(VIPS_FORMAT_FLOAT)).abs().avg();
  EXPECT_LT(diff, 3.0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, BmpShrink,
                         ::testing::Values(ShrinkCase{{1203, 805}, {200, 160}},   // by 3
                                           ShrinkCase{{3001, 2003}, {200, 160}},  // by 7
                                           ShrinkCase{{3001, 2003}, {960, 800}},  // by 1: 1/2 gives under 2x
                                           ShrinkCase{{1999, 37}, {200, 160}},    // thin: by 4
                                           ShrinkCase{{150, 100}, {200, 160}}),   // fits: read as it is
                         [](const auto& info) {
                           return test::size_name(info.param.source) + "_in_" + test::size_name(info.param.box);
                         });

// Blocks cut off at the right and bottom edges average fewer pixels: a
// flat picture stays flat to its last column and row.
TEST(BmpShrinkEdges, FlatPictureStaysFlat) {
  QImage picture(1204, 806, QImage::Format_RGB888);  // by 3, one column and two rows over
  picture.fill(QColor(200, 100, 50));
  TempDir dir;
  const fs::path bmp = dir / "flat.bmp";
  ASSERT_TRUE(picture.save(QString::fromStdString(bmp.string()), "BMP"));
  const BmpPicture read = read_bmp(bmp, {200, 160});
  ASSERT_EQ(read.factor, 3);
  ASSERT_EQ(read.image.width(), 402);
  ASSERT_EQ(read.image.height(), 269);
  for (int b = 0; b < 3; ++b) {
    const vips::VImage band = read.image.extract_band(b);
    EXPECT_EQ(band.min(), band.max()) << "band " << b;
  }
  EXPECT_EQ(pixel(read.image, 401, 268), (Rgb{200, 100, 50}));
}

// A file of 1 KB declaring 15000 x 15000 pixels (675 MB): only its bytes are
// decoded, and the picture is never held at its declared size.
class BmpCutShort : public ::testing::TestWithParam<const char*> {};

TEST_P(BmpCutShort, IsReadShrunkAndMadeBlackBeyondItsBytes) {
  const BmpPicture read = read_bmp(fixture(GetParam()), {200, 160});
  EXPECT_EQ(read.declared.w, 15000);
  EXPECT_EQ(read.declared.h, 15000);
  EXPECT_EQ(read.factor, 46);  // the largest leaving twice the 160 x 160 fit
  EXPECT_EQ(read.image.width(), 327);
  EXPECT_EQ(read.image.height(), 327);

  TempDir dir;
  const fs::path dest = dir / "r.jpg";
  ASSERT_TRUE(test::succeeded(make_rendition(fixture(GetParam()), {200, 160}, 50, dest)));
  vips::VImage out = test::read_picture(dest);
  EXPECT_EQ(out.width(), 160);
  EXPECT_EQ(out.height(), 160);
  // All but the bottom row of blocks lies beyond the data.
  EXPECT_LT(out.extract_area(0, 0, 160, 150).max(), 8.0);
}

INSTANTIATE_TEST_SUITE_P(Files, BmpCutShort,
                         ::testing::Values("bmp-24bit-15000-cut-short.bmp", "bmp-rle8-15000-cut-short.bmp"),
                         [](const auto& info) { return test::test_name(info.param); });

struct FactorCase {
  SizePair declared, target;
  int factor;
};

TEST(BmpShrinkFor, LeavesAtLeastTwiceTheTarget) {
  const FactorCase cases[] = {{{3000, 2000}, {200, 133}, 7},    {{3000, 2000}, {960, 640}, 1},
                              {{15000, 15000}, {160, 160}, 46}, {{45, 31}, {45, 31}, 1},
                              {{1999, 37}, {200, 4}, 4},        {{30000, 2}, {200, 1}, 1}};
  for (const FactorCase& c : cases)
    EXPECT_EQ(bmp_shrink_for(c.declared, c.target), c.factor) << c.declared.w << " x " << c.declared.h;
}

// --- Headers that are refused ---------------------------------------------

// A valid 8-bit BMP of 2 x 1 pixels with a two-entry palette, to be spoilt.
std::string small_bmp() {
  std::string b(14 + 40 + 8 + 4, '\0');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, static_cast<uint32_t>(b.size()));
  put32(10, 14 + 40 + 8);
  put32(14, 40);
  put32(18, 2);
  put32(22, 1);
  b[26] = 1;
  b[28] = 8;
  put32(46, 2);                         // colours used
  b[54 + 2] = static_cast<char>(0xFF);  // entry 0 red
  b[63] = 1;                            // second pixel: entry 1
  return b;
}

struct HeaderCase {
  const char* fault;
  size_t at;      // where the spoiling value goes, or the length to cut to
  int64_t value;  // written as 4 bytes at `at`; -1: cut the file to `at` bytes
  int bytes;      // 2 or 4
  const char* error_has;
};

void PrintTo(const HeaderCase& c, std::ostream* os) { test::print_case(os, c.fault, c.at, c.value, c.bytes); }

class BmpRefused : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(BmpRefused, WithTheReason) {
  const HeaderCase& c = GetParam();
  std::string b = small_bmp();
  if (c.value == -1) {
    b.resize(c.at);
  } else {
    for (int i = 0; i < c.bytes; ++i) b[c.at + i] = static_cast<char>(static_cast<uint64_t>(c.value) >> (8 * i));
  }
  TempDir dir;
  test::write_file(dir / "spoilt.bmp", b);
  try {
    decode_rendition(dir / "spoilt.bmp", {200, 160});
    ADD_FAILURE() << "decoded";
  } catch (const DecodeError& e) {
    EXPECT_NE(std::string(e.what()).find(c.error_has), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BmpRefused,
    ::testing::Values(HeaderCase{"cut_in_file_header", 12, -1, 0, "cannot read BMP header"},
                      HeaderCase{"cut_in_info_header", 40, -1, 0, "cannot read BMP header"},
                      HeaderCase{"cut_in_palette", 58, -1, 0, "cannot read BMP header: file ends inside the palette"},
                      HeaderCase{"info_header_of_20_bytes", 14, 20, 4, "cannot read BMP header: info header of 20"},
                      HeaderCase{"12_bits", 28, 12, 2, "cannot read BMP header: 12 bits"},
                      HeaderCase{"rle8_at_24_bits", 28, 24 | (1LL << 16), 4, "cannot read BMP header: compression 1"},
                      HeaderCase{"embedded_jpeg", 30, 4, 4, "cannot read BMP header: compression 4"},
                      HeaderCase{"negative_width", 18, -2 & 0xFFFFFFFFLL, 4, "image has no pixels"},
                      HeaderCase{"zero_height", 22, 0, 4, "image has no pixels"},
                      HeaderCase{"int_min_height", 22, 0x80000000LL, 4, "too large"},
                      HeaderCase{"wider_than_30000", 18, 30001, 4, "too large: 30001 x 1"}),
    [](const auto& info) { return test::test_name(info.param.fault); });

TEST(BmpReader, OversizedPictureIsRefusedFromItsHeader) {
  // 25000 x 25000 is within the side limit but 625 megapixels.
  std::string b = small_bmp();
  for (int i = 0; i < 4; ++i) b[18 + i] = static_cast<char>(25000 >> (8 * i));
  for (int i = 0; i < 4; ++i) b[22 + i] = static_cast<char>(25000 >> (8 * i));
  TempDir dir;
  test::write_file(dir / "big.bmp", b);
  EXPECT_THROW(
      {
        try {
          read_bmp(dir / "big.bmp", {200, 160});
        } catch (const DecodeError& e) {
          EXPECT_NE(std::string(e.what()).find("too large: 25000 x 25000"), std::string::npos) << e.what();
          throw;
        }
      },
      DecodeError);
}

TEST(BmpReader, SmallBmpReadsBack) {
  // The base of the spoilt headers above decodes: each case fails for its
  // own fault only.
  TempDir dir;
  test::write_file(dir / "small.bmp", small_bmp());
  vips::VImage out = decode_rendition(dir / "small.bmp", {200, 160});
  ASSERT_EQ(out.width(), 2);
  ASSERT_EQ(out.height(), 1);
  EXPECT_EQ(pixel(out, 0, 0), RED);
  EXPECT_EQ(pixel(out, 1, 0), BLACK);
}

#ifndef _WIN32
// Something that is not a regular file under a BMP's name is refused at
// once; a FIFO with no writer would otherwise block the open for ever.
TEST(BmpReader, ReadsOnlyRegularFiles) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "x.bmp").c_str(), 0600), 0);
  fs::create_directory(dir / "folder.bmp");
  for (const char* name : {"x.bmp", "folder.bmp"}) {
    try {
      read_bmp(dir / name, {200, 160});
      ADD_FAILURE() << name << " was read";
    } catch (const DecodeError& e) {
      EXPECT_NE(std::string(e.what()).find("not a regular file"), std::string::npos) << name << ": " << e.what();
    }
  }
}
#endif

}  // namespace
}  // namespace orvante
