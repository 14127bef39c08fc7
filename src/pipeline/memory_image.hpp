#pragma once

#include <vips/vips8>

#include <cstddef>
#include <cstdlib>

namespace orvante {

// An 8-bit sRGB image of three bands over `pixels` (w * h * 3 bytes from
// std::malloc or std::calloc), which the image frees when it closes. On a
// failure the pixels are freed and vips::VError is thrown.
inline vips::VImage rgb_image_owning(unsigned char* pixels, int w, int h) {
  const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 3;
  vips::VImage image;
  try {
    image = vips::VImage::new_from_memory_steal(pixels, bytes, w, h, 3, VIPS_FORMAT_UCHAR);
  } catch (...) {
    // The library takes the pixels only once it has made the image.
    std::free(pixels);
    throw;
  }
  // Set on the image itself, which nothing else sees yet: a copy on top
  // would leave the pixels behind an operation, and whatever wants them in
  // memory (the zoom's drawing, its held picture) would copy them again.
  image.get_image()->Type = VIPS_INTERPRETATION_sRGB;
  return image;
}

}  // namespace orvante
