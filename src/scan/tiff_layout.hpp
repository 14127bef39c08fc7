#pragma once

// The structure of a TIFF file (classic or BigTIFF, either byte order) read
// from its directories alone: what its first page declares and how many
// pages follow, so that a hostile file is refused before a decoder holds
// memory or time for it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvante {

// Reads up to n bytes at offset into `into`; fewer only at the end.
using ReadAt = std::function<std::size_t(std::uint64_t offset, void* into, std::size_t n)>;

struct TiffPage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bits_per_sample = 1;
  std::uint32_t samples_per_pixel = 1;
  std::uint32_t sample_format = 1;  // 1 unsigned, 2 signed, 3 float
  std::uint32_t compression = 1;    // 1 none
  bool tiled = false;
  std::uint32_t tile_width = 0;
  std::uint32_t tile_height = 0;
  std::uint32_t rows_per_strip = 0;  // 0: not said (the whole picture)
  int orientation = 0;
  std::uint64_t data_bytes = 0;  // the sum of its strips' or tiles' byte counts
};

struct TiffLayout {
  bool big = false;     // BigTIFF
  TiffPage page;        // the one asked for (the first unless told)
  long long pages = 0;  // counted up to the limit given
  bool loop = false;    // a directory points back at one already read
  bool cut = false;     // a directory lies beyond the end
};

// Beyond this many pages a TIFF is refused: a chain of millions of
// directories costs its readers time for nothing.
inline constexpr long long kMaxTiffPages = 10'000;

// Whether the first bytes are a TIFF's: II*\0, MM\0*, or BigTIFF II+\0, MM\0+.
bool is_tiff_start(std::string_view head);

// The layout, with what page `page` (from 0) declares; nothing when the
// first directory cannot be read. Counts at most max_pages + 1 pages, so
// that a chain of millions costs no more.
std::optional<TiffLayout> read_tiff_layout(const ReadAt& read, long long max_pages, long long page = 0);

}  // namespace orvante
