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

std::string tiff_with(const std::string& order, const std::string& entries, int count) {
  auto u16 = [&](unsigned v) {
    return order == "MM" ? std::string{char(v >> 8), char(v & 0xFF)} : std::string{char(v & 0xFF), char(v >> 8)};
  };
  auto u32 = [&](std::uint32_t v) {
    return order == "MM" ? u16(v >> 16) + u16(v & 0xFFFF) : u16(v & 0xFFFF) + u16(v >> 16);
  };
  return order + u16(42) + u32(8) + u16(static_cast<unsigned>(count)) + entries;
}

TEST(ExifOrientation, ReadsTag274OfTheFirstDirectoryOnly) {
  auto entry = [](const std::string& order, unsigned tag, unsigned type, std::uint32_t count, std::uint32_t value) {
    auto u16 = [&](unsigned v) {
      return order == "MM" ? std::string{char(v >> 8), char(v & 0xFF)} : std::string{char(v & 0xFF), char(v >> 8)};
    };
    auto u32 = [&](std::uint32_t v) {
      return order == "MM" ? u16(v >> 16) + u16(v & 0xFFFF) : u16(v & 0xFFFF) + u16(v >> 16);
    };
    // A SHORT value sits in the first two of the four value bytes.
    const std::string v = type == 3 ? u16(value) + u16(0) : u32(value);
    return u16(tag) + u16(type) + u32(count) + v;
  };
  struct Case {
    const char* what;
    std::string tiff;
    int orientation;
  } cases[] = {
      {"big-endian SHORT", tiff_with("MM", entry("MM", 274, 3, 1, 6), 1), 6},
      {"little-endian SHORT", tiff_with("II", entry("II", 274, 3, 1, 8), 1), 8},
      {"LONG", tiff_with("MM", entry("MM", 274, 4, 1, 3), 1), 3},
      {"after other tags", tiff_with("II", entry("II", 271, 2, 4, 0) + entry("II", 274, 3, 1, 5), 2), 5},
      {"value outside 1 to 8 is given as it is", tiff_with("MM", entry("MM", 274, 3, 1, 9), 1), 9},
      {"absent", tiff_with("MM", entry("MM", 271, 2, 4, 0), 1), 0},
      {"wrong type", tiff_with("MM", entry("MM", 274, 2, 1, 6), 1), 0},
      {"count 0", tiff_with("MM", entry("MM", 274, 3, 0, 6), 1), 0},
      {"directory cut short", tiff_with("MM", entry("MM", 274, 3, 1, 6).substr(0, 10), 1), 0},
      {"more entries declared than present", tiff_with("MM", entry("MM", 271, 2, 4, 0), 40), 0},
      {"not TIFF", "XX" + tiff_with("MM", entry("MM", 274, 3, 1, 6), 1).substr(2), 0},
      {"empty", "", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(exif_orientation(c.tiff), c.orientation) << c.what;
}

// Everything libvips reads from the source, in one go.
std::string read_all(const vips::VSource& source) {
  std::string out;
  char buf[5000];
  gint64 n;
  while ((n = vips_source_read(source.get_source(), buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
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
