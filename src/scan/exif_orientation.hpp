#pragma once

// The one reader of a picture's EXIF orientation: the renditions are turned
// by it and the status line gives the size as shown by it, so the two agree.
#include <string_view>

namespace orvante {

// The Orientation tag (274) of a TIFF-structured EXIF block's first
// directory, big or little endian, as a SHORT or LONG; 0 when absent or
// unreadable.
int exif_orientation(std::string_view tiff);

}  // namespace orvante
