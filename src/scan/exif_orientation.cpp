/*
 * Looks up one tag in a TIFF block held in memory, checking each offset against the block's length
 * before reading there. The byte order mark decides how the u16 and u32 readers join bytes; these
 * follow the header to the first directory and its 12-byte entries.
 */
#include "scan/exif_orientation.hpp"

#include <algorithm>
#include <cstdint>

namespace orvante {

int exif_orientation(std::string_view tiff) {
  // Subtracting from the size, not adding to the offset, keeps a huge offset from wrapping round
  // and passing.
  auto at = [&](std::size_t offset, std::size_t n) { return offset <= tiff.size() && n <= tiff.size() - offset; };
  if (!at(0, 8)) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(tiff.data());
  bool big;
  if (p[0] == 'M' && p[1] == 'M') {
    big = true;
  } else if (p[0] == 'I' && p[1] == 'I') {
    big = false;
  } else {
    return 0;
  }
  auto u16 = [&](std::size_t o) {
    return big ? (unsigned{p[o]} << 8) | p[o + 1] : unsigned{p[o]} | (unsigned{p[o + 1]} << 8);
  };
  auto u32 = [&](std::size_t o) {
    const std::uint32_t hi = u16(big ? o : o + 2), lo = u16(big ? o + 2 : o);
    return (hi << 16) | lo;
  };
  if (u16(2) != 42) return 0;
  const std::size_t ifd = u32(4);
  if (!at(ifd, 2)) return 0;
  const unsigned count = u16(ifd);
  for (unsigned i = 0; i < count; ++i) {
    const std::size_t e = ifd + 2 + 12 * std::size_t{i};
    if (!at(e, 12)) return 0;
    if (u16(e) != 274) continue;
    const unsigned type = u16(e + 2);
    if (u32(e + 4) < 1) return 0;
    if (type == 3) return static_cast<int>(u16(e + 8));
    // Without the cap a LONG of 0xFFFFFFFF would come out as -1.
    if (type == 4) return static_cast<int>(std::min<std::uint32_t>(u32(e + 8), 0xFFFF));
    return 0;
  }
  return 0;
}

}  // namespace orvante
