#pragma once

#include <QImage>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "base/size_pair.hpp"

namespace orvante {

namespace fs = std::filesystem;

// A rectangle in pixels: x, y of its top-left corner, its width and height.
struct PixelRect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  bool empty() const { return w <= 0 || h <= 0; }
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The largest factor the JPEG decoder can shrink by while decoding (8, 4 or
// 2) that still leaves at least `drawn` pixels of the picture `full` in both
// directions (libjpeg rounds a shrunk side up); 1 when none does.
int sharp_shrink_for(SizePair full, SizePair drawn);

// A source picture decoded for a zoomed view and for its pixel values:
// upright by its EXIF orientation, at its own depth and bands, pixels in
// memory. Defined where it is made, so that
// no window code sees the imaging library.
struct SharpPicture;
using SharpPictureRef = std::shared_ptr<const SharpPicture>;

// The size and cost of a decoded picture.
SizePair sharp_size(const SharpPicture& picture);
int sharp_shrink(const SharpPicture& picture);
long long sharp_bytes(const SharpPicture& picture);

// The raw samples of one pixel, every band, in the file's own units.
struct SharpPixel {
  std::vector<double> values;
  bool integral = true;  // integer samples (else floating point)
  double type_max = 0;   // the sample type's largest value; 0 for none (floats)
};
// The pixel at x, y of the upright picture; nothing outside it, or for a
// picture decoded shrunk (its samples are no source pixels). Reads memory
// only, so the UI thread may call it.
std::optional<SharpPixel> sharp_pixel(const SharpPicture& picture, int x, int y);

// The size of src upright at full resolution, from its header. Throws
// DecodeError or vips::VError.
SizePair source_upright_size(const fs::path& src);

// Told with the source path after a zoomed picture's header is read and
// before its pixels are decoded: a test's seam to hold the decode there as a
// hung share would, or to put another file under the name.
using BeforeSharpPixels = std::function<void(const fs::path& src)>;

// The part `region` of the picture drawn at size `drawn`; region is counted
// from the drawn picture's top-left corner. Throws vips::VError.
QImage draw_sharp_region(const SharpPicture& picture, SizePair drawn, PixelRect region);

// The same from a rendition file, for a source that holds no more pixels
// than its rendition; a failure when it cannot be read.
Result<QImage> draw_rendition_region(const fs::path& rendition, SizePair drawn, PixelRect region);

// The size of a rendition file from its header; a failure when unreadable.
Result<SizePair> rendition_size(const fs::path& rendition);

// Holds the one decoded picture of the selected source for the preview
// worker. The UI thread names the wanted source; a picture of another one is
// released at once and a decode that finishes after the selection moved is
// not kept, so at most one decoded picture outlives its drawing. The lock
// is held only to copy a reference, never while decoding or drawing.
class SharpSource {
 public:
  // Any thread: from now on only pictures of src are kept. Returns the
  // picture of another source it lets go, so that the caller can have its
  // memory freed where that costs nothing (72 MB take 8-10 ms to unmap).
  [[nodiscard]] SharpPictureRef want(const fs::path& src);
  // Any thread: keeps nothing; returns what it let go.
  [[nodiscard]] SharpPictureRef release();

  // Preview worker: a picture of src that holds at least `drawn` pixels in
  // both directions where the source has them: the one held, or a new
  // decode at the level that size needs. Nothing when the source holds no
  // more pixels than `rendition` (its rendition is then as good) or src is
  // no longer wanted, or when decoding failed (the reason in error).
  // With a region of the drawing, the first picture of src holds only the
  // part of its level under that region; a later region beyond it brings
  // the whole level.
  SharpPictureRef picture_for(const fs::path& src, SizePair drawn, SizePair rendition, std::string* error,
                              PixelRect region = {});
  // Preview worker: a picture of src with every source pixel (the one held
  // when it has them, else a full decode that replaces it), for its values.
  // Nothing when src is no longer wanted or decoding failed.
  SharpPictureRef every_pixel_of(const fs::path& src, std::string* error);

  // The memory the held picture's pixels take; 0 when none is held.
  long long held_bytes() const;
  // How many decodes picture_for has made.
  int decodes() const;
  // Any thread: the seam the decodes that start from now on tell.
  void set_before_pixels(BeforeSharpPixels seam);

 private:
  SharpPictureRef find_or_decode(const fs::path& src, SizePair drawn, SizePair rendition, bool every_pixel,
                                 PixelRect region);
  mutable std::mutex lock_;
  fs::path wanted_;
  fs::path held_src_;
  SharpPictureRef held_;
  int decodes_ = 0;
  BeforeSharpPixels before_pixels_;
};

}  // namespace orvante
