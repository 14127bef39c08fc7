#pragma once

// Small TIFF files written byte by byte, for structures no writer makes:
// loops, chains of pages, declared sizes the data cannot hold.
#include <cstdint>
#include <string>
#include <vector>

namespace orvante::test {

struct TiffEntry {
  std::uint16_t tag;
  std::uint16_t type;  // 3 SHORT, 4 LONG
  std::uint32_t count;
  std::uint32_t value;
};

// Marks an entry's value to be replaced by the offset of the pixel data.
inline constexpr std::uint32_t kDataOffset = 0xFFFFFFFF;

// A little-endian TIFF: its first directory with `first`, then `more_pages`
// empty directories in a chain, the last linking to `last_link` (0 ends the
// chain; 8 loops back to the first), then `data`.
inline std::string tiff_bytes(const std::vector<TiffEntry>& first, const std::string& data = "",
                              long long more_pages = 0, std::uint32_t last_link = 0) {
  auto u16 = [](std::string& s, std::uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
  };
  auto u32 = [&](std::string& s, std::uint32_t v) {
    u16(s, v & 0xFFFF);
    u16(s, v >> 16);
  };
  const std::uint32_t first_size = 2 + 12 * static_cast<std::uint32_t>(first.size()) + 4;
  const std::uint32_t data_at = 8 + first_size + 6 * static_cast<std::uint32_t>(more_pages);
  std::string s("II*\0", 4);
  u32(s, 8);
  u16(s, static_cast<std::uint32_t>(first.size()));
  for (const TiffEntry& e : first) {
    u16(s, e.tag);
    u16(s, e.type);
    u32(s, e.count);
    const std::uint32_t v = e.value == kDataOffset ? data_at : e.value;
    if (e.type == 3) {
      u16(s, v);
      u16(s, 0);
    } else {
      u32(s, v);
    }
  }
  std::uint32_t next = 8 + first_size;
  u32(s, more_pages > 0 ? next : last_link);
  for (long long i = 0; i < more_pages; ++i) {
    u16(s, 0);
    next += 6;
    u32(s, i + 1 < more_pages ? next : last_link);
  }
  return s + data;
}

// The entries of an uncompressed 8-bit grey picture in one strip.
inline std::vector<TiffEntry> grey8_entries(std::uint32_t w, std::uint32_t h, std::uint32_t data_bytes) {
  return {{256, 4, 1, w},           {257, 4, 1, h}, {258, 3, 1, 8}, {259, 3, 1, 1},         {262, 3, 1, 1},
          {273, 4, 1, kDataOffset}, {277, 3, 1, 1}, {278, 4, 1, h}, {279, 4, 1, data_bytes}};
}

}  // namespace orvante::test
