#pragma once

#include <vips/vips8>

namespace orvante {

// The pixels of a rendition as they went to the encoder: upright 8-bit RGB
// in memory; and, when its drawing was asked for, those pixels resized to
// the drawn size (else an empty image).
struct RenditionPixels {
  vips::VImage image;
  vips::VImage drawn;
};

}  // namespace orvante
