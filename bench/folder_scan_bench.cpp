// Times list_images over a tree of 100,000 files in 1,000 folders, 2,000 of
// them with image names. The tree is made once under ORVANTE_BENCH_TREE (or
// the temporary folder) and reused while its marker file is there.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "scan/folder_scan.hpp"
#include "scan/scan_runner.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int kTop = 10;            // top folders
constexpr int kPerTop = 100;        // leaf folders in each
constexpr int kFilesPerLeaf = 100;  // of which two are images
constexpr const char* kMarker = ".orvante-scan-tree-v1";

fs::path tree_root() {
  // Read before any benchmark runs, on the only thread.
  if (const char* env = std::getenv("ORVANTE_BENCH_TREE"); env && *env) return env;  // NOLINT(concurrency-mt-unsafe)
  return fs::temp_directory_path() / "orvante-scan-bench-tree";
}

void touch(const fs::path& p) { std::ofstream(p, std::ios::binary); }

bool make_tree(const fs::path& root) {
  std::error_code ec;
  if (fs::exists(root / kMarker, ec)) return true;
  std::fprintf(stderr, "making the scan tree under %s ...\n", root.c_str());
  static const char* image_ext[] = {".jpg", ".JPG", ".png", ".PNG", ".bmp", ".BMP", ".jpeg", ".JPEG"};
  static const char* other_ext[] = {".txt", ".dat", ".raw", ".xml", ".Jpg", ".jpg.tmp", ".log"};
  int image = 0;
  for (int t = 0; t < kTop; ++t) {
    for (int s = 0; s < kPerTop; ++s) {
      fs::path leaf = root / ("top" + std::to_string(t)) / ("leaf" + std::to_string(s));
      fs::create_directories(leaf, ec);
      if (ec) return false;
      for (int f = 0; f < kFilesPerLeaf; ++f) {
        std::string name = "file" + std::to_string(f);
        if (f == 17 || f == 71)
          name += image_ext[image++ % 8];
        else
          name += other_ext[f % 7];
        touch(leaf / name);
      }
    }
  }
  touch(root / kMarker);
  return fs::exists(root / kMarker, ec);
}

// ORVANTE_BENCH_TREE may name a tree made elsewhere (a share's mount point):
// a marker file at its root tells make_tree to leave it as it is.
// list_images does each folder's part of a scan as the runner's walk does,
// on the caller's thread.
void BM_list_images(benchmark::State& state, int last_n) {
  const std::vector<std::string> folders = {tree_root().native()};
  // Warm the directory and inode caches before timing.
  size_t found = orvante::list_images(folders, false, last_n).size();
  for (auto _ : state) {
    auto result = orvante::list_images(folders, false, last_n);
    benchmark::DoNotOptimize(result.data());
    found = result.size();
  }
  state.counters["found"] = static_cast<double>(found);
}

// The program's own scan: the walk of each folder on its own thread, its
// part keyed there, the parts merged. A new runner for each call, so that
// every call waits for a walk of its own (a runner's last walk would stand in
// for one that takes longer than its wait).
void BM_scan_runner(benchmark::State& state, int last_n) {
  const orvante::ScanInputs inputs{{tree_root().native()}, false, last_n};
  size_t found = 0;
  for (auto _ : state) {
    orvante::ScanRunner runner(std::chrono::hours(1));
    auto result = runner.scan(inputs);
    benchmark::DoNotOptimize(result.data());
    found = result.size();
  }
  state.counters["found"] = static_cast<double>(found);
}

}  // namespace

int main(int argc, char** argv) {
  if (!make_tree(tree_root())) {
    std::fprintf(stderr, "cannot make the scan tree under %s\n", tree_root().c_str());
    return 1;
  }
  for (int last_n : {20, 100})
    benchmark::RegisterBenchmark(("list_images/last_n:" + std::to_string(last_n)).c_str(), BM_list_images, last_n)
        ->Unit(benchmark::kMillisecond);
  for (int last_n : {20, 100})
    benchmark::RegisterBenchmark(("scan_runner/last_n:" + std::to_string(last_n)).c_str(), BM_scan_runner, last_n)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
