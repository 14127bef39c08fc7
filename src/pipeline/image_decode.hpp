#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vips/vips8>

#include "base/size_pair.hpp"

namespace orvante {

namespace fs = std::filesystem;

// A failure of the decode itself, with its own text; libvips failures arrive
// as vips::VError.
class DecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class RegularFile;

// The only kinds that are decoded, told by the file's first bytes whatever
// its name says. Read through the opened file; the path form opens it first
// (without waiting, regular files only).
enum class SourceFormat { unknown, jpeg, png, bmp };
SourceFormat sniff_format(const RegularFile& file);
SourceFormat sniff_format(const fs::path& src);

// Pictures beyond these are refused from their header, before any pixel is
// decoded: a few KB of header can declare gigapixels.
inline constexpr long long MAX_PIXELS = 500'000'000;
inline constexpr int MAX_SIDE = 30'000;

// Throws DecodeError unless 1 <= w, h <= MAX_SIDE and w * h <= MAX_PIXELS.
void check_pixel_bound(int w, int h);

struct DecodeOptions {
  // JPEG only: let libjpeg reduce by 2, 4 or 8 while decoding, as far as the
  // result stays at least twice the target.
  bool shrink_on_load = true;
};

// Decodes src (JPEG, PNG or BMP by its first bytes; only a regular file,
// opened once without waiting) into the finished
// rendition picture: 8-bit sRGB, three bands, upright by its EXIF
// orientation, shrunk into box by fit_size with Lanczos3, pixels in memory.
// A picture whose decode would not fit RENDITION_MEMORY_BUDGET is refused
// from its header. Throws DecodeError, vips::VError or std::system_error.
vips::VImage decode_rendition(const fs::path& src, SizePair box, const DecodeOptions& options = {});

// The picture turned upright by its EXIF orientation (values 2 to 8); any
// other value, no tag or damaged data give it unchanged. Never throws.
vips::VImage exif_rotate(vips::VImage image);

// Any decoded picture as 8-bit sRGB with three bands. Alpha is dropped, not
// blended: a transparent pixel keeps the colour stored under it.
vips::VImage to_rgb8(vips::VImage image);

// Lanczos3 to exactly target (each side at least 1) when reducing; an
// enlargement uses libvips' interpolating resize.
vips::VImage resize_exact(vips::VImage image, SizePair target);

// Hands memory freed by a rendition back to the system (glibc keeps it in
// its arenas otherwise); called after each rendition.
void release_freed_memory();
// Switches that off; only for the memory benchmark's comparison.
void set_trim_after_rendition(bool on);

// The file name as libvips wants it: native bytes, UTF-8 on Windows.
std::string vips_file_name(const fs::path& p);

// A libvips error text (often several lines) as one line for the log.
std::string one_line(std::string text);

}  // namespace orvante
