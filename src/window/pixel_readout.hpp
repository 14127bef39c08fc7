#pragma once

#include <QString>
#include <optional>
#include <utility>

#include "base/size_pair.hpp"
#include "pipeline/sharp_source.hpp"
#include "window/preview_geometry.hpp"

namespace orvante {

// The source pixel (x, y of the upright picture of size `source`) under the
// view pixel vx, vy of a drawing placed at p: the one whose area holds the
// view pixel's centre, as the drawing samples it; nothing off the picture.
std::optional<std::pair<int, int>> source_pixel_at(const PreviewPlacement& p, SizePair source, int vx, int vy);

// "x 12 y 34: 1023, 65535 SAT, 0": the position and every band's value,
// integers as they are, floating point to six significant digits; SAT after
// a value at the saturation level (SATURATION_LEVEL when set, else the type's
// largest value).
QString readout_text(int x, int y, const SharpPixel& pixel, std::optional<double> saturation);

}  // namespace orvante
