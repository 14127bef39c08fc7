#include <gtest/gtest.h>

#include <QImageReader>
#include <QString>

#include "base/status_assertions.hpp"
#include "pipeline/rendition.hpp"
#include "scan/picture_header.hpp"
#include "support/exif_blocks.hpp"
#include "support/temp_dir.hpp"

namespace orvante {
namespace {

namespace fs = std::filesystem;

// The status line and the rendition read one orientation: a PNG turned by
// its eXIf chunk is as tall in the one as in the other.
TEST(OrientationAgreement, TheStatusLinesSizeIsTheRenditionsForEveryBlock) {
  test::TempDir dir;
  for (const test::TurnedPicture& p : test::turned_pictures(ORVANTE_TEST_DATA)) {
    const fs::path src = dir / p.name;
    const fs::path dest = dir / "previews" / (std::string(p.name) + ".jpg");
    test::write_file(src, p.bytes);
    // A box larger than the picture: the rendition keeps its pixel size.
    ASSERT_TRUE(test::succeeded(make_rendition(src, {640, 640}, 85, dest))) << p.name;
    const QSize made = QImageReader(QString::fromStdString(dest.string())).size();
    EXPECT_EQ((SizePair{made.width(), made.height()}), p.shown) << p.name;
    EXPECT_EQ(picture_pixel_size(src), p.shown) << p.name;
  }
}

}  // namespace
}  // namespace orvante
