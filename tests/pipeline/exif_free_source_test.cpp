/*
 * Compares what libvips reads through an EXIF-free source with the file's own bytes after the EXIF
 * block has been erased by hand. The expected bytes come from the block's position and its length
 * field, and the source is then drained twice with a rewind between. It must also report the
 * orientation that the cut block held, or 0 where the file has no block, and the JPEG frame's size
 * and sampling.
 */
#include "pipeline/exif_free_source.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/regular_file.hpp"
#include "pipeline/image_test_support.hpp"

namespace orvante {
namespace {

using test::fixture;
using test::TempDir;

// Everything libvips reads from the source, in one go.
std::string read_all(const vips::VSource& source) {
  std::string out;
  char buf[5000];
  gint64 n;
  while ((n = vips_source_read(source.get_source(), buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  // The loop ends on 0 at the end of the data and on -1 for a read error, so only 0 means that out
  // is complete.
  EXPECT_EQ(n, 0);
  return out;
}

TEST(ExifFreeSource, CutsOnlyTheExifBlocksAndKeepsTheOrientation) {
  struct Case {
    const char* name;
    bool png;
    std::string block_start;  // where the cut block begins; none when empty
    int orientation;
  } cases[] = {
      {"exif-orientation-6.jpg", false, "\xff\xe1", 6},
      {"exif-self-pointing.jpg", false, "\xff\xe1", 6},
      {"exif-self-pointing.png", true, "eXIf", 6},
      {"truncated-half.jpg", false, "", 0},
      {"grey8.png", true, "", 0},
  };
  for (const Case& c : cases) {
    const std::string bytes = test::read_file(fixture(c.name));
    std::string expected = bytes;
    if (!c.block_start.empty()) {
      // A JPEG segment: marker, length, data; a PNG chunk: length, type, data, CRC.
      const size_t at = bytes.find(c.block_start);
      ASSERT_NE(at, std::string::npos) << c.name;
      const auto b = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
      const size_t start = c.png ? at - 4 : at;
      // A PNG length counts the data alone, so 12 adds length, type and CRC at 4 bytes each. A
      // JPEG length includes its own 2 bytes, so only the marker's 2 are added.
      const size_t size =
          c.png ? 12 + ((size_t{b(start)} << 24) | (b(start + 1) << 16) | (b(start + 2) << 8) | b(start + 3))
                : 2 + ((size_t{b(at + 2)} << 8) | b(at + 3));
      expected.erase(start, size);
    }
    auto file = std::make_shared<const RegularFile>(open_regular_file_nonblocking(fixture(c.name)));
    ExifFreeSource in = exif_free_source(file, c.png);
    EXPECT_EQ(in.orientation, c.orientation) << c.name;
    EXPECT_EQ(read_all(in.source), expected) << c.name;
    // Read again from the start, as a second load does.
    ASSERT_EQ(vips_source_rewind(in.source.get_source()), 0);
    EXPECT_EQ(read_all(in.source), expected) << c.name;
  }
}

TEST(ExifFreeSource, ReadsTheJpegFrame) {
  TempDir dir;
  const std::filesystem::path src = dir / "photo.jpg";
  test::write_test_jpeg(src, 641, 479, 0, 75);  // libvips subsamples chroma 4:2:0 below quality 90
  ExifFreeSource in = exif_free_source(std::make_shared<const RegularFile>(open_regular_file_nonblocking(src)), false);
  ASSERT_TRUE(in.frame.found);
  // Neither side is a multiple of the 16-pixel MCU, so a size padded to whole MCUs would show
  // here.
  EXPECT_EQ(in.frame.width, 641);
  EXPECT_EQ(in.frame.height, 479);
  ASSERT_EQ(in.frame.components.size(), 3u);
  EXPECT_EQ(in.frame.components[0].h, 2);
  EXPECT_EQ(in.frame.components[0].v, 2);
  EXPECT_EQ(in.frame.components[1].h, 1);
  EXPECT_EQ(in.frame.components[2].v, 1);
}

}  // namespace
}  // namespace orvante
