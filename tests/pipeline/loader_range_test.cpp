// libvips (through GLib) first: Qt's "signals" macro breaks GLib's headers.
#include <vips/vips8>

#include <gtest/gtest.h>

#include <QImage>
#include <set>

#include "pipeline/image_decode.hpp"
#include "pipeline/image_loader.hpp"
#include "pipeline/loader_test_support.hpp"
#include "pipeline/one_source_fixture.hpp"
#include "pipeline/picture_info.hpp"
#include "pipeline/rendition.hpp"
#include "scan/picture_format.hpp"
#include "settings/keys.hpp"

namespace orvante {
namespace {

using Mode = DisplayRangeSetting::Mode;
using test::Calls;
using test::eventually;

// A 12-bit camera's picture in a 16-bit PNG: 1000 .. 3000 left to right.
class LoaderRangeTest : public test::OneSourceFixture {
 protected:
  void SetUp() override {
    OneSourceFixture::SetUp();
    png = dir / "watch" / "camera.png";
    vips::VImage x = vips::VImage::xyz(400, 300).extract_band(0);
    (x * (2000.0 / 399) + 1000)
        .cast(VIPS_FORMAT_USHORT)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_GREY16))
        .pngsave(vips_file_name(png).c_str());
  }
  std::string preview(ImageLoader& loader, const fs::path& of, int page = 0) {
    Calls calls;
    loader.request_preview_if(of, 300, 200, calls.callback(), {}, {}, page);
    EXPECT_TRUE(eventually([&] { return calls.count() == 1; }));
    return calls.count() == 1 ? calls.at(0).second : std::string();
  }
  static double mean_of(const std::string& rendition) {
    const QImage image = QImage(QString::fromStdString(rendition)).convertToFormat(QImage::Format_Grayscale8);
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) sum += qGray(image.pixel(x, y));
    return sum / (image.width() * image.height());
  }
  fs::path png;
};

TEST_F(LoaderRangeTest, EachRangeHasItsOwnRenditionAndTheStatisticsComeWithIt) {
  ImageLoader loader(cfg);
  const std::string usual = preview(loader, png);
  EXPECT_LT(mean_of(usual), 16);
  EXPECT_EQ(loader.picture_info(usual), nullptr);  // nothing asked for, nothing made

  loader.set_display_range(DisplayRangeSetting{Mode::automatic});
  const std::string automatic = preview(loader, png);
  EXPECT_NE(automatic, usual);
  EXPECT_NEAR(mean_of(automatic), 127.5, 6);
  const std::shared_ptr<const PictureInfo> info = loader.picture_info(automatic);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->max, 3000);
  ASSERT_TRUE(info->range);

  // A range locked from this picture, then back to none: the usual rendition
  // again, never the mapped one under the old name.
  loader.set_display_range(DisplayRangeSetting{Mode::fixed, 1000, 2000});
  const std::string locked = preview(loader, png);
  EXPECT_NE(locked, automatic);
  EXPECT_GT(mean_of(locked), mean_of(automatic) + 40);
  loader.set_display_range(std::nullopt);
  EXPECT_EQ(preview(loader, png), usual);
  EXPECT_LT(mean_of(usual), 16);
}

TEST_F(LoaderRangeTest, StatisticsAskedForLaterDecodeAPreviewMadeWithoutThemOnce) {
  ImageLoader loader(cfg);
  const std::string jpeg = preview(loader, src);
  EXPECT_EQ(loader.picture_info(jpeg), nullptr);
  loader.set_picture_info_wanted(true);
  EXPECT_EQ(preview(loader, src), jpeg);
  const std::shared_ptr<const PictureInfo> info = loader.picture_info(jpeg);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->type_max, 255);
  EXPECT_FALSE(info->range);  // an 8-bit picture goes through none
  EXPECT_FALSE(loader.rendition_mapped(jpeg));
  // Found again: the same statistics, not another decode.
  EXPECT_EQ(preview(loader, src), jpeg);
  EXPECT_EQ(loader.picture_info(jpeg), info);

  // A BMP has them too, from what its reader reads.
  const fs::path bmp = dir / "watch" / "one.bmp";
  fs::copy_file(fs::path(ORVANTE_TEST_DATA) / "bmp-1bit.bmp", bmp);
  const std::shared_ptr<const PictureInfo> of_bmp = loader.picture_info(preview(loader, bmp));
  ASSERT_NE(of_bmp, nullptr);
  EXPECT_EQ(of_bmp->type_max, 255);
}

