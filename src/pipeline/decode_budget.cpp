/*
 * Estimates the memory one rendition takes and refuses a picture over the budget; callers add the
 * decoder's whole-picture buffers to the finished picture's share, and a sum equal to the limit
 * still passes.
 */
#include "pipeline/decode_budget.hpp"

#include <algorithm>

#include "pipeline/image_decode.hpp"

namespace orvante {

long long result_bytes(SizePair target) { return 3LL * std::max(target.w, 1) * std::max(target.h, 1) * 3; }

// A component's size is rounded up to blocks, then to its sampling factors. For 100 x 100 with
// factors 2x2, 1x1, 1x1: 13 blocks become 14, so 14 * 14 * 128 + 2 * 7 * 7 * 128 = 37632 bytes.
long long jpeg_coefficient_bytes(const JpegFrame& frame) {
  int max_h = 1, max_v = 1;
  for (const JpegFrame::Component& c : frame.components) {
    max_h = std::max(max_h, c.h);
    max_v = std::max(max_v, c.v);
  }
  auto ceil_div = [](long long a, long long b) { return (a + b - 1) / b; };
  long long bytes = 0;
  for (const JpegFrame::Component& c : frame.components) {
    const long long w_blocks = ceil_div(static_cast<long long>(frame.width) * c.h, 8LL * max_h);
    const long long h_blocks = ceil_div(static_cast<long long>(frame.height) * c.v, 8LL * max_v);
    bytes += ceil_div(w_blocks, c.h) * c.h * ceil_div(h_blocks, c.v) * c.v * 64 * 2;
  }
  return bytes;
}

void check_rendition_budget(const std::string& what, long long whole_picture_bytes, SizePair target) {
  check_decode_budget(what, whole_picture_bytes, result_bytes(target));
}

void check_decode_budget(const std::string& what, long long whole_picture_bytes, long long result) {
  const long long need = whole_picture_bytes + result;
  if (need > RENDITION_MEMORY_BUDGET)
    throw DecodeError(what + " needs " + std::to_string(need / 1'000'000) + " MB to decode (limit " +
                      std::to_string(RENDITION_MEMORY_BUDGET / 1'000'000) + " MB)");
}

}  // namespace orvante
