// A 2048 x 2048 16-bit grey TIFF from its file to the preview-sized 8-bit
// rendition picture (of a pyramid, the thumbnail-sized one): ours (structure check, TIFF loader, histogram and
// the automatic range's percentiles, map to 8 bits, Lanczos3 to the box,
// three bands in memory) against the libvips floor for the same work in the
// same process (TIFF loader into memory, hist_find and hist_cum's
// percentiles, map to 8 bits, Lanczos3 reduce, into memory). Ends with the ratio ours / floor for each layout; of
// a pyramid ours reads the reduced level that fills the box, the floor the
// whole page.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vips/vips8>

#include "auto_range_floor.hpp"
#include "pipeline/image_decode.hpp"
#include "pipeline/image_loader.hpp"
#include "pipeline/rendition.hpp"
#include "ratio_reporter.hpp"
#include "scan/picture_format.hpp"

namespace {

namespace fs = std::filesystem;
using orvante::SizePair;

constexpr int kSide = 2048;

fs::path work_root() { return fs::temp_directory_path() / "orvante-tiff-bench"; }

enum Layout : long { strips, tiles, pyramid };
const char* layout_name(long layout) {
  return layout == strips ? "strips" : layout == tiles ? "tiles" : "tiles with a pyramid, to a thumbnail";
}

// Smooth 16-bit data with noise, as a camera gives: strips, tiles, or tiles
// with reduced levels in sub-directories; Deflate.
fs::path fixture(long layout) {
  const fs::path p = work_root() / ("layout-" + std::to_string(layout) + ".tif");
  if (fs::exists(p)) return p;
  fs::create_directories(p.parent_path());
  vips::VImage xy = vips::VImage::xyz(kSide, kSide);
  vips::VImage v = (xy.extract_band(0) + xy.extract_band(1)) * (60000.0 / (2 * kSide)) +
                   vips::VImage::gaussnoise(kSide, kSide, vips::VImage::option()->set("sigma", 300.0));
  v = v.cast(VIPS_FORMAT_USHORT).copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_GREY16));
  v.tiffsave(p.c_str(), vips::VImage::option()
                            ->set("compression", "deflate")
                            ->set("tile", layout != strips)
                            ->set("pyramid", layout == pyramid)
                            ->set("subifd", layout == pyramid));
  return p;
}

// The preview's box; of the pyramid a thumbnail's, the size its reduced
// levels serve (the preview needs more than its first level's 1024 pixels).
SizePair box(long layout) { return layout == pyramid ? SizePair{200, 160} : orvante::preview_box(1000, 750); }

void BM_ours(benchmark::State& state) {
  const fs::path file = fixture(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(orvante::decode_rendition(file, box(state.range(0))).width());
}

void BM_floor(benchmark::State& state) {
  const fs::path file = fixture(state.range(0));
  const SizePair target = orvante::fit_size(box(state.range(0)), {kSide, kSide});
  for (auto _ : state) {
    vips::VImage in =
        vips::VImage::tiffload(file.c_str(), vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL))
            .copy_memory();
    const auto [lo, hi] = orvante::bench::floor_auto_bounds(in);
    const double scale = 255.0 / (hi - lo);
    vips::VImage out = in.linear(scale, -lo * scale)
                           .cast(VIPS_FORMAT_UCHAR)
                           .reduce(double(kSide) / target.w, double(kSide) / target.h,
                                   vips::VImage::option()->set("kernel", VIPS_KERNEL_LANCZOS3))
                           .copy_memory();
    benchmark::DoNotOptimize(out.width());
  }
}

}  // namespace

int main(int argc, char** argv) {
  orvante::init_image_library();
  orvante::take_extra_suffixes({".tif"});
  // Each of ours right after its floor, so that a change in the machine's
  // load falls on both alike.
  for (long layout : {strips, tiles, pyramid}) {
    benchmark::RegisterBenchmark("tiff16/floor", BM_floor)->Arg(layout)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("tiff16/ours", BM_ours)->Arg(layout)->Unit(benchmark::kMillisecond)->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  orvante::bench::RatioReporter reporter("tiff16/ours", "tiff16/floor", [](const std::string& layout, double ratio) {
    std::printf("2048 x 2048 16-bit grey TIFF (%s): %.2f x the libvips floor of the whole page\n",
                layout_name(std::stol(layout)), ratio);
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(work_root(), ec);
  return 0;
}
