#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vips/vips8>

#include "base/size_pair.hpp"
#include "pipeline/decode_options.hpp"

namespace orvante {

namespace fs = std::filesystem;

// A failure of the decode itself, with its own text; libvips failures arrive
// as vips::VError.
class DecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class RegularFile;
struct JpegArea;

// Pictures beyond these are refused from their header, before any pixel is
// decoded: a few KB of header can declare gigapixels.
inline constexpr long long MAX_PIXELS = 500'000'000;
inline constexpr int MAX_SIDE = 30'000;

// Throws DecodeError unless 1 <= w, h <= MAX_SIDE and w * h <= MAX_PIXELS.
void check_pixel_bound(int w, int h);

// Decodes src (of a format taken, by its first bytes; only a regular file,
// opened once without waiting) into the finished
// rendition picture: 8-bit sRGB, three bands, upright by its EXIF
// orientation, shrunk into box by fit_size with Lanczos3, pixels in memory.
// A picture whose decode would not fit RENDITION_MEMORY_BUDGET is refused
// from its header. Throws DecodeError, vips::VError or std::system_error.
vips::VImage decode_rendition(const fs::path& src, SizePair box, const DecodeOptions& options = {});
// The same from a file opened already.
vips::VImage decode_rendition(std::shared_ptr<const RegularFile> file, SizePair box, const DecodeOptions& options = {});

// A JPEG opened for decoding, the one way every decode of one starts: read
// through the opened file with its EXIF blocks cut out (libexif takes
// seconds over a hostile block), the header read and held to the pixel
// bound. The header carries the orientation of the EXIF block.
struct OpenedJpeg {
  std::shared_ptr<const RegularFile> file;
  vips::VSource source;
  vips::VImage header;
  SizePair declared;  // as stored, before any turn
  int orientation = 0;
  bool multiscan = false;
  long long coefficient_bytes = 0;  // what a multi-scan decode holds of the whole picture
};
OpenedJpeg open_jpeg(std::shared_ptr<const RegularFile> file);

// The whole picture decoded reduced by 1/shrink (1, 2, 4 or 8), as stored
// (not turned; 8-bit sRGB with three bands from our reader): in
// memory, or for the colour models libvips converts itself a lazy image that
// `finish` pulls. `result_bytes` is what the caller keeps of it; the decode
// is refused from the header unless that and the decoder's whole-picture
// buffers fit RENDITION_MEMORY_BUDGET. Returns finish's picture.
// With an area (of the reduced picture as stored), only that part.
vips::VImage decode_jpeg(const OpenedJpeg& jpeg, int shrink, long long result_bytes,
                         const std::function<vips::VImage(vips::VImage)>& finish, const JpegArea* area = nullptr);

// The image with orientation (1 to 8; anything else leaves it as it is) as
// its EXIF orientation: the one read from the block the decoder never saw.
vips::VImage with_orientation(vips::VImage image, int orientation);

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

// A rendition's bytes for libvips, read through our own open, which on
// Windows lets a writer rename a new one over it or a close delete it
// (libvips' own open does not), and closed before the decode: nothing holds
// the file meanwhile. Throws std::exception.
vips::VSource rendition_source(const fs::path& p);

// A libvips error text (often several lines) as one line for the log.
std::string one_line(std::string text);

}  // namespace orvante
