#pragma once

// Steps the format decoders share; within the pipeline only.
#include <optional>
#include <vips/vips8>

#include "base/size_pair.hpp"
#include "pipeline/decode_options.hpp"

namespace orvante {

// The orientation the image carries (1 to 8); 1 when none or damaged.
int orientation_of(const vips::VImage& image);

// The fit for the upright picture, expressed in the stored orientation, so
// that the shrink can run before the (then cheap) turn.
SizePair stored_target(const vips::VImage& image, SizePair box);

// To 8-bit sRGB, resized to target (by `threads` threads at once, see
// resize_in_bands), into memory, then turned upright.
vips::VImage finish(vips::VImage image, SizePair target, int threads = 1);

// The full-resolution road: the colour samples held once in memory, read by
// the statistics (into options.info when given), the mapping through range
// (the usual 8 bits without one) and the clipping overlay; then as finish.
vips::VImage finish_native(const vips::VImage& image, SizePair target, const std::optional<DisplayRangeSetting>& range,
                           const DecodeOptions& options);

// What the full-resolution road holds of a picture: its colour samples.
long long native_bytes(const vips::VImage& image);

// A loader called for sequential access, reducing by shrink where it can;
// kind names the format in the failure of a header cut short.
vips::VImage sequential_load(vips::VImage (*loader)(vips::VSource, vips::VOption*), const vips::VSource& source,
                             int shrink, const char* kind);

// Whether the header's integer field is present and not 0.
bool header_flag(const vips::VImage& image, const char* name);

}  // namespace orvante
