// Photographic test pictures: smooth colour fields with soft shapes, the
// sequence number in a big band, and sensor-like noise.
#pragma once

#include <array>
#include <optional>
#include <string>

#include <vips/vips8>

#include "sim_options.hpp"

namespace orvante_sim {

enum class PictureKind { jpeg, jpeg_orient6, jpeg_orient8, png_alpha, bmp };

struct PictureRequest {
  PictureKind kind = PictureKind::jpeg;
  Size size;                 // as displayed, after any EXIF rotation
  long long number = 0;      // drawn into the picture, picks the hue
  int quality = 92;
  std::optional<Rgb> solid;  // flat centre colour
};

class PictureMaker {
 public:
  PictureMaker();  // renders the noise tile once

  // The encoded file. Safe to call from several threads at once.
  std::string make(const PictureRequest& req) const;

  // The picture before encoding: sRGB uchar, 3 bands (4 for png_alpha),
  // already rotated for the orientation kinds.
  vips::VImage render(const PictureRequest& req) const;

 private:
  vips::VImage noise_tile_;  // 3-band float in memory, mean 0
  std::array<vips::VImage, 10> digits_;  // masks of "0" to "9"
};

const char* extension_of(PictureKind kind);

}  // namespace orvante_sim
