// The display range's cost beside libvips doing the same work in this
// process, on the same files:
//   histogram/<input>/ours      sample_stats of the picture held in memory
//   histogram/<input>/hist_find libvips' hist_find on the same image
//   histogram_file/...          the same, each from the file (load included)
//   stretch/ours                a 2048 x 2048 16-bit picture to its preview
//                               through the automatic range (decode_rendition)
//   stretch/floor               libvips alone: load, histogram, percentiles,
//                               map to 8 bits, resize to the same size
// Ends with each ratio ours / peer. Inputs are 16-bit grey PNGs made once in
// ORVANTE_BENCH_DATA (default $TMPDIR/orvante-range-bench).
#include <vips/vips8>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "auto_range_floor.hpp"
#include "pipeline/display_range.hpp"
#include "pipeline/image_decode.hpp"
#include "pipeline/rendition.hpp"
#include "ratio_reporter.hpp"

namespace fs = std::filesystem;
using orvante::SizePair;

namespace {

fs::path data_dir() {
  const char* set = std::getenv("ORVANTE_BENCH_DATA");
  if (set && *set) return set;
  const char* tmp = std::getenv("TMPDIR");
  return fs::path(tmp && *tmp ? tmp : "/tmp") / "orvante-range-bench";
}

// A 12-bit camera's frame: a gradient with noise, in a 16-bit grey PNG.
fs::path camera_png(int w, int h) {
  const fs::path p = data_dir() / ("camera-" + std::to_string(w) + "x" + std::to_string(h) + ".png");
  if (fs::exists(p)) return p;
  fs::create_directories(p.parent_path());
  vips::VImage xy = vips::VImage::xyz(w, h);
  vips::VImage v = xy.extract_band(0) * (3000.0 / w) + xy.extract_band(1) * (800.0 / h) + 100;
  v = (v + vips::VImage::gaussnoise(w, h, vips::VImage::option()->set("sigma", 40.0))).cast(VIPS_FORMAT_USHORT);
  v.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_GREY16))
      .pngsave(p.c_str(), vips::VImage::option()->set("compression", 1));
  return p;
}

vips::VImage load(const fs::path& p) {
  return vips::VImage::new_from_file(p.c_str(), vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL))
      .copy_memory();
}

void BM_hist_ours(benchmark::State& state, const fs::path& src, bool from_file) {
  const vips::VImage held = load(src);
  for (auto _ : state) {
    const orvante::SampleStats s = orvante::sample_stats(from_file ? load(src) : held);
    benchmark::DoNotOptimize(s.mean);
  }
}

void BM_hist_find(benchmark::State& state, const fs::path& src, bool from_file) {
  const vips::VImage held = load(src);
  for (auto _ : state) {
    vips::VImage h = (from_file ? load(src) : held).hist_find().copy_memory();
    benchmark::DoNotOptimize(h.data());
  }
}

constexpr SizePair kBox{960, 800};

void BM_stretch_ours(benchmark::State& state, const fs::path& src) {
  const orvante::DecodeOptions options{.range = orvante::DisplayRange{orvante::DisplayRange::Mode::automatic}};
  for (auto _ : state) {
    vips::VImage out = orvante::decode_rendition(src, kBox, options);
    benchmark::DoNotOptimize(out.data());
  }
}

// The same steps with nothing of ours: the percentiles from hist_cum.
void BM_stretch_floor(benchmark::State& state, const fs::path& src) {
  for (auto _ : state) {
    vips::VImage in = load(src);
    const auto [lo, hi] = orvante::bench::floor_auto_bounds(in);
    const double scale = 255.0 / (hi - lo);
    vips::VImage eight = in.linear(scale, -lo * scale).cast(VIPS_FORMAT_UCHAR);
    const SizePair t = orvante::fit_size(kBox, {in.width(), in.height()});
    vips::VImage out =
        eight.resize(static_cast<double>(t.w) / in.width(), vips::VImage::option()->set("kernel", VIPS_KERNEL_LANCZOS3))
            .copy_memory();
    benchmark::DoNotOptimize(out.data());
  }
}

}  // namespace

int main(int argc, char** argv) {
  orvante::init_image_library();
  const fs::path big = camera_png(6000, 4000);
  const fs::path square = camera_png(2048, 2048);
  // Each of ours right after its peer, so that a change in the machine's load
  // falls on both alike.
  for (bool from_file : {false, true}) {
    const std::string kind = from_file ? "histogram_file/6000x4000/" : "histogram/6000x4000/";
    benchmark::RegisterBenchmark((kind + "hist_find").c_str(), BM_hist_find, big, from_file)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark((kind + "ours").c_str(), BM_hist_ours, big, from_file)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::RegisterBenchmark("stretch/2048x2048/floor", BM_stretch_floor, square)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("stretch/2048x2048/ours", BM_stretch_ours, square)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  orvante::bench::RatioReporter reporter({{"histogram/6000x4000/ours", "histogram/6000x4000/hist_find"},
                                          {"histogram_file/6000x4000/ours", "histogram_file/6000x4000/hist_find"},
                                          {"stretch/2048x2048/ours", "stretch/2048x2048/floor"}},
                                         [](const orvante::bench::RatioReporter::Pair& pair, const std::string&,
                                            const orvante::bench::RatioReporter::Ratios& r) {
                                           std::printf("%s against %s: %.2f x\n", pair.ours.c_str(), pair.peer.c_str(),
                                                       r.time);
                                         });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
