#pragma once

#include <QImage>
#include <optional>
#include <utility>
#include <vector>

namespace orvante {

// Colours of the clipping overlay.
inline constexpr QRgb kClipHighColour = qRgb(255, 40, 40);
inline constexpr QRgb kClipLowColour = qRgb(40, 110, 255);

// What the histogram overlay shows of a picture, with the range its
// rendition went through (nothing: none did).
struct PictureInfo {
  double min = 0;
  double max = 0;
  double mean = 0;
  double type_max = 255;
  bool integral = true;
  std::vector<double> bins;  // kInfoBins, evenly over [min, max]
  std::optional<std::pair<double, double>> range;
  QImage clip;  // clip_overlay at the rendition's size
};
inline constexpr int kInfoBins = 256;

}  // namespace orvante
