// Rendition cost per input kind, peak memory of one rendition, and resident
// memory over many renditions made by two threads (as the two workers do).
//
//   rendition_bench [benchmark options]     times thumbnail and preview per input
//                   [--no-trim]             ... without the memory trim after each
//   rendition_bench --peak=<input>:<kind>[:toolkit]
//                                           one rendition, then its peak memory
//   rendition_bench --peak=bomb:<key>[:normal]  one thumbnail of a bomb (or its
//                                           normal peer), then its peak memory
//   rendition_bench --creep=<n>[:<remedy>]  n renditions per thread, resident memory
//   rendition_bench --file=<path>...        times thumbnail and preview of these
//                                           files only ("rendition_file/<name>/...")
//
// The BMP thumbnails also run through the toolkit's reader (Qt's, decoding
// the whole picture before libvips shrinks it), the route BMP took before
// the own reader: "rendition_toolkit/..." beside "rendition/...". Among them
// are the two 1 KB fixtures that declare 15000 x 15000 pixels, and real
// pictures of that size (24-bit and RLE8).
//
// Inputs are made once into ORVANTE_BENCH_DATA (default
// $TMPDIR/orvante-rendition-bench); bench/compare_rendition.sh sets the peers
// beside these figures. The bombs (bomb_inputs.hpp) are timed as
// "bomb/<key>" beside "bomb/<key>/normal", whether or not a rendition comes
// of them (the counter "made" says).
#include <vips/vips8>

#include <benchmark/benchmark.h>
#include <QImage>
#include <QImageReader>
#include <QString>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "bomb_inputs.hpp"
#include "pipeline/image_decode.hpp"
#include "pipeline/rendition.hpp"
#include "pipeline/sharp_source.hpp"

namespace fs = std::filesystem;
using orvante::SizePair;

namespace {

struct Input {
  const char* key;
  const char* file;
};
constexpr Input kInputs[] = {{"jpeg", "photo-6000x4000-q92.jpg"},
                             {"jpeg_o6", "photo-6000x4000-q92-orientation6.jpg"},
                             {"png_alpha", "alpha-4000x3000.png"},
                             {"bmp", "plain-3000x2000.bmp"}};
// Thumbnails only, ours and the toolkit's; "bomb" inputs are test fixtures.
constexpr Input kBmpLoads[] = {{"bmp_bomb24", "bmp-24bit-15000-cut-short.bmp"},
                               {"bmp_15000", "plain-15000x15000.bmp"},
                               {"bmp_bomb_rle8", "bmp-rle8-15000-cut-short.bmp"},
                               {"bmp_rle8_15000", "plain-rle8-15000x15000.bmp"}};

struct Kind {
  const char* key;
  SizePair box;
  int quality;
};
constexpr Kind kKinds[] = {{"thumb", {200, 160}, 50}, {"preview", {960, 800}, 85}};

// Read once, on the main thread, before the creep's threads start.
const fs::path& data_dir() {
  static const fs::path dir = [] {
    const char* d = std::getenv("ORVANTE_BENCH_DATA");  // NOLINT(concurrency-mt-unsafe): nothing sets it
    return d ? fs::path(d) : fs::temp_directory_path() / "orvante-rendition-bench";
  }();
  return dir;
}

fs::path input_path(const Input& in) {
  const std::string key = in.key;
  if (key == "file") return in.file;
  if (key.find("bomb") != std::string::npos) return fs::path(ORVANTE_TEST_DATA) / in.file;
  return data_dir() / in.file;
}

// A smooth scene with per-channel sensor noise: flat colour would let the
// encoder and decoder skip most of their work.
vips::VImage photo(int w, int h, double sigma) {
  vips::VImage xy = vips::VImage::xyz(w, h);
  vips::VImage x = xy.extract_band(0) * (1.0 / w), y = xy.extract_band(1) * (1.0 / h);
  vips::VImage r = x * 180 + y * 40 + 20, g = y * 160 + (x * 6.283).sin() * 30 + 60;
  vips::VImage b = (x + y) * 90 + 40;
  std::vector<vips::VImage> noisy;
  int seed = 1;
  for (const vips::VImage& band : {r, g, b})
    noisy.push_back(band +
                    vips::VImage::gaussnoise(w, h, vips::VImage::option()->set("sigma", sigma)->set("seed", seed++)));
  return vips::VImage::bandjoin(noisy)
      .cast(VIPS_FORMAT_UCHAR)
      .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// libvips writes no BMP; a plain 24-bit bottom-up one is a few lines.
void write_bmp(const vips::VImage& rgb, const fs::path& p) {
  const vips::VImage bgr =
      vips::VImage::bandjoin({rgb.extract_band(2), rgb.extract_band(1), rgb.extract_band(0)}).copy_memory();
  const int w = bgr.width(), h = bgr.height();
  const uint32_t stride = (static_cast<uint32_t>(w) * 3 + 3) & ~3u, image = stride * static_cast<uint32_t>(h);
  std::vector<unsigned char> out(54 + image, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<unsigned char>(v >> (8 * i));
  };
  out[0] = 'B';
  out[1] = 'M';
  put32(2, 54 + image);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(w));
  put32(22, static_cast<uint32_t>(h));
  out[26] = 1;
  out[28] = 24;
  put32(34, image);
  const auto* pixels = static_cast<const unsigned char*>(bgr.data());
  for (int y = 0; y < h; ++y)
    std::memcpy(&out[54 + stride * static_cast<uint32_t>(h - 1 - y)], pixels + static_cast<size_t>(y) * w * 3,
                static_cast<size_t>(w) * 3);
  FILE* f = std::fopen(p.c_str(), "wb");
  if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size()) std::perror("write bmp");
  if (f) std::fclose(f);
}

