#pragma once

#include <QImage>
#include <optional>
#include <utility>
#include <vector>
#include <vips/vips8>

#include "base/size_pair.hpp"
#include "pipeline/picture_info.hpp"
#include "settings/record_values.hpp"

namespace orvante {

using DisplayRange = DisplayRangeSetting;

// The samples of a picture's colour bands (alpha left out), all bands
// pooled, from one pass over the full-resolution data.
struct SampleStats {
  double min = 0;
  double max = 0;
  double mean = 0;
  // The data type's own bounds: what "full" maps.
  double type_min = 0;
  double type_max = 255;
  // counts[i] holds the samples of [first + i * step, first + (i + 1) * step):
  // one bin a value for 8 and 16-bit data, 65536 bins over [min, max]
  // for any other type.
  std::vector<double> counts;
  double first = 0;
  double step = 1;
  double total = 0;
};

// True for data of more than 8 bits a sample.
bool more_than_8_bits(const vips::VImage& image);
bool integral_samples(const vips::VImage& image);

// Only the data type's bounds, for a range that needs no more.
SampleStats type_only_stats(const vips::VImage& image);

// The range the rendition of a picture with more than 8 bits goes through:
// the chosen one, or for an extra format (whose data no viewer shows
// plainly) the picture's own percentiles when none is chosen. Nothing: the
// picture's usual rendition.
std::optional<DisplayRange> range_in_force(bool extra_format, const std::optional<DisplayRange>& chosen);

// Throws vips::VError. The image's pixels are read once; keep it in memory.
SampleStats sample_stats(const vips::VImage& image);

// The fraction of the samples saturated at each end by the automatic range.
inline constexpr double kAutoSaturated = 0.0035;

// The bounds range stands for on this data; lo < hi always.
std::pair<double, double> resolve_range(const DisplayRange& range, const SampleStats& stats);

// lo and below to 0, hi and above to 255, linear between; the bands and
// the orientation stay, the result reads as 8-bit grey or sRGB.
vips::VImage map_to_8bit(const vips::VImage& image, std::pair<double, double> bounds);
// The same for a range that may need the picture's statistics.
vips::VImage map_to_8bit(const vips::VImage& image, const DisplayRange& range);

// The image without its alpha band.
vips::VImage colour_bands(const vips::VImage& image);

// The clipping overlay at target size: opaque kClipHighColour where some
// source pixel of the cell has a sample at or above saturation, else
// kClipLowColour where one has a sample at or below 0, transparent
// elsewhere. From the source's data, upright by its orientation.
QImage clip_overlay(const vips::VImage& image, double saturation, SizePair target);

// The pieces that do not need the pixels again.
PictureInfo picture_info(const SampleStats& stats, std::optional<std::pair<double, double>> range, bool integral);

}  // namespace orvante
