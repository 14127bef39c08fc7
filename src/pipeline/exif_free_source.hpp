#pragma once

#include <memory>
#include <string_view>
#include <vector>
#include <vips/vips8>

#include "base/regular_file.hpp"

namespace orvante {

// The frame header of a JPEG: size and each component's sampling factors,
// from which the memory of a multi-scan decode follows.
struct JpegFrame {
  struct Component {
    int h = 1, v = 1;
  };
  bool found = false;
  int width = 0, height = 0;
  std::vector<Component> components;
};

// What a PNG's chunks say before any pixel is decoded.
struct PngLayout {
  bool found = false;
  int width = 0, height = 0, bit_depth = 0, colour_type = 0;
  bool interlaced = false;
  long long idat_bytes = 0;  // compressed pixel data present in the file
};

// A libvips source over an opened JPEG or PNG with its EXIF blocks (JPEG APP1
// "Exif" segments, the PNG eXIf chunk) cut out, and what was read on the way.
//
// libvips hands every EXIF block it meets to libexif, which walks each
// sub-directory a pointer names, again for every pointer: a 65 KB block of
// pointers to one directory took 4.4 s a decode, and a PNG's eXIf chunk has
// no 64 KB bound. Of EXIF only the orientation is wanted, and that is read
// here from the first directory alone.
struct ExifFreeSource {
  vips::VSource source;
  int orientation = 0;  // the EXIF Orientation tag's value; 0 when none
  JpegFrame frame;      // JPEG only
  PngLayout png;        // PNG only
};

// is_png picks the PNG chunk walk (every chunk header, to its end), otherwise
// the JPEG marker walk (to the first scan). Anything they cannot follow is
// left as it is, for the decoder to judge. Throws std::system_error when
// reading fails.
ExifFreeSource exif_free_source(std::shared_ptr<const RegularFile> file, bool is_png);

// A libvips source reading the opened file as it is, seekable, through our
// own reads: libvips never sees the descriptor (on Windows it would belong to
// another C runtime than libvips', which cannot use it).
vips::VSource opened_file_source(std::shared_ptr<const RegularFile> file);

}  // namespace orvante