// 15000 x 15000 BMPs written row by row (675 MB as 24-bit): gradients with
// cheap noise, and for RLE8 runs of 60 pixels of a grey ramp.
void write_large_bmps(const fs::path& plain, const fs::path& rle) {
  constexpr int n = 15000;
  auto header = [](uint32_t image, int bits, uint32_t compression, int colours) {
    std::vector<unsigned char> h(54 + 4 * colours, 0);
    auto put32 = [&](size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) h[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    h[0] = 'B';
    h[1] = 'M';
    put32(2, static_cast<uint32_t>(h.size()) + image);
    put32(10, static_cast<uint32_t>(h.size()));
    put32(14, 40);
    put32(18, n);
    put32(22, n);
    h[26] = 1;
    h[28] = static_cast<unsigned char>(bits);
    put32(30, compression);
    put32(34, image);
    put32(46, static_cast<uint32_t>(colours));
    for (int i = 0; i < colours; ++i) h[54 + 4 * i] = h[55 + 4 * i] = h[56 + 4 * i] = static_cast<unsigned char>(i);
    return h;
  };
  if (!fs::exists(plain)) {
    const uint32_t stride = (n * 3 + 3) & ~3u;
    FILE* f = std::fopen(plain.c_str(), "wb");
    const auto h = header(stride * n, 24, 0, 0);
    std::fwrite(h.data(), 1, h.size(), f);
    std::vector<unsigned char> row(stride, 0);
    uint32_t state = 1;
    for (int y = 0; y < n; ++y) {
      for (int x = 0; x < n; ++x) {
        state = state * 1103515245u + 12345u;
        const int noise = static_cast<int>(state >> 28) - 8;
        row[3 * x] = static_cast<unsigned char>((x + y) / 118 + noise);
        row[3 * x + 1] = static_cast<unsigned char>(y / 59 + noise);
        row[3 * x + 2] = static_cast<unsigned char>(x / 59 + noise);
      }
      std::fwrite(row.data(), 1, row.size(), f);
    }
    std::fclose(f);
  }
  if (!fs::exists(rle)) {
    std::vector<unsigned char> data;
    for (int y = 0; y < n; ++y) {
      for (int x = 0; x < n; x += 60) {
        data.push_back(static_cast<unsigned char>(std::min(60, n - x)));
        data.push_back(static_cast<unsigned char>((x / 60 + y / 60) % 256));
      }
      data.push_back(0);
      data.push_back(y + 1 < n ? 0 : 1);
    }
    const auto h = header(static_cast<uint32_t>(data.size()), 8, 1, 256);
    FILE* f = std::fopen(rle.c_str(), "wb");
    std::fwrite(h.data(), 1, h.size(), f);
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
  }
}

void make_inputs() {
  const fs::path& dir = data_dir();
  fs::create_directories(dir);
  auto missing = [&](const char* name) { return !fs::exists(dir / name); };
  if (missing(kInputs[0].file) || missing(kInputs[1].file)) {
    vips::VImage p = photo(6000, 4000, 14.0).copy_memory();
    p.jpegsave((dir / kInputs[0].file).c_str(), vips::VImage::option()->set("Q", 92));
    vips::VImage turned = p.copy();
    turned.set(VIPS_META_ORIENTATION, 6);
    turned.jpegsave((dir / kInputs[1].file).c_str(), vips::VImage::option()->set("Q", 92));
  }
  if (missing(kInputs[2].file)) {
    vips::VImage p = photo(4000, 3000, 3.0);
    vips::VImage alpha = (vips::VImage::xyz(4000, 3000).extract_band(0) * (255.0 / 4000)).cast(VIPS_FORMAT_UCHAR);
    p.bandjoin(alpha).pngsave((dir / kInputs[2].file).c_str());
  }
  if (missing(kInputs[3].file)) write_bmp(photo(3000, 2000, 5.0), dir / kInputs[3].file);
  bench::make_bomb_inputs(dir);
  write_large_bmps(dir / kBmpLoads[1].file, dir / kBmpLoads[3].file);
}

// A 4000 x 3000 photo, and the same carrying the 65 KB self-pointing EXIF
// block of the test fixture, for the zoom's decode at full detail.
constexpr Input kZoomInputs[] = {{"plain_4000x3000", "zoom-plain-4000x3000.jpg"},
                                 {"exif_self_pointing_4000x3000", "zoom-exif-self-pointing-4000x3000.jpg"}};

void make_zoom_inputs() {
  const fs::path& dir = data_dir();
  if (fs::exists(dir / kZoomInputs[0].file) && fs::exists(dir / kZoomInputs[1].file)) return;
  photo(4000, 3000, 8.0).jpegsave((dir / kZoomInputs[0].file).c_str(), vips::VImage::option()->set("Q", 92));
  auto read = [](const fs::path& p) {
    std::string bytes(fs::file_size(p), '\0');
    FILE* f = std::fopen(p.c_str(), "rb");
    if (!f || std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::perror("read");
    if (f) std::fclose(f);
    return bytes;
  };
  const std::string plain = read(dir / kZoomInputs[0].file);
  const std::string fixture = read(fs::path(ORVANTE_TEST_DATA) / "exif-self-pointing.jpg");
  // Its APP1 segment follows the start marker.
  const size_t app1 = 4 + ((static_cast<unsigned char>(fixture[4]) << 8) | static_cast<unsigned char>(fixture[5]));
  const std::string out = plain.substr(0, 2) + fixture.substr(2, app1 - 2) + plain.substr(2);
  FILE* f = std::fopen((dir / kZoomInputs[1].file).c_str(), "wb");
  if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size()) std::perror("write");
  if (f) std::fclose(f);
}

// The zoom's decode at full detail, ours; the peer is the route it took
// before, libvips' own loader given the file's name, which hands the EXIF
// block to libexif.
void bm_zoom(benchmark::State& state, Input in, bool by_name) {
  const fs::path src = data_dir() / in.file;
  for (auto _ : state) {
    if (by_name) {
      vips::VImage image = vips::VImage::jpegload_source(vips::VSource::new_from_file(src.c_str()),
                                                         vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
      benchmark::DoNotOptimize(orvante::exif_rotate(orvante::to_rgb8(image).copy_memory()).width());
    } else {
      orvante::SharpSource source;
      (void)source.want(src);
      std::string error;
      orvante::SharpPictureRef picture = source.every_pixel_of(src, &error);
      if (!picture) state.SkipWithError(error.c_str());
      benchmark::DoNotOptimize(picture);
    }
  }
}

double rss_mb() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double max_rss_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// The BMP route before the own reader, kept as the figure to beat: Qt's
// reader decodes the whole picture (its allocation limit raised to the 1 GB
// the program gave it then), libvips converts and shrinks it.
void toolkit_bmp_rendition(const fs::path& src, const Kind& kind, const fs::path& dest) {
  QImageReader::setAllocationLimit(1000);
  QImageReader reader(QString::fromStdString(src.string()), "bmp");
  reader.setDecideFormatFromContent(false);
  reader.setAutoTransform(false);
  const QSize declared = reader.size();
  if (!declared.isValid()) throw orvante::DecodeError("cannot read BMP header");
  orvante::check_pixel_bound(declared.width(), declared.height());
  QImage picture;
  if (!reader.read(&picture)) throw orvante::DecodeError("cannot decode BMP");
  picture.convertTo(QImage::Format_RGBX8888);
  vips::VImage image = vips::VImage::new_from_memory(picture.bits(), static_cast<size_t>(picture.sizeInBytes()),
                                                     picture.width(), picture.height(), 4, VIPS_FORMAT_UCHAR);
  image = image.extract_band(0, vips::VImage::option()->set("n", 3))
              .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  image = orvante::resize_exact(orvante::to_rgb8(image), orvante::fit_size(kind.box, {image.width(), image.height()}))
              .copy_memory();
  image.jpegsave(dest.c_str(), vips::VImage::option()
                                   ->set("Q", kind.quality)
                                   ->set("optimize_coding", true)
                                   ->set("interlace", true)
                                   ->set("strip", true));
  orvante::release_freed_memory();
}

bool render(const Input& in, const Kind& kind, const fs::path& dest, bool toolkit = false) {
  std::string error;
  if (toolkit) {
    try {
      toolkit_bmp_rendition(input_path(in), kind, dest);
      return true;
    } catch (const std::exception& e) {
      error = e.what();
    }
  } else if (orvante::Status made = orvante::make_rendition(input_path(in), kind.box, kind.quality, dest); made.ok()) {
    return true;
  } else {
    error = made.error();
  }
  std::fprintf(stderr, "rendition of %s failed: %s\n", in.file, error.c_str());
  return false;
}

void bm_rendition(benchmark::State& state, Input in, Kind kind, bool toolkit) {
  const fs::path dest = fs::temp_directory_path() / ("orvante-bench-" + std::to_string(getpid()) + ".jpg");
  for (auto _ : state) {
    if (!render(in, kind, dest, toolkit)) {
      state.SkipWithError("rendition failed");
      break;
    }
  }
  std::error_code ec;
  fs::remove(dest, ec);
}

// A bomb is meant to fail or to be made within bounds: timed either way.
void bm_bomb(benchmark::State& state, std::string file) {
  const fs::path dest = fs::temp_directory_path() / ("orvante-bench-bomb-" + std::to_string(getpid()) + ".jpg");
  bool made = false;
  for (auto _ : state) {
    made = orvante::make_rendition(data_dir() / file, kKinds[0].box, kKinds[0].quality, dest).ok();
  }
  state.counters["made"] = made ? 1 : 0;
  std::error_code ec;
  fs::remove(dest, ec);
}

int bomb_peak_mode(const std::string& spec) {
  const auto colon = spec.find(':');
  const std::string key = spec.substr(0, colon);
  const bool normal = colon != std::string::npos && spec.substr(colon + 1) == "normal";
  for (const bench::Bomb& b : bench::kBombs) {
    if (key != b.key || (normal && !b.normal)) continue;
    const char* file = normal ? b.normal : b.file;
    if (!fs::exists(data_dir() / file)) break;
    const double before = max_rss_mb();
    const fs::path dest = fs::temp_directory_path() / ("orvante-peak-" + std::to_string(getpid()) + ".jpg");
    const orvante::Status rendition =
        orvante::make_rendition(data_dir() / file, kKinds[0].box, kKinds[0].quality, dest);
    const bool made = rendition.ok();
    const std::string& error = rendition.error();
    std::error_code ec;
    fs::remove(dest, ec);
    std::printf("bomb %s%s made=%d peak_mb=%.1f start_mb=%.1f rendition_mb=%.1f%s%s\n", b.key, normal ? " normal" : "",
                made ? 1 : 0, max_rss_mb(), before, max_rss_mb() - before, made ? "" : " error=", error.c_str());
    return 0;
  }
  std::fprintf(stderr, "--peak=bomb:<key>[:normal] with existing inputs (run once without options first)\n");
  return 2;
}

int peak_mode(const std::string& spec) {
  if (spec.rfind("bomb:", 0) == 0) return bomb_peak_mode(spec.substr(5));
  const auto colon = spec.find(':');
  const std::string in_key = spec.substr(0, colon);
  std::string kind_key = colon == std::string::npos ? "thumb" : spec.substr(colon + 1);
  const auto second = kind_key.find(':');
  const bool toolkit = second != std::string::npos && kind_key.substr(second + 1) == "toolkit";
  kind_key = kind_key.substr(0, second);
  const Input* in = nullptr;
  const Kind* kind = nullptr;
  for (const Input& i : kInputs)
    if (in_key == i.key) in = &i;
  for (const Input& i : kBmpLoads)
    if (in_key == i.key) in = &i;
  for (const Kind& k : kKinds)
    if (kind_key == k.key) kind = &k;
  if (!in || !kind || !fs::exists(input_path(*in))) {
    std::fprintf(stderr, "--peak=<input>:<kind>[:toolkit] with existing inputs (run once without options first)\n");
    return 2;
  }
  const double before = max_rss_mb();
  const fs::path dest = fs::temp_directory_path() / ("orvante-peak-" + std::to_string(getpid()) + ".jpg");
  if (!render(*in, *kind, dest, toolkit)) return 1;
  std::error_code ec;
  fs::remove(dest, ec);
  std::printf("%s %s%s peak_mb=%.1f start_mb=%.1f rendition_mb=%.1f\n", in->key, kind->key, toolkit ? " toolkit" : "",
              max_rss_mb(), before, max_rss_mb() - before);
  return 0;
}

// Two threads, thumbnails on one and previews on the other, cycling through
// the inputs; resident memory after every 50 renditions of each. The remedy
// picks the allocator settings: "library" is what init_image_library sets
// (two arenas, a trim after each rendition); "none", "trim" and "arena2"
// undo one or both of them for comparison.
int creep_mode(const std::string& spec) {
  const auto colon = spec.find(':');
  const int n = std::atoi(spec.substr(0, colon).c_str());
  const std::string remedy = colon == std::string::npos ? "library" : spec.substr(colon + 1);
  if (n <= 0 || (remedy != "library" && remedy != "none" && remedy != "trim" && remedy != "arena2")) {
    std::fprintf(stderr, "--creep=<n>[:library|none|trim|arena2]\n");
    return 2;
  }
#ifdef __GLIBC__
  // glibc's own default: eight arenas a core. Set before any thread starts.
  if (remedy == "none" || remedy == "trim")
    mallopt(M_ARENA_MAX, 8 * static_cast<int>(std::thread::hardware_concurrency()));  // NOLINT(concurrency-mt-unsafe)
#endif
  orvante::set_trim_after_rendition(remedy == "library" || remedy == "trim");
  std::vector<std::atomic<double>> samples(static_cast<size_t>(n / 50 + 1));
  auto worker = [&](const Kind& kind, int id) {
    const fs::path dest =
        fs::temp_directory_path() / ("orvante-creep-" + std::to_string(getpid()) + "-" + std::to_string(id) + ".jpg");
    for (int i = 1; i <= n; ++i) {
      render(kInputs[i % 4], kind, dest);
      if (i % 50 == 0 && id == 0) samples[static_cast<size_t>(i / 50)] = rss_mb();
    }
    std::error_code ec;
    fs::remove(dest, ec);
    orvante::image_library_thread_shutdown();
  };
  data_dir();
  std::printf("remedy=%s start rss_mb=%.1f\n", remedy.c_str(), rss_mb());
  std::thread a(worker, kKinds[0], 0), b(worker, kKinds[1], 1);
  a.join();
  b.join();
  for (size_t k = 1; k < samples.size(); ++k) std::printf("after %4zu: rss_mb=%.1f\n", k * 50, samples[k].load());
  std::printf("end rss_mb=%.1f maxrss_mb=%.1f\n", rss_mb(), max_rss_mb());
  return 0;
}

// Every benchmark here is timed in real milliseconds.
template <typename... Args>
void register_ms(const std::string& name, Args&&... args) {
  benchmark::RegisterBenchmark(name.c_str(), std::forward<Args>(args)...)->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
  orvante::init_image_library();
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--peak=", 7) == 0) return peak_mode(argv[i] + 7);
    if (std::strncmp(argv[i], "--creep=", 8) == 0) return creep_mode(argv[i] + 8);
  }
  // --no-trim times renditions without the trim after each, to show its cost.
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--no-trim") == 0) orvante::set_trim_after_rendition(false);
  // Files given by the caller (the peers' comparison uses the same ones).
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--file=", 7) == 0) files.emplace_back(argv[i] + 7);
  if (!files.empty()) {
    static std::vector<std::string> names;  // Input keeps pointers
    names.assign(files.begin(), files.end());
    for (const std::string& f : names)
      for (const Kind& kind : kKinds)
        register_ms(std::string("rendition_file/") + fs::path(f).filename().string() + "/" + kind.key, bm_rendition,
                    Input{"file", f.c_str()}, kind, false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
  }
  make_inputs();
  for (const Input& in : kInputs)
    for (const Kind& kind : kKinds)
      register_ms(std::string("rendition/") + in.key + "/" + kind.key, bm_rendition, in, kind, false);
  register_ms("rendition_toolkit/bmp/thumb", bm_rendition, kInputs[3], kKinds[0], true);
  for (const Input& in : kBmpLoads)
    for (bool toolkit : {false, true})
      register_ms(std::string(toolkit ? "rendition_toolkit/" : "rendition/") + in.key + "/thumb", bm_rendition, in,
                  kKinds[0], toolkit);
  make_zoom_inputs();
  for (const Input& in : kZoomInputs) {
    register_ms(std::string("zoom/") + in.key, bm_zoom, in, false);
    register_ms(std::string("zoom_by_name/") + in.key, bm_zoom, in, true);
    register_ms(std::string("rendition/") + in.key + "/preview", bm_rendition, in, kKinds[1], false);
  }
  for (const bench::Bomb& b : bench::kBombs) {
    register_ms(std::string("bomb/") + b.key, bm_bomb, std::string(b.file));
    if (b.normal) register_ms(std::string("bomb/") + b.key + "/normal", bm_bomb, std::string(b.normal));
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
