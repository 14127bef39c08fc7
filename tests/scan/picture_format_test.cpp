/*
 * Checks how TIFF pictures become part of the scan once their suffixes are named, and how their
 * header and chain of directories are read. The suffixes taken are state shared by the whole
 * process, so tests set them through a guard whose end clears them for the next test. Whether a
 * name is listed and whether content is told as TIFF both follow that state. The layout test
 * instead calls the reader directly on bytes in memory and needs no suffix.
 */
#include "scan/picture_format.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "scan/folder_scan.hpp"
#include "scan/picture_header.hpp"
#include "scan/tiff_layout.hpp"
#include "settings/app_paths.hpp"
#include "support/platform.hpp"
#include "support/temp_dir.hpp"
#include "support/tiff_bytes.hpp"

namespace orvante {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Takes the suffixes for one test and none afterwards, as a start without
// the key does.
struct ExtraSuffixes {
  explicit ExtraSuffixes(const std::vector<std::string>& s) : ignored(take_extra_suffixes(s)) {}
  ~ExtraSuffixes() { take_extra_suffixes({}); }
  std::vector<std::string> ignored;
};

std::vector<std::string> names_listed(const fs::path& dir) {
  std::vector<std::string> names;
  for (const fs::path& p : list_images({dir.string()}, false, 100)) names.push_back(p.filename().string());
  return names;
}

TEST(ExtraExtensions, AddOnlySuffixesOfKnownFormatsToTheScanCaseSensitively) {
  test::TempDir d;
  set_paths(d.path(), d.path());
  for (const char* name : {"a.jpg", "b.tif", "c.TIFF", "d.Tif", "e.gif", "f.tiff"}) test::write_file(d / name, "x");
  EXPECT_THAT(names_listed(d.path()), ElementsAre("a.jpg"));
  {
    // Suffixes match exactly: d.Tif and f.tiff stay out although .tif and .TIFF are taken. The
    // entry "tif" is ignored for want of its dot.
    const ExtraSuffixes extra({".tif", ".TIFF", ".gif", ".jpg", "tif"});
    // A suffix of no format beyond the eight (or already one of them) is
    // ignored; the scan takes exactly the ones named.
    EXPECT_THAT(extra.ignored, ElementsAre(".gif", ".jpg", "tif"));
    const std::vector<std::string> lines = test::split_lines(test::read_file(paths().LOG_PATH));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], ::testing::HasSubstr("EXTRA_EXTENSIONS: ignored \".gif\" \".jpg\" \"tif\""));
    // No file times are set here, so the order among the three is left open.
    EXPECT_THAT(names_listed(d.path()), UnorderedElementsAre("a.jpg", "b.tif", "c.TIFF"));
    EXPECT_TRUE(has_image_extension("x.TIFF"));
    // A name that is nothing but the suffix has no extension.
    EXPECT_FALSE(has_image_extension(".tif"));
    EXPECT_FALSE(has_image_extension("x.gif"));
  }
  // The guard ended with the block above, so the TIFF names are out of the scan again.
  EXPECT_THAT(names_listed(d.path()), ElementsAre("a.jpg"));
}

// A TIFF is told by its first bytes only while one of its suffixes is taken:
// without the key a TIFF named .jpg is refused as before.
TEST(ExtraExtensions, TakeTheFormatsContentOnlyWhileNamed) {
  const std::string tiff = test::tiff_bytes(test::grey8_entries(3, 2, 6), "abcdef");
  // The big-endian BigTIFF header, whose version 43 is the character '+'. The length is given
  // because the zero bytes would otherwise end the string after "MM".
  const std::string big("MM\0+\0\x08\0\0", 8);
  EXPECT_FALSE(sniff_picture(tiff));
  EXPECT_EQ(unknown_format_reason(tiff), "a TIFF file: not a BMP, JPEG or PNG file");
  const ExtraSuffixes extra({".tiff"});
  EXPECT_EQ(sniff_picture(tiff), FormatId::tiff);
  EXPECT_EQ(sniff_picture(big), FormatId::tiff);
  EXPECT_EQ(sniff_picture("GIF89a"), std::nullopt);
  EXPECT_EQ(unknown_format_reason("GIF89a"), "a GIF file: not a BMP, JPEG, PNG or TIFF file");
}

TEST(TiffHeader, GivesThePixelSizeAsShownFromTheFirstDirectory) {
  test::TempDir d;
  set_paths(d.path(), d.path());
  const ExtraSuffixes extra({".tif"});
  std::vector<test::TiffEntry> turned = test::grey8_entries(3, 2, 6);
  // Tag 274 is the orientation, a single SHORT; value 6 is a quarter turn, so 3 x 2 is shown as 2
  // x 3.
  turned.push_back({274, 3, 1, 6});
  test::write_file(d / "plain.tif", test::tiff_bytes(test::grey8_entries(3, 2, 6), "abcdef"));
  test::write_file(d / "turned.tif", test::tiff_bytes(turned, "abcdef"));
  // The first directory starts at byte 8 with a two-byte count, so 20 bytes end inside its first
  // 12-byte entry.
  test::write_file(d / "cut.tif", test::tiff_bytes(test::grey8_entries(3, 2, 6)).substr(0, 20));
  EXPECT_EQ(picture_pixel_size(d / "plain.tif"), (SizePair{3, 2}));
  EXPECT_EQ(picture_pixel_size(d / "turned.tif"), (SizePair{2, 3}));
  EXPECT_EQ(picture_pixel_size(d / "cut.tif"), std::nullopt);
}

std::optional<TiffLayout> layout_of(const std::string& bytes, long long max_pages) {
  return read_tiff_layout(
      [&](std::uint64_t at, void* into, std::size_t n) -> std::size_t {
        // Must come before the subtraction below, which would wrap around for an offset past the
        // end. Near the end the read is short: 12 bytes asked for at 96 of 100 give 4.
        if (at >= bytes.size()) return 0;
        n = std::min<std::size_t>(n, bytes.size() - at);
        std::memcpy(into, bytes.data() + at, n);
        return n;
      },
      max_pages);
}

TEST(TiffLayoutTest, CountsPagesUpToTheLimitAndFindsLoops) {
  const std::vector<test::TiffEntry> first = test::grey8_entries(4, 4, 16);
  // Pages are the first plus more_pages, so 6 gives 7. Stopping at 11 for a limit of 10 tells a
  // longer chain from one of exactly 10.
  struct {
    const char* what;
    long long more_pages;
    // Offset the last directory names as its next: 0 ends the chain, 8 is the first directory.
    std::uint32_t last_link;
    long long max_pages;
    long long pages;
    bool loop;
  } cases[] = {
      {"one page", 0, 0, 100, 1, false},
      {"seven pages", 6, 0, 100, 7, false},
      {"a chain beyond the limit stops one past it", 5000, 0, 10, 11, false},
      {"the last links back to the first", 3, 8, 100, 4, true},
      {"the first links to itself", 0, 8, 100, 1, true},
  };
  for (const auto& c : cases) {
    const std::optional<TiffLayout> layout =
        layout_of(test::tiff_bytes(first, "", c.more_pages, c.last_link), c.max_pages);
    ASSERT_TRUE(layout) << c.what;
    EXPECT_EQ(layout->pages, c.pages) << c.what;
    EXPECT_EQ(layout->loop, c.loop) << c.what;
    EXPECT_EQ(layout->page.width, 4u) << c.what;
    // The size comes from the directory's entries, as no pixel data was passed.
    EXPECT_EQ(layout->page.data_bytes, 16u) << c.what;
  }
}

}  // namespace
}  // namespace orvante
