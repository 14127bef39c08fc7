/*
 * Answers two questions about a picture file without decoding pixels: its size as shown and its
 * page count. Each opens the file for itself and sniffs its first bytes; the size then comes from
 * that format's header function, the count from following a TIFF's directories. Standard
 * exceptions from reading end as an empty result.
 */
#include "scan/picture_header.hpp"

#include <cstdint>
#include <exception>
#include <string_view>
#include <vector>

#include "base/regular_file.hpp"
#include "scan/picture_format.hpp"
#include "scan/tiff_layout.hpp"

namespace orvante {

namespace {

// The file's first bytes, through the one opening that never waits (a FIFO
// put in a picture's place cannot hold the caller) and reads only a regular
// file.
std::optional<std::vector<unsigned char>> read_head(const std::filesystem::path& file, size_t max) {
  try {
    const RegularFile opened = open_regular_file_nonblocking(file);
    std::vector<unsigned char> b(max);
    // Shrinks to the bytes really read, so that no zero padding passes for file content.
    b.resize(opened.read_at(0, b.data(), max));
    return b;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<SizePair> picture_pixel_size(const std::filesystem::path& file) {
  std::optional<std::vector<unsigned char>> head = read_head(file, kHeaderBytes);
  if (!head) return std::nullopt;
  const std::string_view b(reinterpret_cast<const char*>(head->data()), head->size());
  const std::optional<FormatId> format = sniff_picture(b);
  if (!format) return std::nullopt;
  const std::optional<HeaderFacts> facts = picture_format(*format).header(b);
  if (!facts) return std::nullopt;
  return shown_size(*facts);
}

std::optional<long long> picture_page_count(const std::filesystem::path& file) {
  try {
    const RegularFile opened = open_regular_file_nonblocking(file);
    char head[kSniffBytes];
    const std::size_t got = opened.read_at(0, head, sizeof head);
    // An empty sniff result differs from tiff too, so unrecognised content also counts as 1.
    if (sniff_picture(std::string_view(head, got)) != FormatId::tiff) return 1;
    const std::optional<TiffLayout> layout = read_tiff_layout(
        [&](std::uint64_t at, void* into, std::size_t n) -> std::size_t {
          // Offsets come from the file: testing them against the size first keeps huge ones from
          // turning negative in the cast.
          if (at >= static_cast<std::uint64_t>(opened.size())) return 0;
          return opened.read_at(static_cast<std::int64_t>(at), into, n);
        },
        kMaxTiffPages);
    // The count stops one past the limit, so 10001 means too many; a cut chain still gives the
    // pages before the cut.
    if (!layout || layout->loop || layout->pages > kMaxTiffPages) return std::nullopt;
    return layout->pages;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace orvante
