/*
 * Walks a TIFF's chain of directories through a caller's read function, counting pages and keeping
 * the declared facts of one chosen page. The header settles byte order and the classic or BigTIFF
 * field widths, and all later offsets are computed from those widths. Each directory gives its
 * entry count, its entries (read only for the chosen page) and the link to the next. The walk ends
 * at a zero link, a repeated offset, a failed read or the page limit.
 */
#include "scan/tiff_layout.hpp"

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace orvante {

namespace {

// Holds the caller's read function by reference, so it must not outlive it.
class Reader {
 public:
  Reader(const ReadAt& read, bool big_endian) : read_(read), big_(big_endian) {}

  // Little or big endian unsigned of n bytes (1 to 8) at offset.
  std::optional<std::uint64_t> get(std::uint64_t offset, int n) const {
    unsigned char b[8];
    // A short read gives nothing rather than a number built from missing bytes.
    if (read_(offset, b, static_cast<std::size_t>(n)) != static_cast<std::size_t>(n)) return std::nullopt;
    std::uint64_t v = 0;
    // Fills from the lowest byte up: big endian 01 02 takes b[1] = 2 first, then b[0] = 1 shifted
    // by 8, giving 258.
    for (int i = 0; i < n; ++i) v |= std::uint64_t{b[big_ ? n - 1 - i : i]} << (8 * i);
    return v;
  }

 private:
  const ReadAt& read_;
  bool big_;
};

// Bytes per value of an entry's type; 0 for an unknown type, which makes the entry's value
// unreadable.
int type_size(unsigned type) {
  switch (type) {
    case 1:  // BYTE
    case 2:  // ASCII
    case 6:  // SBYTE
    case 7:  // UNDEFINED
      return 1;
    case 3:  // SHORT
    case 8:  // SSHORT
      return 2;
    case 4:   // LONG
    case 9:   // SLONG
    case 11:  // FLOAT
    case 13:  // IFD
      return 4;
    case 16:  // LONG8
    case 17:  // SLONG8
    case 18:  // IFD8
    case 5:   // RATIONAL
    case 10:  // SRATIONAL
    case 12:  // DOUBLE
      return 8;
    default:
      return 0;
  }
}

}  // namespace

bool is_tiff_start(std::string_view head) {
  if (head.size() < 4) return false;
  const std::string_view start = head.substr(0, 4);
  return start == std::string_view("II*\0", 4) || start == std::string_view("MM\0*", 4) ||
         start == std::string_view("II+\0", 4) || start == std::string_view("MM\0+", 4);
}

std::optional<TiffLayout> read_tiff_layout(const ReadAt& read, long long max_pages, long long page) {
  unsigned char start[4];
  if (read(0, start, 4) != 4 || !is_tiff_start(std::string_view(reinterpret_cast<const char*>(start), 4)))
    return std::nullopt;
  const bool big_endian = start[0] == 'M';
  const Reader r(read, big_endian);
  TiffLayout layout;
  // 43 is the '+' of a BigTIFF start; the classic '*' is 42.
  layout.big = *r.get(2, 2) == 43;
  const int offset_size = layout.big ? 8 : 4;
  const int count_size = layout.big ? 8 : 2;
  const int entry_size = layout.big ? 20 : 12;
  const std::optional<std::uint64_t> first = r.get(layout.big ? 8 : 4, offset_size);
  if (!first) return std::nullopt;

  // The value of an entry: one number in place, or the first of several
  // stored elsewhere; `sum` adds up all of them (strip byte counts).
  auto values = [&](std::uint64_t entry, bool sum) -> std::optional<std::uint64_t> {
    const auto type = r.get(entry + 2, 2);
    const auto count = r.get(entry + 4, offset_size);
    if (!type || !count || *count == 0) return std::nullopt;
    const int size = type_size(static_cast<unsigned>(*type));
    if (size == 0 || size > 8) return std::nullopt;
    const std::uint64_t place = entry + 4 + offset_size;
    std::uint64_t at = place;
    // Values stay in the entry only when all of them fit its offset field: in a classic file two
    // SHORTs do (4 / 2 = 2), while three, or a single 8-byte value (4 / 8 = 0), are stored at the
    // offset held there.
    if (*count > static_cast<std::uint64_t>(offset_size / size)) {
      const auto far = r.get(place, offset_size);
      if (!far) return std::nullopt;
      at = *far;
    }
    if (!sum) return r.get(at, size);
    // Byte counts beyond what the file can hold say nothing more: a few
    // million are read at most, a block at a time.
    std::uint64_t total = 0;
    const std::uint64_t counted = std::min<std::uint64_t>(*count, 1u << 22);
    std::vector<unsigned char> block(std::size_t{64} << 10);
    // Whole values per block, such as 16384 LONGs in 64 KB, so no value straddles two reads.
    const std::size_t per_block = block.size() / static_cast<std::size_t>(size);
    for (std::uint64_t i = 0; i < counted; i += per_block) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(per_block, counted - i));
      // The division drops a value cut off by the end of the file; the sum then stops with what
      // was read.
      const std::size_t got = read(at + i * size, block.data(), n * size) / size;
      for (std::size_t k = 0; k < got; ++k) {
        std::uint64_t v = 0;
        for (int b = 0; b < size; ++b) v |= std::uint64_t{block[k * size + (big_endian ? size - 1 - b : b)]} << (8 * b);
        total += v;
      }
      if (got < n) break;
    }
    return total;
  };

  std::unordered_set<std::uint64_t> seen;
  std::uint64_t ifd = *first;
  // The <= lets the count reach max_pages + 1, which is how a caller tells a chain over the limit
  // from one exactly at it.
  while (ifd != 0 && layout.pages <= max_pages) {
    // Without this set, a directory linking back would be counted again and again up to the limit.
    if (!seen.insert(ifd).second) {
      layout.loop = true;
      break;
    }
    const auto count = r.get(ifd, count_size);
    // When this is the very first directory, no page has been counted and the result is empty,
    // whatever the cut flag says.
    if (!count) {
      layout.cut = true;
      break;
    }
    if (layout.pages == page) {
      TiffPage& p = layout.page;
      // The count comes from the file and can be 64 bits wide, so only the first 4096 entries are
      // looked at.
      const std::uint64_t entries = std::min<std::uint64_t>(*count, 4096);
      for (std::uint64_t i = 0; i < entries; ++i) {
        const std::uint64_t e = ifd + count_size + i * entry_size;
        const auto tag = r.get(e, 2);
        if (!tag) {
          // A damaged first page fails the whole read; a later one only marks the layout cut and
          // keeps the fields read so far.
          if (page == 0) return std::nullopt;
          layout.cut = true;
          break;
        }
        auto one = [&] {
          // An unreadable value becomes 0, replacing even a field's default of 1; larger numbers
          // are held at the 32-bit maximum.
          return static_cast<std::uint32_t>(std::min<std::uint64_t>(values(e, false).value_or(0), ~0u));
        };
        switch (*tag) {
          case 256:
            p.width = one();
            break;
          case 257:
            p.height = one();
            break;
          case 258:
            p.bits_per_sample = one();
            break;
          case 259:
            p.compression = one();
            break;
          case 274:
            p.orientation = static_cast<int>(std::min<std::uint32_t>(one(), 0xFFFF));
            break;
          case 277:
            p.samples_per_pixel = one();
            break;
          case 278:
            p.rows_per_strip = one();
            break;
          case 279:
          case 325:
            // Strips and tiles share this field, so if both tags appear the later entry replaces
            // the earlier sum.
            p.data_bytes = values(e, true).value_or(0);
            break;
          case 322:
            p.tiled = true;
            p.tile_width = one();
            break;
          case 323:
            p.tiled = true;
            p.tile_height = one();
            break;
          case 339:
            p.sample_format = one();
            break;
          default:
            break;
        }
      }
    }
    ++layout.pages;
    // Uses the full count, not the capped one, as the link follows all entries: a classic
    // directory at 8 with 10 entries has it at 8 + 2 + 120 = 130.
    const auto next = r.get(ifd + count_size + *count * entry_size, offset_size);
    if (!next) break;  // a last directory without its link ends the chain
    ifd = *next;
  }
  if (layout.pages == 0) return std::nullopt;
  return layout;
}

}  // namespace orvante
