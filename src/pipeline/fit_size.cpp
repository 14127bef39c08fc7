#include <algorithm>

#include "pipeline/rendition.hpp"

namespace orvante {

// All products below stay under 2^63: every factor is a non-negative int.
SizePair fit_size(SizePair box, SizePair picture) {
  const long long W = std::max(box.w, 1), H = std::max(box.h, 1);
  const long long w = std::max(picture.w, 1), h = std::max(picture.h, 1);
  if (w <= W && h <= H) return {static_cast<int>(w), static_cast<int>(h)};

  if (W * h >= w * H) {
    // The box is at least as wide as the picture: the height fills it.
    // Width H * w / h; its neighbours x0, x0 + 1 have aspects x / H, and
    // |x / H - w / h| compares as |x * h - w * H| (same denominator).
    const long long num = H * w;
    long long x = num / h;
    const long long r = num - x * h;  // distance of x0, in units of 1 / (H * h)
    if (r != 0 && h - r < r) ++x;     // the upper one only when strictly closer
    return {static_cast<int>(std::max(x, 1LL)), static_cast<int>(H)};
  }

  // The width fills the box. Height W * h / w; the aspect W / y of a
  // neighbour y differs from w / h by |W * h - w * y| / (y * h), so the two
  // neighbours compare as r / y0 against (w - r) / y1.
  const long long num = W * h;
  long long y = num / w;
  const long long r = num - y * w;
  if (r != 0) {
    if (y == 0) {
      y = 1;  // a zero height has no aspect; the floor of 1 decides
    } else if ((w - r) * y < r * (y + 1)) {
      ++y;
    }
  }
  return {static_cast<int>(W), static_cast<int>(std::max(y, 1LL))};
}

}  // namespace orvante
