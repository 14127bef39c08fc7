#pragma once

// The automatic range's bounds with libvips alone, for the floors the
// benchmarks set ours against: hist_find, hist_cum and the share of the
// samples saturated at each end.
// libvips (through GLib) first: Qt's "signals" macro breaks GLib's headers.
#include <vips/vips8>

#include <algorithm>
#include <utility>

#include "pipeline/display_range.hpp"

namespace orvante::bench {

// For integer samples of at most 16 bits: the first and last values kept.
inline std::pair<int, int> floor_auto_bounds(const vips::VImage& in) {
  vips::VImage cum = in.hist_find().hist_cum().cast(VIPS_FORMAT_DOUBLE).copy_memory();
  const auto* c = static_cast<const double*>(cum.data());
  const int n = cum.width();
  const double total = c[n - 1], cut = kAutoSaturated * total;
  int lo = 0, hi = n - 1;
  while (lo < n - 1 && c[lo] <= cut) ++lo;
  while (hi > 0 && total - c[hi - 1] <= cut) --hi;
  return {lo, std::max(hi, lo + 1)};
}

}  // namespace orvante::bench
