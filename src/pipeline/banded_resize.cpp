#include "pipeline/banded_resize.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "pipeline/image_decode.hpp"
#include "pipeline/memory_image.hpp"

namespace orvante {

namespace {

// Rows asked of the pipeline at a time: a region holds this many rows of
// every stage between the source and the result.
constexpr int kRowsAtATime = 64;
// Below this many rows of result a band costs more to start than it saves.
constexpr int kFewestRowsABand = 48;

struct RegionRelease {
  void operator()(VipsRegion* region) const { g_object_unref(region); }
};

// Rows [top, end) of `image` (uchar, 3 bands) into `out`, rows of `row` bytes.
bool compute_rows(VipsImage* image, int top, int end, unsigned char* out, size_t row) {
  const std::unique_ptr<VipsRegion, RegionRelease> region(vips_region_new(image));
  if (!region) return false;
  for (int y = top; y < end; y += kRowsAtATime) {
    const VipsRect rect{0, y, image->Xsize, std::min(kRowsAtATime, end - y)};
    if (vips_region_prepare(region.get(), &rect) != 0) return false;
    for (int i = 0; i < rect.height; ++i)
      std::memcpy(out + row * static_cast<size_t>(y + i), VIPS_REGION_ADDR(region.get(), 0, y + i), row);
  }
  return true;
}

}  // namespace

vips::VImage resize_in_bands(const vips::VImage& image, SizePair target, int threads) {
  vips::VImage resized = resize_exact(image, target);
  const int w = resized.width(), h = resized.height();
  threads = std::min(threads, h / kFewestRowsABand);
  const bool three_bytes = resized.bands() == 3 && resized.format() == VIPS_FORMAT_UCHAR;
  if (threads < 2 || !three_bytes || vips_image_is_sequential(image.get_image())) return resized.copy_memory();

  const size_t row = static_cast<size_t>(w) * 3;
  auto* pixels = static_cast<unsigned char*>(std::malloc(row * static_cast<size_t>(h)));
  if (!pixels) throw std::bad_alloc();
  std::atomic<bool> failed{false};
  auto band = [&](int k) {
    const int top = static_cast<int>(static_cast<long long>(h) * k / threads);
    const int end = static_cast<int>(static_cast<long long>(h) * (k + 1) / threads);
    if (!compute_rows(resized.get_image(), top, end, pixels, row)) failed.store(true);
  };
  {
    std::vector<std::jthread> helpers;
    helpers.reserve(static_cast<size_t>(threads - 1));
    try {
      for (int k = 1; k < threads; ++k)
        helpers.emplace_back([&band, k] {
          band(k);
          // libvips keeps buffers for each thread that touched a pipeline.
          vips_thread_shutdown();
        });
    } catch (...) {
      // No thread to be had: the bands not started are made here.
      for (int k = static_cast<int>(helpers.size()) + 1; k < threads; ++k) band(k);
    }
    band(0);
  }
  if (failed.load()) {
    std::free(pixels);
    throw vips::VError(vips_error_buffer());
  }
  return rgb_image_owning(pixels, w, h);
}

}  // namespace orvante
