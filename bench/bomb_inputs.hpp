#pragma once

// Small files that make a decoder do great work, each beside a normal
// picture of the same declared size (where one exists) that is decoded the
// plain way, for the rendition benchmark.
#include <filesystem>

namespace bench {

struct Bomb {
  const char* key;
  const char* file;
  const char* normal;  // same declared size, decoded the plain way; nullptr when none exists
};

// 11000 x 11000 16-bit RGBA interlaced (968 MB decoded whole; 0.9 MB of file),
// 16000 x 16000 8-bit RGB interlaced (768 MB), the same sizes cut short,
// and a 64 x 32 JPEG and PNG
// whose 64 KB EXIF block is filled with pointers back to its own directory.
inline constexpr Bomb kBombs[] = {
    {"png_interlaced_rgba16_11000", "bomb-interlaced-rgba16-11000.png", "normal-rgba16-11000.png"},
    {"png_interlaced_rgb8_16000", "bomb-interlaced-rgb8-16000.png", "normal-rgb8-16000.png"},
    // Headers declaring the same pictures, not interlaced, with 4 KB of
    // pixels: all the rest is filled.
    {"png_cut_rgba16_11000", "bomb-cut-rgba16-11000.png", "normal-rgba16-11000.png"},
    {"png_cut_rgb8_16000", "bomb-cut-rgb8-16000.png", "normal-rgb8-16000.png"},
    {"jpeg_exif_self_pointing", "bomb-exif-self-pointing.jpg", "normal-exif-orientation6.jpg"},
    {"png_exif_self_pointing", "bomb-exif-self-pointing.png", "normal-exif-orientation6.png"},
};

// Writes whichever of the bombs and their normal peers are missing in dir.
void make_bomb_inputs(const std::filesystem::path& dir);

}  // namespace bench
