// Uncompressed 24-bit BMP, written by hand: the image library has no BMP
// saver of its own.
#pragma once

#include <string>

#include <vips/vips8>

namespace orvante_sim {

// `rgb` must be 3-band uchar sRGB.
std::string encode_bmp(const vips::VImage& rgb);

}  // namespace orvante_sim
