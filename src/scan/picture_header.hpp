#pragma once

// A picture's pixel size as shown (a JPEG or PNG turned a quarter by its EXIF
// orientation has its sides swapped, as in its rendition), read from its first
// bytes alone (JPEG frame header and EXIF block, PNG IHDR and eXIf chunk, BMP
// info header), without decoding: cheap enough for a status display on each
// selection.
#include <filesystem>
#include <optional>

#include "base/size_pair.hpp"

namespace orvante {

// Nothing when the file cannot be read or is no JPEG, PNG or BMP by its first
// bytes, or its header is cut short. Reads at most the first 256 KB.
std::optional<SizePair> picture_pixel_size(const std::filesystem::path& file);

// How many pages the picture has: those of a TIFF whose suffix is taken,
// counted by its directories (nothing past kMaxTiffPages, or for a loop);
// 1 for every other picture, and nothing when the file cannot be read.
std::optional<long long> picture_page_count(const std::filesystem::path& file);

}  // namespace orvante