TEST_F(LoaderRangeTest, APictureThatGivesNoStatisticsIsNotDecodedAgainForThem) {
  // 80 bytes declaring 20000 x 20000 pixels of 16-bit RGBA: only the rows
  // its data can reach are decoded, so there are no statistics of the whole.
  const fs::path cut = dir / "watch" / "cut.png";
  fs::copy_file(fs::path(ORVANTE_TEST_DATA) / "cut-short-rgba16-20000.png", cut);
  ImageLoader loader(cfg);
  loader.set_picture_info_wanted(true);
  const std::string made = preview(loader, cut);
  ASSERT_FALSE(made.empty());
  EXPECT_EQ(loader.picture_info(made), nullptr);
  const uint64_t first = test::file_identity(made);
  EXPECT_EQ(preview(loader, cut), made);
  EXPECT_EQ(test::file_identity(made), first);  // a rendition made again stands under a new inode
}

// The same 12-bit camera's data in a TIFF of two pages (the second reaching
// only 2000): an extra format goes through the picture's own range without
// any key, through the type's scale only when DISPLAY_RANGE says "full"; each
// page and each range has its own rendition and its own statistics.
TEST_F(LoaderRangeTest, ATiffOfMoreThan8BitsGoesThroughItsOwnRangeUnlessAnotherIsChosen) {
  take_extra_suffixes({".tif"});
  struct Untake {
    ~Untake() { take_extra_suffixes({}); }
  } untake;
  const fs::path tif = dir / "watch" / "camera.tif";
  vips::VImage x = vips::VImage::xyz(400, 300).extract_band(0);
  vips::VImage pages = vips::VImage::arrayjoin({x * (2000.0 / 399) + 1000, x * (1000.0 / 399) + 1000},
                                               vips::VImage::option()->set("across", 1))
                           .cast(VIPS_FORMAT_USHORT)
                           .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_GREY16));
  pages.set("page-height", 300);
  pages.tiffsave(vips_file_name(tif).c_str(), vips::VImage::option()->set("compression", "deflate"));

  struct Case {
    const char* name;
    std::optional<Record> display_range;
    bool mapped_to_its_own;  // auto: spread over the 8 bits; else near-black
  };
  const Case cases[] = {
      {"no key", std::nullopt, true},
      {"auto", Record("auto"), true},
      {"full", Record("full"), false},
  };
  std::set<std::string> names;
  for (const Case& c : cases) {
    if (c.display_range) cfg.set(keys::DISPLAY_RANGE, *c.display_range);
    ImageLoader loader(cfg);
    for (int page : {0, 1}) {
      const std::string made = preview(loader, tif, page);
      ASSERT_FALSE(made.empty()) << c.name << " page " << page;
      names.insert(made);
      if (c.mapped_to_its_own)
        EXPECT_NEAR(mean_of(made), 127.5, 8) << c.name << " page " << page;
      else
        EXPECT_LT(mean_of(made), 12) << c.name << " page " << page;
      // What H and C show comes with the preview, of the page shown.
      const std::shared_ptr<const PictureInfo> info = loader.picture_info(made);
      ASSERT_NE(info, nullptr) << c.name << " page " << page;
      EXPECT_EQ(info->min, 1000) << c.name;
      EXPECT_EQ(info->max, page == 0 ? 3000 : 2000) << c.name;
      EXPECT_EQ(info->type_max, 65535) << c.name;
      ASSERT_TRUE(info->range) << c.name;
      // The zoom enlarges this rendition rather than draw the source at its type's scale.
      EXPECT_TRUE(loader.rendition_mapped(made)) << c.name;
      EXPECT_EQ(info->clip.size(), QImage(QString::fromStdString(made)).size()) << c.name;
    }
  }
  // "auto" chosen and "auto" in force without a key are the same rendition;
  // every other page or range is a rendition of its own.
  EXPECT_EQ(names.size(), 4u);
}

}  // namespace
}  // namespace orvante
