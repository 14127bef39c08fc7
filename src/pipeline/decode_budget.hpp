#pragma once

#include <string>

#include "base/size_pair.hpp"
#include "pipeline/exif_free_source.hpp"

namespace orvante {

// What one rendition may hold in memory at once. Two workers make one each,
// so the viewer's pictures stay within about twice this.
inline constexpr long long RENDITION_MEMORY_BUDGET = 500'000'000;

// The finished picture's share: the shrunk picture in memory, its turned
// copy and the JPEG encoded from it (never larger than the pixels).
long long result_bytes(SizePair target);

// What libjpeg holds for a multi-scan (progressive) picture: every
// component's DCT coefficients, two bytes each, in whole blocks of whole MCUs.
long long jpeg_coefficient_bytes(const JpegFrame& frame);

// Throws DecodeError "{what} needs N MB to decode (limit 500 MB)" when the
// decoder's whole-picture buffers and the result do not fit the budget.
void check_rendition_budget(const std::string& what, long long whole_picture_bytes, SizePair target);
// The same for any decode that keeps result_bytes of its picture: a
// rendition's result_bytes(target), a zoomed picture's pixels.
void check_decode_budget(const std::string& what, long long whole_picture_bytes, long long result_bytes);

}  // namespace orvante
