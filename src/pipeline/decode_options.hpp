#pragma once

#include <functional>
#include <optional>

#include "base/size_pair.hpp"

#include "settings/record_values.hpp"

namespace orvante {

struct PictureInfo;

struct DecodeOptions {
  // JPEG only: let libjpeg reduce by 2, 4 or 8 while decoding, as far as the
  // result still covers the target (jpeg_rendition_shrink).
  bool shrink_on_load = true;
  // The page of a picture of several (TIFF), from 0.
  int page = 0;
  // The display range chosen for pictures of more than 8 bits a sample;
  // without one they keep their usual rendition.
  std::optional<DisplayRangeSetting> range{};
  // Filled, when given, for a picture decoded at full resolution anyway (a
  // display range in force) or, with info_always, for every picture.
  PictureInfo* info = nullptr;
  bool info_always = false;
  // The clipping overlay's top; the data type's maximum without it.
  std::optional<double> saturation{};
  // Threads the resize of a JPEG decoded in memory may use (resize_in_bands):
  // more than one only where a rendition is waited for.
  int resize_threads = 1;
  // The size the rendition will be drawn at, told its own size (nothing when
  // it is not drawn whole): the drawing is then made beside the encoding
  // and kept with the rendition's pixels (see make_rendition).
  std::function<std::optional<SizePair>(SizePair)> drawn_for{};
};

}  // namespace orvante
