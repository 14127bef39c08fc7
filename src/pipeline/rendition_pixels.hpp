#pragma once

#include <vips/vips8>

namespace orvante {

// The pixels of a rendition as they went to the encoder: upright 8-bit RGB
// in memory.
struct RenditionPixels {
  vips::VImage image;
};

}  // namespace orvante
