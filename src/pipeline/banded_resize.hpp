#pragma once

#include <vips/vips8>

#include "base/size_pair.hpp"

namespace orvante {

// resize_exact(image, target) made into memory by `threads` threads at once,
// each computing its own band of rows of the result: the same pixels, in a
// fraction of the time of the one libvips thread a rendition has. Falls back
// to one thread for a source read in order (a loader's stream), where bands
// would wait on each other. The result carries pixels only, none of the
// source's fields (its orientation among them). Throws vips::VError.
vips::VImage resize_in_bands(const vips::VImage& image, SizePair target, int threads);

}  // namespace orvante
