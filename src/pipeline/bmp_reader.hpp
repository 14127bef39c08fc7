#pragma once

#include <vips/vips8>

#include <filesystem>

#include "base/regular_file.hpp"
#include "base/size_pair.hpp"

namespace orvante {

// A BMP as read for one rendition: already shrunk by a whole factor while its
// rows were read, so a large picture never lies in memory at full size.
struct BmpPicture {
  vips::VImage image;  // 8-bit sRGB, three bands; owns its pixels
  SizePair declared;   // the picture's size as its header gives it
  int factor = 1;      // image is declared / factor, rounded up
};

// Reads the BMP at src (1, 4, 8, 16, 24 or 32 bits a pixel, uncompressed,
// bit fields, RLE4 or RLE8, rows bottom-up or top-down), each factor x factor
// block of pixels averaged into one. The factor is the largest that leaves
// at least twice the fit of box in each direction. Pixel data that the file
// does not hold (cut short, skipped by RLE) is black. Opens without
// blocking and reads only a regular file. Throws DecodeError for a header
// that is cut short or not understood, and for a declared size beyond
// check_pixel_bound, before any pixel is read.
BmpPicture read_bmp(const std::filesystem::path& src, SizePair box);
// The same from a file opened already.
BmpPicture read_bmp(const RegularFile& file, SizePair box);

// The factor read_bmp shrinks a declared picture by for a fit target.
int bmp_shrink_for(SizePair declared, SizePair target);

}  // namespace orvante
