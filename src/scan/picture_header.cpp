#include "scan/picture_header.hpp"

#include <exception>
#include <string_view>
#include <vector>

#include "base/regular_file.hpp"
#include "scan/picture_format.hpp"

namespace orvante {

namespace {

// The file's first bytes, through the one opening that never waits (a FIFO
// put in a picture's place cannot hold the caller) and reads only a regular
// file.
std::optional<std::vector<unsigned char>> read_head(const std::filesystem::path& file, size_t max) {
  try {
    const RegularFile opened = open_regular_file_nonblocking(file);
    std::vector<unsigned char> b(max);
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

}  // namespace orvante
