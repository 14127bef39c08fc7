/*
 * Computes where a picture is drawn in a view and converts between pan and the picture point at
 * the view's centre. Fit scale times zoom gives the drawn size, and centring plus pan gives the
 * corner. Placement and pan_for_centre share centred_offset, so the pan computed by one fits the
 * other.
 */
#include "window/preview_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace orvante {

double fit_scale(int tw, int th, int iw, int ih) {
  if (iw <= 0 || ih <= 0) return 1.0;
  double scale = std::min(static_cast<double>(tw) / iw, static_cast<double>(th) / ih);
  // NaN fails this test too.
  if (!(scale > 0.0)) return 1.0;
  return scale;
}

int scaled_side(int side, double scale) {
  double v = std::trunc(side * scale);
  // A huge zoom of a huge rendition must not wrap around.
  if (!(v < 2147483647.0)) return 2147483647;
  return std::max(1, static_cast<int>(v));
}

int centred_offset(int t, int r) {
  int d = t - r;
  // Integer division cuts toward zero; the placement floors.
  return d >= 0 ? d / 2 : -((-d + 1) / 2);
}

PreviewPlacement preview_drawn_size(int tw, int th, int iw, int ih, double zoom) {
  double scale = fit_scale(tw, th, iw, ih) * zoom;
  PreviewPlacement p;
  p.rw = scaled_side(iw, scale);
  p.rh = scaled_side(ih, scale);
  return p;
}

PreviewPlacement place_preview(int tw, int th, int iw, int ih, double zoom, int pan_x, int pan_y) {
  PreviewPlacement p = preview_drawn_size(tw, th, iw, ih, zoom);
  p.x0 = centred_offset(tw, p.rw) + pan_x;
  p.y0 = centred_offset(th, p.rh) + pan_y;
  return p;
}

double zoom_step(double zoom, int direction) {
  // A direction of 0 steps out, like a negative one.
  double z = zoom + (direction > 0 ? 0.1 : -0.1);
  z = std::clamp(z, 0.5, 5.0);
  return std::round(z * 100.0) / 100.0;
}

PixelRect view_region(const PreviewPlacement& p, int tw, int th) {
  // With the corner at -1000, 3000 drawn and a view of 800, the span runs from 900 to 1900. The
  // 64-bit sums cannot overflow, and the last max turns a span off the view into an empty one.
  auto span = [](long long origin, long long drawn, long long view) {
    const long long lo = std::max(0LL, -view / 8 - origin);
    const long long hi = std::min(drawn, view + view / 8 - origin);
    return std::make_pair(lo, std::max(lo, hi));
  };
  auto [x_lo, x_hi] = span(p.x0, p.rw, tw);
  auto [y_lo, y_hi] = span(p.y0, p.rh, th);
  if (x_hi <= x_lo || y_hi <= y_lo) return {};
  return {static_cast<int>(x_lo), static_cast<int>(y_lo), static_cast<int>(x_hi - x_lo), static_cast<int>(y_hi - y_lo)};
}

bool enlarges(const PreviewPlacement& p, int iw, int ih) { return p.rw > iw || p.rh > ih; }

int read_ahead_side(int side) { return std::max(100, side); }

double centre_fraction(int t, int x0, int r) { return (t / 2.0 - x0) / std::max(1, r); }

double carried_fraction(double f, int old_side, int new_side) {
  if (!std::isfinite(f)) return 0.5;
  if (old_side <= 0 || new_side <= 0) return std::clamp(f, 0.0, 1.0);
  // Goes through the source pixel: 0.5 of 1000 is pixel 500, which on a side of 400 is held to 400
  // and gives 1.0.
  return std::clamp(f * old_side, 0.0, static_cast<double>(new_side)) / new_side;
}

int pan_for_centre(int t, int r, double f) {
  // Solves centre_fraction for the corner, then takes off the centring that place_preview adds
  // back. For t 800, r 1600 and f 0.25 the corner is 0, the centring -400 and the pan 400.
  const double corner = std::round(t / 2.0 - f * r);
  // A far corner of a huge drawing must not wrap around.
  const double pan = std::clamp(corner - centred_offset(t, r), -2147483647.0, 2147483647.0);
  return static_cast<int>(pan);
}

}  // namespace orvante
