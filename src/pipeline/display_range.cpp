// libvips (through GLib) first: Qt's "signals" macro breaks GLib's headers.
#include <vips/vips8>

#include "pipeline/display_range.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "pipeline/image_decode.hpp"

namespace orvante {

namespace {

std::pair<double, double> type_bounds(VipsBandFormat format) {
  switch (format) {
    case VIPS_FORMAT_UCHAR:
      return {0, 255};
    case VIPS_FORMAT_CHAR:
      return {-128, 127};
    case VIPS_FORMAT_USHORT:
      return {0, 65535};
    case VIPS_FORMAT_SHORT:
      return {-32768, 32767};
    case VIPS_FORMAT_UINT:
      return {0, 4294967295.0};
    case VIPS_FORMAT_INT:
      return {-2147483648.0, 2147483647.0};
    default:
      // Floating point data is scaled to 0 .. 1 by convention.
      return {0, 1};
  }
}

// hist_find's histogram (one row, a band per image band) pooled into counts.
void add_histogram(const vips::VImage& hist, std::vector<double>& counts) {
  // The cast lets the counts be read as doubles whatever type the histogram has, and the copy lays
  // them out band by band within each x, as the index below expects.
  const vips::VImage h = hist.cast(VIPS_FORMAT_DOUBLE).copy_memory();
  const auto* data = static_cast<const double*>(h.data());
  const int width = h.width(), bands = h.bands();
  // Sized by the histogram, not by the type: for 16-bit data it ends at the largest value present,
  // so counts can be shorter than 65536.
  counts.assign(static_cast<size_t>(width), 0.0);
  for (int x = 0; x < width; ++x)
    for (int b = 0; b < bands; ++b) counts[static_cast<size_t>(x)] += data[static_cast<size_t>(x) * bands + b];
}

}  // namespace

bool integral_samples(const vips::VImage& image) {
  return !vips_band_format_isfloat(image.format()) && !vips_band_format_iscomplex(image.format());
}

// Leaves total at 0 and counts empty, so resolve_range falls back to the type's bounds if it is
// given these for an automatic range.
SampleStats type_only_stats(const vips::VImage& image) {
  SampleStats s;
  std::tie(s.type_min, s.type_max) = type_bounds(image.format());
  return s;
}

bool more_than_8_bits(const vips::VImage& image) {
  return image.format() != VIPS_FORMAT_UCHAR && image.format() != VIPS_FORMAT_CHAR;
}

std::optional<DisplayRange> range_in_force(bool extra_format, const std::optional<DisplayRange>& chosen) {
  if (chosen) return chosen;
  if (extra_format) return DisplayRange{DisplayRange::Mode::automatic};
  return std::nullopt;
}

vips::VImage colour_bands(const vips::VImage& image) {
  if (!image.has_alpha()) return image;
  // Alpha is the last band, so the first bands - 1 are the colour.
  return image.extract_band(0, vips::VImage::option()->set("n", image.bands() - 1));
}

SampleStats sample_stats(const vips::VImage& image) {
  SampleStats s;
  std::tie(s.type_min, s.type_max) = type_bounds(image.format());
  const vips::VImage in = colour_bands(image);
  if (in.format() == VIPS_FORMAT_UCHAR || in.format() == VIPS_FORMAT_USHORT) {
    // The bins are the values themselves: min, max and mean come exactly
    // from the one pass hist_find makes.
    add_histogram(in.hist_find(), s.counts);
    s.first = 0;
    s.step = 1;
    double sum = 0;
    bool seen = false;
    for (size_t v = 0; v < s.counts.size(); ++v) {
      const double n = s.counts[v];
      if (n == 0) continue;
      // Values are walked upwards, so the first filled bin is the minimum and the last one filled
      // is the maximum.
      if (!seen) s.min = static_cast<double>(v);
      seen = true;
      s.max = static_cast<double>(v);
      s.total += n;
      sum += n * static_cast<double>(v);
    }
    s.mean = s.total > 0 ? sum / s.total : 0;
    return s;
  }
  // Any other type: its extremes first, then 65536 bins between them.
  const vips::VImage st = in.stats();
  // In the matrix from stats(), row 0 covers all bands together; columns 0, 1 and 4 are minimum,
  // maximum and mean.
  s.min = st.getpoint(0, 0)[0];
  s.max = st.getpoint(1, 0)[0];
  s.mean = st.getpoint(4, 0)[0];
  s.total = static_cast<double>(in.width()) * in.height() * in.bands();
  // One value throughout has no span to divide into bins, so all samples go into a single bin. The
  // negated test also catches NaN, which compares false.
  if (!(s.max > s.min)) {
    s.counts = {s.total};
    s.first = s.min;
    s.step = 1;
    return s;
  }
  s.first = s.min;
  // 65535 steps give 65536 bins: the minimum lands in bin 0 and the maximum in bin 65535.
  s.step = (s.max - s.min) / 65535.0;
  const vips::VImage scaled = in.linear(1.0 / s.step, -s.min / s.step).cast(VIPS_FORMAT_USHORT);
  add_histogram(scaled.hist_find(), s.counts);
  return s;
}

// Picks the bounds by mode; a full range, or an automatic one without samples, keeps the type's
// bounds set first.
std::pair<double, double> resolve_range(const DisplayRange& range, const SampleStats& stats) {
  std::pair<double, double> bounds{stats.type_min, stats.type_max};
  if (range.mode == DisplayRange::Mode::fixed) {
    bounds = {range.min, range.max};
  } else if (range.mode == DisplayRange::Mode::automatic && stats.total > 0) {
    // A few hot pixels (less than the saturated share) never set the top.
    const double cut = kAutoSaturated * stats.total;
    const size_t n = stats.counts.size();
    // A total above 0 means counts has at least one bin, so n - 1 cannot wrap.
    size_t lo = 0, hi = n - 1;
    // Whole bins are dropped while their sum stays within the cut. With 1000 samples the cut is
    // 3.5: lowest bins of 2, 1 and 5 give 2, then 3, then 8, so lo stops at the third bin.
    for (double below = 0; lo + 1 < n && below + stats.counts[lo] <= cut; ++lo) below += stats.counts[lo];
    for (double above = 0; hi > 0 && above + stats.counts[hi] <= cut; --hi) above += stats.counts[hi];
    bounds = {stats.first + static_cast<double>(lo) * stats.step, stats.first + static_cast<double>(hi) * stats.step};
    // Nearly flat data: its own extremes, then at least one step.
    if (!(bounds.second > bounds.first)) bounds = {stats.min, stats.max};
  }
  // Also reached by a fixed range whose max is not above its min. map_to_8bit divides by the
  // difference, so the top moves up: flat 16-bit data of 100 gives 100 to 101.
  if (!(bounds.second > bounds.first)) bounds.second = bounds.first + std::max(stats.step, 1e-9);
  return bounds;
}

vips::VImage map_to_8bit(const vips::VImage& image, std::pair<double, double> bounds) {
  const vips::VImage in = colour_bands(image);
  // For bounds 1000 to 3000 the scale is 0.1275, and a sample of 2000 becomes 127.5 + 0.5 = 128.
  const double scale = 255.0 / (bounds.second - bounds.first);
  // +0.5: the cast truncates, this rounds; it clips to 0 .. 255 too.
  vips::VImage out = in.linear(scale, 0.5 - bounds.first * scale).cast(VIPS_FORMAT_UCHAR);
  // The cast changes the samples but not the label carried over from the source, such as 16-bit
  // RGB, so the label is set to match the new data.
  const VipsInterpretation kind = out.bands() >= 3 ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_B_W;
  return out.copy(vips::VImage::option()->set("interpretation", kind));
}

vips::VImage map_to_8bit(const vips::VImage& image, const DisplayRange& range) {
  // Only the automatic mode needs the pass over the pixels; the other modes resolve from the
  // type's bounds or their own numbers.
  const SampleStats stats = range.mode == DisplayRange::Mode::automatic ? sample_stats(image) : type_only_stats(image);
  return map_to_8bit(image, resolve_range(range, stats));
}

QImage clip_overlay(const vips::VImage& image, double saturation, SizePair target) {
  const vips::VImage in = colour_bands(image);
  auto any_band = [](const vips::VImage& m) { return m.bands() > 1 ? m.bandor() : m; };
  // 255 where a sample is at the level, then the share of such pixels in
  // each cell: any share counts, so a single clipped pixel is not lost.
  vips::VImage high = any_band(in >= saturation);
  vips::VImage low = any_band(in <= 0.0);
  // The order matters: the painting loop reads band 0 as high and band 1 as low.
  vips::VImage marks = vips::VImage::bandjoin({high, low});
  target.w = std::max(target.w, 1);
  target.h = std::max(target.h, 1);
  // Rounded up, so the whole-number shrink does not stop above the target: 1000 to 300 uses 4 and
  // leaves 250, which the resize below stretches to 300.
  const int fx = std::max(1, (marks.width() + target.w - 1) / target.w);
  const int fy = std::max(1, (marks.height() + target.h - 1) / target.h);
  if (fx > 1 || fy > 1) marks = marks.shrink(fx, fy);
  marks = (marks > 0.0).cast(VIPS_FORMAT_UCHAR);
  // Nearest neighbour repeats marks instead of blending them, so they stay either set or clear.
  if (marks.width() != target.w || marks.height() != target.h)
    marks = marks.resize(static_cast<double>(target.w) / marks.width(),
                         vips::VImage::option()
                             ->set("vscale", static_cast<double>(target.h) / marks.height())
                             ->set("kernel", VIPS_KERNEL_NEAREST));
  // Resizing can round to a size slightly off the target; this crops or pads at the right and
  // bottom, and the padding is 0, which paints as transparent.
  marks = marks.gravity(VIPS_COMPASS_DIRECTION_NORTH_WEST, target.w, target.h).copy_memory();
  // Turned last, so target is in the stored orientation. With orientation 6, a target of 300 x 200
  // gives an overlay of 200 x 300, which is why the size is read again below.
  if (image.get_typeof(VIPS_META_ORIENTATION) != 0)
    marks = exif_rotate(with_orientation(marks, image.get_int(VIPS_META_ORIENTATION))).copy_memory();
  const int w = marks.width(), h = marks.height();
  QImage out(w, h, QImage::Format_ARGB32);
  // QImage reports a failed allocation by being null, and scanLine needs real memory.
  if (out.isNull()) throw std::bad_alloc();
  const auto* from = static_cast<const unsigned char*>(marks.data());
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < w; ++x) {
      // Two bytes a pixel, high then low; a cell with both marks takes the high colour.
      const unsigned char* m = from + (static_cast<size_t>(y) * w + x) * 2;
      row[x] = m[0] ? kClipHighColour : m[1] ? kClipLowColour : qRgba(0, 0, 0, 0);
    }
  }
  return out;
}

// Regroups the statistics' bins, up to 65536 of them, into kInfoBins for display, from counts
// alone.
PictureInfo picture_info(const SampleStats& stats, std::optional<std::pair<double, double>> range, bool integral) {
  PictureInfo info;
  info.min = stats.min;
  info.max = stats.max;
  info.mean = stats.mean;
  info.type_max = stats.type_max;
  info.integral = integral;
  info.range = range;
  info.bins.assign(kInfoBins, 0.0);
  const double span = stats.max - stats.min;
  for (size_t i = 0; i < stats.counts.size(); ++i) {
    if (stats.counts[i] == 0) continue;
    const double v = stats.first + static_cast<double>(i) * stats.step;
    // Scaled so that the minimum falls in bin 0 and the maximum in the last one; without a span
    // everything goes to bin 0. The clamp below keeps the index inside bins when rounding carries
    // a value past an end.
    const int bin = span > 0 ? static_cast<int>(std::lround((v - stats.min) / span * (kInfoBins - 1))) : 0;
    info.bins[static_cast<size_t>(std::clamp(bin, 0, kInfoBins - 1))] += stats.counts[i];
  }
  return info;
}

}  // namespace orvante
