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
  VipsImage* image = vips_image_new_from_memory(pixels, bytes, w, h, 3, VIPS_FORMAT_UCHAR);
  if (!image) {
    std::free(pixels);
    throw vips::VError();
  }
  g_signal_connect(image, "postclose", G_CALLBACK(+[](VipsImage*, void* p) { std::free(p); }), pixels);
  return vips::VImage(image).copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

}  // namespace orvante
