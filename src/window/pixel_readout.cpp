/*
 * Maps a view pixel back to the source pixel drawn there and formats that pixel's values as text.
 * Both functions work from their arguments alone.
 */
#include "window/pixel_readout.hpp"

#include <QStringList>
#include <cmath>

namespace orvante {

std::optional<std::pair<int, int>> source_pixel_at(const PreviewPlacement& p, SizePair source, int vx, int vy) {
  if (source.w <= 0 || source.h <= 0 || p.rw <= 0 || p.rh <= 0) return std::nullopt;
  // The centre of the view pixel, in the drawn picture's own span.
  const double fx = (vx + 0.5 - p.x0) / p.rw;
  const double fy = (vy + 0.5 - p.y0) / p.rh;
  // Tested before the casts below; written so that NaN fails too.
  if (!(fx >= 0 && fx < 1 && fy >= 0 && fy < 1)) return std::nullopt;
  // The product can round up to source.w when fx is just under 1, hence the limit. With 400 source
  // pixels drawn 100 wide, fx 0.005 gives x 2.
  const int x = std::min(source.w - 1, static_cast<int>(std::floor(fx * source.w)));
  const int y = std::min(source.h - 1, static_cast<int>(std::floor(fy * source.h)));
  return std::make_pair(x, y);
}

QString readout_text(int x, int y, const SharpPixel& pixel, std::optional<double> saturation) {
  // Floating-point samples have no largest value to mark.
  const bool marks = saturation.has_value() || pixel.type_max > 0;
  const double level = saturation.value_or(pixel.type_max);
  QStringList parts;
  for (double v : pixel.values) {
    QString text =
        pixel.integral ? QString::number(static_cast<long long>(std::llround(v))) : QString::number(v, 'g', 6);
    // Values above the level are marked as well as those equal to it.
    if (marks && v >= level) text += " SAT";
    parts << text;
  }
  return QString("x %1 y %2: %3").arg(x).arg(y).arg(parts.join(", "));
}

}  // namespace orvante
