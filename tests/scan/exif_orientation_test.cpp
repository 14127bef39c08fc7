/*
 * Checks how exif_orientation reads tag 274 from a TIFF block built in memory, in both byte
 * orders. Each table row pairs a block with the expected number, and one loop runs them all.
 */
#include "scan/exif_orientation.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/exif_blocks.hpp"

namespace orvante {
namespace {

using test::tiff_entry;
using test::tiff_with;

TEST(ExifOrientation, ReadsTag274OfTheFirstDirectoryOnly) {
  const bool mm = true, ii = false;
  struct Case {
    const char* what;
    std::string tiff;
    // 0 means that no usable orientation was found, whether the tag is absent, its type or count
    // is wrong, or the block is damaged or empty. The reader does not clamp a value: 9 comes back
    // as 9.
    int orientation;
  } cases[] = {
      {"big-endian SHORT", tiff_with(mm, tiff_entry(mm, 274, 3, 1, 6), 1), 6},
      {"little-endian SHORT", tiff_with(ii, tiff_entry(ii, 274, 3, 1, 8), 1), 8},
      {"LONG", tiff_with(mm, tiff_entry(mm, 274, 4, 1, 3), 1), 3},
      {"little-endian LONG", tiff_with(ii, tiff_entry(ii, 274, 4, 1, 6), 1), 6},
      {"after other tags", tiff_with(ii, tiff_entry(ii, 271, 2, 4, 0) + tiff_entry(ii, 274, 3, 1, 5), 2), 5},
      {"value outside 1 to 8 is given as it is", tiff_with(mm, tiff_entry(mm, 274, 3, 1, 9), 1), 9},
      {"absent", tiff_with(mm, tiff_entry(mm, 271, 2, 4, 0), 1), 0},
      {"wrong type", tiff_with(mm, tiff_entry(mm, 274, 2, 1, 6), 1), 0},
      {"count 0", tiff_with(mm, tiff_entry(mm, 274, 3, 0, 6), 1), 0},
      {"directory cut short", tiff_with(mm, tiff_entry(mm, 274, 3, 1, 6).substr(0, 10), 1), 0},
      {"more entries declared than present", tiff_with(mm, tiff_entry(mm, 271, 2, 4, 0), 40), 0},
      {"not TIFF", "XX" + tiff_with(mm, tiff_entry(mm, 274, 3, 1, 6), 1).substr(2), 0},
      {"empty", "", 0},
  };
  // The row's description is printed on failure, since all rows share this one line.
  for (const Case& c : cases) EXPECT_EQ(exif_orientation(c.tiff), c.orientation) << c.what;
}

}  // namespace
}  // namespace orvante
