#pragma once

#include <vips/vips8>

#include <filesystem>
#include <optional>

#include "base/regular_file.hpp"
#include "base/size_pair.hpp"

namespace orvante {

// Decodes the JPEG at src with libjpeg, reduced by 1/shrink (1, 2, 4 or 8)
// while decoding, into 8-bit sRGB with three bands held in memory. libvips'
// loader hands libjpeg 4 KB at a time, which keeps libjpeg-turbo's Huffman
// decoder off its fast path (it wants 3 KB left in the buffer per block
// group); this reads 256 KB blocks. Data that ends early is filled in as
// libjpeg does (mid grey). Gives nothing for colour models that libvips
// converts itself (CMYK, YCCK) and when the file no longer holds a picture
// of `declared` pixels (it was replaced since its header was read). Opens
// without blocking and reads only a regular file. Throws DecodeError, or
// vips::VError with libjpeg's text when libjpeg gives up.
std::optional<vips::VImage> read_jpeg(const std::filesystem::path& src, int shrink, SizePair declared);
// The same from a file opened already.
std::optional<vips::VImage> read_jpeg(const RegularFile& file, int shrink, SizePair declared);

// A rectangle of the picture reduced by 1/shrink, as stored (not turned).
struct JpegArea {
  int x = 0, y = 0, w = 0, h = 0;
};
// Only `area` of the picture read_jpeg gives (inside its whole-pixel size):
// the rows above it are skipped, those below never read, only its columns
// made. Nothing where read_jpeg gives nothing; throws as it does, and
// DecodeError for an area outside the picture.
std::optional<vips::VImage> read_jpeg_area(const RegularFile& file, int shrink, SizePair declared, JpegArea area);

}  // namespace orvante
